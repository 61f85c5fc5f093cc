#include "lastbackupline.h"

#include "historywatcher.h"
#include "mfichiers.h"

#include <QMouseEvent>
#include <QPalette>

LastBackupLine::LastBackupLine(QWidget* parent) : QLabel(parent), m_watcher(new HistoryWatcher(this))
{
    setObjectName(QStringLiteral("lblDernièreSauvegarde"));
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Cliquer pour voir l'historique du set"));
    connect(m_watcher, &HistoryWatcher::Changed, this, &LastBackupLine::Refresh);
    ShowSet(QString());
}

QString LastBackupLine::Text(const QList<RunRecord>& runs)
{
    if (runs.isEmpty())
        return QStringLiteral("Dernière sauvegarde : aucune");
    const RunRecord& last = runs.last();
    return QStringLiteral("Dernière sauvegarde : %1 — %2").arg(History::DateText(last.start), last.outcomeText);
}

void LastBackupLine::ShowSet(const QString& setPath)
{
    m_setPath = setPath.isEmpty() ? QString() : mFichiers::GetDisplayPath(setPath);
    m_watcher->Follow(m_setPath);
    Refresh();
}

void LastBackupLine::Refresh()
{
    const QList<RunRecord> runs = m_setPath.isEmpty() ? QList<RunRecord>() : History::Load(m_setPath);
    setText(Text(runs));
    QPalette colours = parentWidget() ? parentWidget()->palette() : QPalette();
    if (!runs.isEmpty() && !runs.last().succeeded())
        colours.setColor(QPalette::WindowText, QColor(0xaa, 0, 0));
    setPalette(colours);
}

void LastBackupLine::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}
