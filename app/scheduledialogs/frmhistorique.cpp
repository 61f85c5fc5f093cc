/*
 * Shows a set's past runs in a list, with the selected one detailed below. Reload is the centre:
 * it loads the history, reverses it into m_runs and rebuilds the rows in the same order, so a
 * row's index is also its run's index, which ShowDetails relies on. It runs at construction, on
 * the watcher's Changed signal, and when ShowFor finds the window already open. ShowFor keeps one
 * window per display path in the map of OpenWindows; the destructor takes its entry out.
 */
#include "frmhistorique.h"

#include "historywatcher.h"
#include "mfichiers.h"

#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

/// The window open for each set.
QMap<QString, QPointer<frmHistorique>>& OpenWindows()
{
    // A QPointer turns null when its window is destroyed, so a stale entry reads as no window; the
    // map is built at first use.
    static QMap<QString, QPointer<frmHistorique>> windows;
    return windows;
}

QString ShortDate(const QDateTime& when)
{
    return when.isValid() ? QLocale(QLocale::French, QLocale::France).toString(when, QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : QString();
}

QString ArchiveCell(const RunRecord& run)
{
    if (run.archive.isEmpty())
        return {};
    // The two-argument arg fills both places in one pass, so a %2 in an archive's name is left as
    // it is.
    return QStringLiteral("%1 (%2)").arg(mFichiers::GetFileName(run.archive), History::SizeText(run.archiveSize));
}

QString Plural(int n, const QString& word)
{
    // French keeps the singular for zero: 0 fichier, 1 fichier, 2 fichiers.
    return QStringLiteral("%1 %2%3").arg(n).arg(word, n > 1 ? QStringLiteral("s") : QString());
}

} // namespace

frmHistorique::frmHistorique(const QString& setPath, QWidget* owner)
    : QWidget(owner, Qt::Window), m_setPath(mFichiers::GetDisplayPath(setPath))
{
    setObjectName(QStringLiteral("frmHistorique"));
    setWindowTitle(QStringLiteral("Historique de ") + mFichiers::GetFileName(m_setPath));

    m_lblSet = new QLabel(this);
    m_lblSet->setObjectName(QStringLiteral("lblSet"));
    m_lblSet->setWordWrap(true);
    m_lblSet->setTextFormat(Qt::PlainText);

    m_lisHistorique = new QTreeWidget(this);
    m_lisHistorique->setObjectName(QStringLiteral("lisHistorique"));
    m_lisHistorique->setHeaderLabels({QStringLiteral("Début"), QStringLiteral("Fin"), QStringLiteral("Résultat"),
                                      QStringLiteral("Code"), QStringLiteral("Origine"), QStringLiteral("Archive"),
                                      QStringLiteral("Fichiers non lus")});
    m_lisHistorique->setRootIsDecorated(false);
    m_lisHistorique->setUniformRowHeights(true);
    m_lisHistorique->setAllColumnsShowFocus(true);
    m_lisHistorique->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lisHistorique->header()->setSectionsMovable(false);
    m_lisHistorique->header()->setStretchLastSection(false);

    m_txtDetails = new QPlainTextEdit(this);
    m_txtDetails->setObjectName(QStringLiteral("txtDétails"));
    m_txtDetails->setReadOnly(true);
    m_txtDetails->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_lisHistorique);
    splitter->addWidget(m_txtDetails);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);

    m_cmdFermer = new QPushButton(QStringLiteral("&Fermer"), this);
    m_cmdFermer->setObjectName(QStringLiteral("cmdFermer"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdFermer);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblSet);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(900, 480);

    connect(m_lisHistorique, &QTreeWidget::currentItemChanged, this, &frmHistorique::ShowDetails);
    connect(m_cmdFermer, &QPushButton::clicked, this, &QWidget::close);

    m_watcher = new HistoryWatcher(this);
    connect(m_watcher, &HistoryWatcher::Changed, this, &frmHistorique::Reload);
    // Following begins before the first read, so that a run is not missed between the two.
    m_watcher->Follow(m_setPath);
    Reload();
}

frmHistorique::~frmHistorique()
{
    auto& windows = OpenWindows();
    // A window built directly, without ShowFor, is not in the map; the comparison keeps it from
    // removing the entry of another window on the same set.
    if (windows.value(m_setPath) == this)
        windows.remove(m_setPath);
}

frmHistorique* frmHistorique::ShowFor(QWidget* owner, const QString& setPath)
{
    const QString path = mFichiers::GetDisplayPath(setPath);
    // The reference is to the map's own entry, created null if absent, so assigning window below
    // registers it.
    QPointer<frmHistorique>& window = OpenWindows()[path];
    if (!window) {
        window = new frmHistorique(path, owner);
        // Only windows made here are set to delete themselves on close; the constructor alone does
        // not ask for it.
        window->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        window->Reload();
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void frmHistorique::Reload()
{
    // The run the user looks at stays selected when a new one comes.
    const int current = m_lisHistorique->indexOfTopLevelItem(m_lisHistorique->currentItem());
    // The row must be matched with the old m_runs, before Load replaces it; the start time then
    // stands for the run, since a new run shifts the indexes.
    const QDateTime selected = current >= 0 && current < m_runs.size() ? m_runs[current].start : QDateTime();

    m_runs = History::Load(m_setPath);
    std::reverse(m_runs.begin(), m_runs.end());
    m_lblSet->setText(m_runs.isEmpty()
                          ? QStringLiteral("Le set %1 n'a pas encore été exécuté.").arg(m_setPath)
                          : QStringLiteral("Historique du set %1 : %2, la plus récente en premier.")
                                .arg(m_setPath, Plural(int(m_runs.size()), QStringLiteral("exécution"))));

    m_lisHistorique->clear();
    QTreeWidgetItem* reselect = nullptr;
    for (const RunRecord& run : std::as_const(m_runs)) {
        auto* row = new QTreeWidgetItem(m_lisHistorique,
                                        {ShortDate(run.start), ShortDate(run.end), run.outcomeText,
                                         QString::number(run.status), run.startedFrom, ArchiveCell(run),
                                         run.unreadFiles.isEmpty() ? QString() : QString::number(run.unreadFiles.size())});
        row->setTextAlignment(Status, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(Unread, Qt::AlignRight | Qt::AlignVCenter);
        row->setToolTip(Outcome, run.outcomeText);
        row->setToolTip(Archive, run.archive);
        if (!run.succeeded()) {
            for (int column = 0; column < m_lisHistorique->columnCount(); ++column)
                row->setForeground(column, QColor(0xaa, 0, 0));
        }
        // Two runs with the same start would both match; the first, higher in the list, is taken.
        if (selected.isValid() && run.start == selected && !reselect)
            reselect = row;
    }
    // Sized to the rows now present; the result and archive columns get fixed widths instead,
    // their full texts being in the tooltips.
    for (int column : {Start, End, Status, StartedFrom, Unread})
        m_lisHistorique->resizeColumnToContents(column);
    m_lisHistorique->setColumnWidth(Outcome, 230);
    m_lisHistorique->setColumnWidth(Archive, 170);
    // With no earlier selection, or a run no longer in the history, the newest is taken; with no
    // rows this stays null.
    if (!reselect)
        reselect = m_lisHistorique->topLevelItem(0);
    m_lisHistorique->setCurrentItem(reselect);
    // Called outright as well, since the signal does not come when the current item has not
    // changed, as with a list that stays empty.
    ShowDetails();
}

QString frmHistorique::DetailsText(const RunRecord& run)
{
    // Empty lists of files or messages are left out with their heading, while a missing archive is
    // stated; the text depends on run alone, not on the controls.
    QString text = History::Summary(run) + u'\n';
    if (run.end.isValid())
        text += QStringLiteral("Fin : ")
            + QLocale(QLocale::French, QLocale::France).toString(run.end, QStringLiteral("dddd d MMMM yyyy 'à' HH:mm:ss"))
            + u'\n';
    if (run.archive.isEmpty())
        text += QStringLiteral("Archive : aucune\n");
    else
        text += QStringLiteral("Archive : %1 (%2, %3)\n")
                    .arg(run.archive, History::SizeText(run.archiveSize), Plural(run.archiveFiles, QStringLiteral("fichier")));
    if (!run.unreadFiles.isEmpty()) {
        text += QStringLiteral("Fichiers non lus :\n");
        for (const QString& file : run.unreadFiles)
            text += QStringLiteral("  ") + file + u'\n';
    }
    if (!run.messages.isEmpty()) {
        text += QStringLiteral("Messages :\n");
        for (const QString& line : run.messages)
            text += QStringLiteral("  ") + line + u'\n';
    }
    return text;
}

void frmHistorique::ShowDetails()
{
    const int index = m_lisHistorique->indexOfTopLevelItem(m_lisHistorique->currentItem());
    // The index is -1 without a current row, which empties the text.
    m_txtDetails->setPlainText(index >= 0 && index < m_runs.size() ? DetailsText(m_runs[index]) : QString());
}
