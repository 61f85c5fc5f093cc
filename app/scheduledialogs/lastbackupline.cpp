/*
 * A label showing the latest record of a set's history, read again whenever the watcher reports a
 * change. ShowSet stores the path, points the watcher at it and calls Refresh, which sets text,
 * tooltip and colour together. Painting shortens the text to the room there is, while text() keeps
 * it whole.
 */
#include "lastbackupline.h"

#include "historywatcher.h"
#include "mfichiers.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>

namespace {

const QString kClickForHistory = QStringLiteral("Cliquer pour voir l'historique du set");

} // namespace

LastBackupLine::LastBackupLine(QWidget* parent) : QLabel(parent), m_watcher(new HistoryWatcher(this))
{
    setObjectName(QStringLiteral("lblDernièreSauvegarde"));
    // Otherwise QLabel guesses the format and could take an outcome text with tags for rich text.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    connect(m_watcher, &HistoryWatcher::Changed, this, &LastBackupLine::Refresh);
    ShowSet(QString());
}

QString LastBackupLine::Text(const QList<RunRecord>& runs)
{
    if (runs.isEmpty())
        return QStringLiteral("Dernière sauvegarde : aucune");
    const RunRecord& last = runs.last();
    const QString when =
        QLocale(QLocale::French, QLocale::France).toString(last.start, QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
    return QStringLiteral("Dernière sauvegarde : %1 — %2").arg(when, last.outcomeText);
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
    setToolTip(m_setPath.isEmpty() ? QString() : text() + u'\n' + kClickForHistory);
    // Starts from the parent's colours each time, so the red of a failed run goes once a later one
    // succeeds.
    QPalette colours = parentWidget() ? parentWidget()->palette() : QPalette();
    if (!runs.isEmpty() && !runs.last().succeeded())
        colours.setColor(QPalette::WindowText, QColor(0xaa, 0, 0));
    setPalette(colours);
}

void LastBackupLine::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting the button go outside the line cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

QSize LastBackupLine::minimumSizeHint() const
{
    // Width 0 lets a layout make the label narrower than its text; paintEvent then elides it.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void LastBackupLine::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
