/*
 * Drives the window that picks files from one archive and hands their numbers to m_restore.
 * Choosing a row makes ListChosenArchive read that archive and load it into m_model, which from
 * then on holds the checks and the filter in force. A change of checks comes back through
 * ChecksChanged to ShowChecks, which renews the count text and the restore button. StartRestore
 * marks the window busy, locks the choices and starts the controller; progress and questions
 * arrive through the view methods, and WorkEnded unlocks the choices.
 */
#include "frmrestauration.h"

#include "archivetable.h"
#include "brmbrowser.h"
#include "browsechooser.h"
#include "frmremplacement.h"
#include "mfichiers.h"
#include "msgbox.h"
#include "restoretreemodel.h"
#include "waitcursor.h"

#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Below this many files shown, a filter's result is shown unfolded.
constexpr int kUnfoldAtMost = 500;
// The filter applies this long after the last key.
constexpr int kFilterDelay = 250; // ms

const QString kNoFolder = QStringLiteral("Spécifiez un répertoire de restauration.");

} // namespace

frmRestauration::frmRestauration(QWidget* owner, RestoreController::JobFactory factory)
    : SetArchivesWindow(owner), m_restore(*this, std::move(factory))
{
    setObjectName(QStringLiteral("frmRestauration"));
    Attach(m_restore);

    m_lisSauvegardes->setColumnCount(5);
    m_lisSauvegardes->setHeaderLabels(ArchiveTable::Headers());

    m_lblContenu = new QLabel(QStringLiteral("&Contenu de la sauvegarde"), this);
    m_lblContenu->setObjectName(QStringLiteral("lblEtiq_1"));
    m_lblFiltre = new QLabel(QStringLiteral("F&iltre :"), this);
    m_lblFiltre->setObjectName(QStringLiteral("lblEtiq_2"));
    m_txtFiltre = new QLineEdit(this);
    m_txtFiltre->setObjectName(QStringLiteral("txtFiltre"));
    m_txtFiltre->setPlaceholderText(QStringLiteral("nom ou masque (*.odt)"));
    m_txtFiltre->setClearButtonEnabled(true);
    m_lblFiltre->setBuddy(m_txtFiltre);

    m_model = new RestoreTreeModel(this);
    m_treFichiers = new QTreeView(this);
    m_treFichiers->setObjectName(QStringLiteral("treFichiers"));
    m_treFichiers->setModel(m_model);
    // Lets the view measure one row for all of them, which keeps an archive with many thousands of
    // files quick to scroll and unfold.
    m_treFichiers->setUniformRowHeights(true);
    m_treFichiers->setAllColumnsShowFocus(true);
    m_treFichiers->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treFichiers->header()->setStretchLastSection(false);
    m_treFichiers->header()->setSectionsMovable(false);
    m_treFichiers->header()->setSectionResizeMode(RestoreTreeModel::NameColumn, QHeaderView::Stretch);
    m_treFichiers->header()->resizeSection(RestoreTreeModel::SizeColumn, fontMetrics().horizontalAdvance(QStringLiteral("0000,0 octets")));
    m_treFichiers->header()->resizeSection(RestoreTreeModel::DateColumn, fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00000")));
    m_lblContenu->setBuddy(m_treFichiers);

    m_lblCoches = new QLabel(this);
    m_lblCoches->setObjectName(QStringLiteral("lblCoches"));
    m_lblCoches->setTextFormat(Qt::PlainText);

    m_fraDestination = new QGroupBox(QStringLiteral("Restaurer les fichiers cochés"), this);
    m_fraDestination->setObjectName(QStringLiteral("fraDestination"));
    m_optDestination[0] = new QRadioButton(QStringLiteral("à leur emplacement d'&origine"), m_fraDestination);
    m_optDestination[1] = new QRadioButton(QStringLiteral("dans le ré&pertoire :"), m_fraDestination);
    for (int i = 0; i < 2; ++i) {
        m_optDestination[i]->setObjectName(QStringLiteral("optDestination_%1").arg(i));
        connect(m_optDestination[i], &QRadioButton::toggled, this, &frmRestauration::DestinationChosen);
    }
    m_brmDossier = new brmBrowser(m_fraDestination);
    m_brmDossier->setObjectName(QStringLiteral("brmDossier"));
    m_brmDossier->SetBackColor(brm::OleColor(0x80000005u));
    m_brmDossier->SetEnabled(true);
    m_brmDossier->SetChooserFactory(&MakeBrowseChooser);
    m_brmDossier->setEnabled(false);
    // Comes after the path entry is made: checking the button emits toggled, and DestinationChosen
    // then uses both radio buttons and m_brmDossier.
    m_optDestination[0]->setChecked(true);

    m_cmdRestaurer = new QPushButton(QStringLiteral("&Restaurer"), this);
    m_cmdRestaurer->setObjectName(QStringLiteral("cmdRestaurer"));
    m_cmdRestaurer->setAutoDefault(false);
    m_cmdRestaurer->setEnabled(false);

    // Places.
    auto* destination = new QGridLayout(m_fraDestination);
    destination->addWidget(m_optDestination[0], 0, 0, 1, 2);
    destination->addWidget(m_optDestination[1], 1, 0);
    destination->addWidget(m_brmDossier, 1, 1);
    destination->setColumnStretch(1, 1);

    auto* contentRow = new QHBoxLayout;
    contentRow->addWidget(m_lblContenu, 1);
    contentRow->addWidget(m_lblFiltre);
    contentRow->addWidget(m_txtFiltre);
    m_txtFiltre->setMinimumWidth(fontMetrics().averageCharWidth() * 24);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblSet);
    layout->addWidget(m_lisSauvegardes, 2);
    layout->addLayout(contentRow);
    layout->addWidget(m_treFichiers, 5);
    layout->addWidget(m_lblCoches);
    layout->addWidget(m_fraDestination);
    layout->addWidget(m_lblInfo);
    layout->addLayout(ProgressRow());
    // Tab: top to bottom, then the buttons. (The path entry keeps its place:
    // a control that passes its focus to its text box cannot be ordered.)
    layout->addLayout(ButtonRow({m_cmdRestaurer}));

    const int unit = fontMetrics().averageCharWidth();
    resize(unit * 96, fontMetrics().lineSpacing() * 40);

    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(kFilterDelay);
    connect(&m_filterTimer, &QTimer::timeout, this, &frmRestauration::ApplyFilter);
    // Each key restarts the single shot, so keys at 0, 100 and 200 ms cause one filtering at 450
    // ms, not three.
    connect(m_txtFiltre, &QLineEdit::textChanged, this, [this] { m_filterTimer.start(); });
    connect(m_txtFiltre, &QLineEdit::returnPressed, this, &frmRestauration::ApplyFilter);
    connect(m_model, &RestoreTreeModel::ChecksChanged, this, &frmRestauration::ShowChecks);
    connect(m_lisSauvegardes, &QTreeWidget::currentItemChanged, this, &frmRestauration::ListChosenArchive);
    connect(m_cmdRestaurer, &QPushButton::clicked, this, &frmRestauration::StartRestore);
    ShowChecks();
}

frmRestauration::~frmRestauration() = default;

QRadioButton* frmRestauration::optDestination(int index) const
{
    return index >= 0 && index < 2 ? m_optDestination[index] : nullptr;
}

// Selecting the first row runs ListChosenArchive through currentItemChanged, so that archive is
// read without a click.
void frmRestauration::ArchivesListed()
{
    if (m_lisSauvegardes->topLevelItemCount() == 0)
        return;
    SetInfo(QStringLiteral("Cochez les fichiers et les dossiers à restaurer, puis choisissez où les restaurer."));
    // The newest is shown first.
    m_lisSauvegardes->setCurrentItem(m_lisSauvegardes->topLevelItem(0));
    m_lisSauvegardes->setFocus();
}

// Loads the chosen archive into the tree. The tree is emptied before the read, so a failed one
// leaves no files of the previous archive that could still be checked and restored.
void frmRestauration::ListChosenArchive()
{
    QTreeWidgetItem* row = m_lisSauvegardes->currentItem();
    const int index = row ? m_lisSauvegardes->indexOfTopLevelItem(row) : -1;
    // m_listed keeps a repeated signal for the same row from reading again and dropping the
    // checks. During a restore the listing must not change either, because the file numbers handed
    // to the controller refer to it.
    if (index < 0 || index == m_listed || Busy())
        return;
    m_listed = index;
    const SetArchive& archive = m_restore.Archives()[index];
    const WaitCursor wait(this);
    ClearMessages();
    HideProgress();
    m_model->Clear();
    m_lblContenu->setText(QStringLiteral("&Contenu de la sauvegarde"));
    SetInfo(QStringLiteral("Lit le contenu de ") + mFichiers::GetFileName(archive.path) + u'.');
    if (!m_restore.ListArchive(index)) {
        ShowChecks();
        return;
    }
    m_model->SetListing(m_restore.Listing());
    // SetListing forgets the filter while the field keeps its text, so the filter is applied again
    // to the new files.
    if (!m_txtFiltre->text().trimmed().isEmpty())
        m_model->SetFilter(m_txtFiltre->text());
    // An archive without a number is named by its file. Both values go into one arg call, so a %2
    // within a file name is not taken for a placeholder.
    m_lblContenu->setText(QStringLiteral("&Contenu de la sauvegarde %1 (%2)")
                              .arg(archive.number.isEmpty() ? mFichiers::GetFileName(archive.path) : archive.number,
                                   ArchiveTable::DateText(archive.modified)));
    ExpandShown();
    ShowChecks();
    SetInfo(m_restore.Listing().files.isEmpty()
                ? QStringLiteral("Cette sauvegarde ne contient aucun fichier.")
                : QStringLiteral("Cochez les fichiers et les dossiers à restaurer, puis choisissez où les restaurer."));
}

// Opens the tree after its rows were rebuilt, since a model reset folds the folders. A filter that
// leaves at most 500 files is unfolded whole; above that, or without a filter, unfolding
// everything could be slow.
void frmRestauration::ExpandShown()
{
    if (m_model->Filter().isEmpty() || m_model->VisibleFiles() > kUnfoldAtMost) {
        // Down the folders that hold one folder and nothing else.
        QModelIndex at;
        // With home holding only docs, and docs holding two folders, this expands home, then docs,
        // and stops there because docs has two rows. A single file also ends the walk.
        while (m_model->rowCount(at) == 1 && m_model->IsFolder(m_model->index(0, 0, at))) {
            at = m_model->index(0, 0, at);
            m_treFichiers->expand(at);
        }
    } else {
        m_treFichiers->expandAll();
    }
}

void frmRestauration::ApplyFilter()
{
    m_filterTimer.stop();
    // The model stores the trimmed text, so the comparison trims too. Added spaces, or Return
    // after the timer has run, then cost nothing and leave the folders as the user opened them.
    if (m_model->Filter() == m_txtFiltre->text().trimmed())
        return;
    const WaitCursor wait(this);
    m_model->SetFilter(m_txtFiltre->text());
    ExpandShown();
    // SetFilter emits no ChecksChanged, so the number of files shown is renewed here.
    ShowChecks();
}

// Writes the line under the tree and allows a restore only with something checked and no work
// running. With 3 files checked and a filter showing 12 of 40, the line gives both facts.
void frmRestauration::ShowChecks()
{
    const int checked = m_model->CheckedCount();
    QString text = checked == 0 ? QStringLiteral("Aucun fichier coché.")
                                : CountText(checked, QStringLiteral("%1 fichier coché"), QStringLiteral("%1 fichiers cochés"))
                                      + QStringLiteral(" (") + ArchiveTable::SizeText(m_model->CheckedBytes()) + QStringLiteral(").");
    if (!m_model->Filter().isEmpty()) {
        const int total = int(m_model->Listing().files.size());
        text += u' '
                + (m_model->VisibleFiles() == 0
                       ? QStringLiteral("Aucun fichier ne correspond au filtre.")
                       : QStringLiteral("Le filtre montre %1 sur %2.")
                             .arg(CountText(m_model->VisibleFiles(), QStringLiteral("%1 fichier"), QStringLiteral("%1 fichiers")),
                                  QLocale(QLocale::French).toString(total)));
    }
    m_lblCoches->setText(text);
    m_cmdRestaurer->setEnabled(checked > 0 && !Busy());
}

void frmRestauration::DestinationChosen()
{
    m_brmDossier->setEnabled(m_optDestination[1]->isChecked() && !Busy());
}

void frmRestauration::EnableChoices(bool enabled)
{
    m_txtFiltre->setEnabled(enabled);
    m_treFichiers->setEnabled(enabled);
    m_fraDestination->setEnabled(enabled);
    // Enabling the frame is not enough: the path entry has its own state, which depends on the
    // radio button.
    DestinationChosen();
    m_cmdRestaurer->setEnabled(enabled && m_model->CheckedCount() > 0);
}

void frmRestauration::StartRestore()
{
    if (Busy() || m_model->CheckedCount() == 0)
        return;
    RestoreTarget target;
    target.originalPlaces = m_optDestination[0]->isChecked();
    if (!target.originalPlaces) {
        target.folder = m_brmDossier->Text().trimmed();
        // An empty folder stops here, before the window is marked busy, so the user can fill it in
        // and start again.
        if (target.folder.isEmpty()) {
            ShowMessage(this, QMessageBox::Critical, kNoFolder);
            m_brmDossier->setFocus();
            return;
        }
    }
    ClearMessages();
    // Busy comes before Restore, since ShowProgress drops what arrives while the window is not
    // busy, and before EnableChoices, whose DestinationChosen reads it.
    SetBusy(true);
    EnableChoices(false);
    // CheckedFiles ignores the filter: a file checked and then hidden by it is restored too.
    m_restore.Restore(m_model->CheckedFiles(), target);
}

void frmRestauration::StopWork()
{
    m_restore.RequestCancel();
}

void frmRestauration::ShowProgress(const RestoreProgress& progress)
{
    if (!Busy())
        return;
    // An empty current name marks the final report: its counts are shown, but the info line keeps
    // its text.
    const bool final = progress.current.isEmpty();
    if (ShowCounts(progress.filesDone, progress.filesTotal, progress.bytesDone, progress.bytesTotal, final) && !final)
        SetInfo(QStringLiteral("Restaure ") + progress.current);
}

OverwriteAnswer frmRestauration::AskOverwrite(const OverwriteQuestion& question)
{
    return frmRemplacement::Ask(this, question);
}

void frmRestauration::WorkEnded(RestoreOutcome /*outcome*/)
{
    EnableChoices(true);
    // The restore button lost the focus when it was disabled, so the focus is set anew, on the
    // message button if there is something to read.
    if (m_cmdMessage->isVisible())
        m_cmdMessage->setFocus();
    else
        m_cmdFermer->setFocus();
}
