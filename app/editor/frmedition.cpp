/*
 * Edits one backup set in a window whose controls hold the set itself: OpenFich fills them from a
 * set file, SetToSave and SetShown gather them again for saving and for running. pcChange tells
 * that the controls differ from the file, and commands that would replace or leave the set go
 * through AskSaveChanges first. Common::CurrentSetPath names the file and is empty for an unnamed
 * set; a load, a save and New() call ShowSetFile after changing it, so that the caption and the
 * last-backup line follow. The password has no control of its own: pcPwd holds it, in step with
 * the encryption box.
 */
#include "frmedition.h"

#include "associationcommand.h"
#include "brmbrowser.h"
#include "brmcompteur.h"
#include "browsechooser.h"
#include "fileicons.h"
#include "designplace.h"
#include "frmabout.h"
#include "frmaddfiles.h"
#include "frmhistorique.h"
#include "frmplanification.h"
#include "frmpwdgive.h"
#include "lastbackupline.h"
#include "mfichiers.h"
#include "mmru.h"
#include "msgbox.h"
#include "mshellexecute.h"
#include "restorewindowmode.h"
#include "runmode.h"
#include "scheduledialogs.h"
#include "setfilereader.h"
#include "setfilewriter.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>

namespace {

const QString kHeaderError = QStringLiteral("Erreur dans l'en-tête du fichier.");
const QString kNoDestination = QStringLiteral("Spécifiez un répertoire destination.");
const QString kNoSource = QStringLiteral("Spécifiez un ou des fichiers source.");
const QString kSaveError =
    QStringLiteral("Une erreur s'est produite pendant l'enregistrement ") + QStringLiteral("du fichier.");
const QString kChanged = QStringLiteral(
    "Les données de ce set de sauvegarde ont changé.\nVoulez-vous les sauvegarder ?");
const QString kUnnamed = QStringLiteral(
    "Ce set de sauvegarde n'a pas de nom.\n"
    "Par défaut, Korvane va produire un fichier zip de nom 'Sans Titre'.\n"
    "Continuer ?");
const QString kScheduleUnnamed = QStringLiteral(
    "Ce set de sauvegarde n'a pas de nom.\n"
    "Pour être planifié, il doit d'abord être enregistré dans un fichier.\n"
    "Voulez-vous l'enregistrer ?");
const QString kHistoryUnnamed = QStringLiteral(
    "Ce set de sauvegarde n'a pas de nom.\n"
    "Seul un set enregistré garde l'historique de ses exécutions.");
const QString kSaveTitle = QStringLiteral("Enregistrer un set de sauvegarde");
const QString kOpenTitle = QStringLiteral("Ouvrir un set de sauvegarde");
const QStringList kFilters = {QStringLiteral("Korvane (*.ksv)"), QStringLiteral("Tous (*)")};

const QString kFolderKey = QStringLiteral("$BRMREP");
const QString kSubfoldersKey = QStringLiteral("$BRMSREP");
// These numbers must match the order in which CreateControls adds the two pictures to m_imaSelect.
// SetShown recognises a row by number 2, so swapping the pictures would change what a run backs
// up, not just the look of the list.
constexpr int kImageFolder = 1;
constexpr int kImageSubfolders = 2;
// The number is stored beside the icon because a QIcon cannot be turned back into its place in the
// image list.
constexpr int kImageRole = Qt::UserRole;

// The position is the value kept in the set file (0 for "Maximale", 3 for "Aucune"), so reordering
// these texts would change the meaning of sets already saved.
const char* const kCompressions[] = {"Maximale", "Normale", "Rapide", "Aucune"};

// One handler shared by all windows. Being local to the function, it is built at the first call,
// so it can be set at any moment of the program's start.
frmEdition::RunHandler& runHandler()
{
    static frmEdition::RunHandler handler;
    return handler;
}

// A check box that the program may put in the undetermined state (a set file
// can ask for it) but that the user's clicks only toggle between checked and
// unchecked.
class TwoClickCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    // From the undetermined state a click gives checked, since only a checked box becomes
    // unchecked.
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

// The empty-folders line of a set file: 0 unchecked, 1 checked, 2 undetermined.
Qt::CheckState boxState(int value)
{
    return value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The inverse of boxState for 0, 1 and 2, so an undetermined box that was loaded as 2 and left
// alone is saved as 2 again.
int fileValue(Qt::CheckState state)
{
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

// Set-file messages join their lines with CR LF; a message box breaks
// lines at LF alone.
QString boxText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace

// The order of the steps matters: the menus hold the recent-files group that LoadMRU fills, the
// toolbar is a child of the client widget made in CreateControls, and LayOut measures both the
// toolbar and the controls.
frmEdition::frmEdition(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmEdition"));
    setWindowIcon(QIcon(QStringLiteral(":/korvane/images/korvane.svg")));
    InitDialogResources();

    CreateMenus();
    CreateControls();
    CreateToolBar();
    LayOut();

    // Window load.
    mMRU::LoadMRU(QString::fromLatin1(kApplication), this);
    m_comCompression->setCurrentIndex(0);
    // The level that comCompression_Click compares with; it has to be known before m_loaded lets
    // that handler act.
    m_compression = m_comCompression->currentText();
    m_loaded = true;
    // Cleared after the building steps, so that a signal raised by them cannot pass for the user's
    // edit.
    pcChange = false;
    ShowSetFile();

    // The session ending is one more way of closing: ask first.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // allowsInteraction() asks the session manager for leave to show a dialog, and release()
        // hands it back as soon as the user has answered. When leave is refused, nothing is asked
        // and the session goes on ending. cancel() stops the logout when the user pressed Cancel
        // and also when the save failed.
        if (pcChange && manager.allowsInteraction()) {
            const bool mayEnd = AskSaveChanges();
            manager.release();
            if (!mayEnd)
                manager.cancel();
        }
    });
}

frmEdition::~frmEdition() = default;

// Creates one menu entry, or a separator when command is null. The action belongs to the window,
// not to the menu, and is named group_index: menuItem() depends on both to find it.
QAction* frmEdition::AddItem(QMenu* menu, const QString& group, int index, const QString& caption,
                             void (frmEdition::*command)())
{
    auto* item = new QAction(caption, this);
    item->setObjectName(group + u'_' + QString::number(index));
    if (command)
        connect(item, &QAction::triggered, this, command);
    else
        item->setSeparator(true);
    menu->addAction(item);
    return item;
}

void frmEdition::CreateMenus()
{
    QMenu* fichier = menuBar()->addMenu(QStringLiteral("&Fichier"));
    fichier->setObjectName(QStringLiteral("mnuInutilisé_0"));
    const QString mnuFichier = QStringLiteral("mnuFichier");
    AddItem(fichier, mnuFichier, 0, QStringLiteral("&Nouveau"), &frmEdition::New);
    AddItem(fichier, mnuFichier, 1, QStringLiteral("&Ouvrir"), &frmEdition::Open);
    AddItem(fichier, mnuFichier, 2, QStringLiteral("&Enregistrer"), &frmEdition::Save);
    AddItem(fichier, mnuFichier, 3, QStringLiteral("Enregistrer &sous"), &frmEdition::SaveAs);
    AddItem(fichier, mnuFichier, 4, QStringLiteral("E&xécuter"), &frmEdition::Execute);
    // The group must exist before the loop below connects its entries. Created at this point, the
    // entries appear between "Exécuter" and the separator above "Quitter".
    mMRU::CreateMRUGroup(this, fichier);
    for (int n = 1; n <= mMRU::kEntries; ++n)
        connect(mMRU::MRUItem(this, n), &QAction::triggered, this, [this, n] { OpenRecent(n); });
    const QString mnuQuitter = QStringLiteral("mnuQuitter");
    AddItem(fichier, mnuQuitter, 0, QString(), nullptr);
    AddItem(fichier, mnuQuitter, 1, QStringLiteral("&Quitter"), &frmEdition::Quit);

    QMenu* donnees = menuBar()->addMenu(QStringLiteral("&Données"));
    donnees->setObjectName(QStringLiteral("mnuInutilisé_1"));
    const QString mnuDonnees = QStringLiteral("mnuDonnées");
    AddItem(donnees, mnuDonnees, 0, QStringLiteral("&Ajouter"), &frmEdition::Add);
    AddItem(donnees, mnuDonnees, 1, QStringLiteral("&Supprimer"), &frmEdition::Remove);

    // The set's archives, before "&?": restore and verify, then what
    // schedules the set and its history.
    QMenu* sauvegardes = menuBar()->addMenu(QStringLiteral("&Sauvegardes"));
    sauvegardes->setObjectName(QStringLiteral("mnuInutilisé_3"));
    const QString mnuSauvegardes = QStringLiteral("mnuSauvegardes");
    AddItem(sauvegardes, mnuSauvegardes, 0, QStringLiteral("&Restaurer des fichiers..."), &frmEdition::RestoreFiles);
    AddItem(sauvegardes, mnuSauvegardes, 1, QStringLiteral("&Vérifier les sauvegardes..."), &frmEdition::VerifyBackups);
    AddItem(sauvegardes, mnuSauvegardes, 2, QString(), nullptr);
    AddItem(sauvegardes, mnuSauvegardes, 3, QStringLiteral("&Planifier..."), &frmEdition::ScheduleSet);
    AddItem(sauvegardes, mnuSauvegardes, 4, QStringLiteral("&Historique..."), &frmEdition::ShowHistory);

    QMenu* aide = menuBar()->addMenu(QStringLiteral("&?"));
    aide->setObjectName(QStringLiteral("mnuInutilisé_2"));
    const QString mnuAide = QStringLiteral("mnuAide");
    AddItem(aide, mnuAide, 0, QStringLiteral("&Aide sur Korvane"), &frmEdition::Help);
    AddItem(aide, mnuAide, 1, QStringLiteral("A&ssociation de fichiers..."), &frmEdition::Association);
    AddItem(aide, mnuAide, 2, QString(), nullptr);
    AddItem(aide, mnuAide, 3, QStringLiteral("A &propos de..."), &frmEdition::About);
}

void frmEdition::CreateToolBar()
{
    // A plain child of the client widget, not one of the main window's docked toolbars: LayOut and
    // eventFilter therefore have to give it its place and width.
    m_tooBar = new QToolBar(m_client);
    m_tooBar->setObjectName(QStringLiteral("tooBar"));
    m_tooBar->setMovable(false);
    m_tooBar->setFloatable(false);
    m_tooBar->setIconSize(QSize(16, 16));
    m_tooBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    struct Button
    {
        const char* image;
        const char* tip;
        void (frmEdition::*command)();
    };
    // The row order gives the buttons their positions 1 to 6, used in the object names and by
    // tooBarButton().
    const Button buttons[6] = {
        {"new", "Nouveau", &frmEdition::New},
        {"open", "Ouvrir", &frmEdition::Open},
        {"save", "Enregistrer", &frmEdition::Save},
        {"add", "Ajouter une ligne de donnée", &frmEdition::Add},
        {"remove", "Supprimer une ligne de donnée", &frmEdition::Remove},
        {"execute", "Exécuter", &frmEdition::Execute},
    };
    for (int i = 0; i < 6; ++i) {
        const QIcon icon(QStringLiteral(":/editor/images/%1.svg").arg(QLatin1String(buttons[i].image)));
        auto* action = new QAction(icon, QString::fromUtf8(buttons[i].tip), m_tooBar);
        action->setObjectName(QStringLiteral("tooBar_%1").arg(i + 1));
        action->setToolTip(QString::fromUtf8(buttons[i].tip));
        connect(action, &QAction::triggered, this, buttons[i].command);
        m_tooBar->addAction(action);
        m_buttons[i] = action;
    }
}

void frmEdition::CreateControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    // The client can be resized before CreateToolBar has run, which is why the filter tests
    // m_tooBar before using it.
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    const char* const labels[4] = {"Répertoire destination", "Fichiers source", "Compression",
                                   "Nombre de sauvegardes à conserver"};
    for (int i = 0; i < 4; ++i) {
        m_lblEtiq[i] = new QLabel(QString::fromUtf8(labels[i]), m_client);
        m_lblEtiq[i]->setObjectName(QStringLiteral("lblEtiq_%1").arg(i));
    }

    m_brmBrowse = new brmBrowser(m_client);
    m_brmBrowse->setObjectName(QStringLiteral("brmBrowse"));
    m_brmBrowse->SetBackColor(brm::OleColor(0x80000005u));
    m_brmBrowse->SetEnabled(true);
    // Set before Change is connected, so the default destination does not mark the set as changed.
    m_brmBrowse->SetText(BackupSet::DefaultDestination());
    m_brmBrowse->SetChooserFactory(&MakeBrowseChooser);
    m_lblEtiq[0]->setBuddy(m_brmBrowse);
    connect(m_brmBrowse, &brmBrowser::Change, this, [this] { pcChange = true; });

    // Image 2 marks an "A" row for a run: it is never used for anything else.
    const ImageList folders = FileIcons::MakeDataLineImages();
    m_imaSelect = ImageList(QSize(16, 16));
    m_imaSelect.Add(folders.Icon(kImageFolder), kFolderKey);
    m_imaSelect.Add(folders.Icon(kImageSubfolders), kSubfoldersKey);

    m_lisSelect = new QTreeWidget(m_client);
    m_lisSelect->setObjectName(QStringLiteral("lisSélect"));
    m_lisSelect->setColumnCount(2);
    m_lisSelect->setHeaderLabels({QStringLiteral("Fichier"), QString()});
    m_lisSelect->setRootIsDecorated(false);
    m_lisSelect->setUniformRowHeights(true);
    m_lisSelect->setAllColumnsShowFocus(true);
    m_lisSelect->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lisSelect->setIconSize(QSize(16, 16));
    m_lisSelect->header()->setStretchLastSection(false);
    m_lisSelect->header()->setSectionsMovable(false);
    // The type letter rides along in a column nobody sees.
    m_lisSelect->setColumnHidden(1, true);
    // Lets eventFilter see Insert and Delete before the list handles them.
    m_lisSelect->installEventFilter(this);
    m_lblEtiq[1]->setBuddy(m_lisSelect);

    m_comCompression = new QComboBox(m_client);
    m_comCompression->setObjectName(QStringLiteral("comCompression"));
    m_comCompression->setEditable(false);
    for (const char* level : kCompressions)
        m_comCompression->addItem(QString::fromUtf8(level));
    // Both signals lead to one handler: currentIndexChanged also reports changes made by the
    // program, activated also reports the user picking the current level again. A single choice
    // can thus call the handler twice; the second call finds the text already recorded and does
    // nothing.
    connect(m_comCompression, &QComboBox::currentIndexChanged, this, &frmEdition::comCompression_Click);
    connect(m_comCompression, &QComboBox::activated, this, &frmEdition::comCompression_Click);
    m_lblEtiq[2]->setBuddy(m_comCompression);

    m_chkCrypt = new QCheckBox(QStringLiteral("Crypter les fichiers"), m_client);
    m_chkCrypt->setObjectName(QStringLiteral("chkCrypt"));
    // toggled() fires for setChecked() calls as well, so OpenFich has to raise m_loadingCrypt to
    // keep the password question away, while New() relies on the handler running.
    connect(m_chkCrypt, &QCheckBox::toggled, this, &frmEdition::chkCrypt_Click);

    m_cmdPwd = new QPushButton(QStringLiteral("Changer le mot de passe"), m_client);
    m_cmdPwd->setObjectName(QStringLiteral("cmdPwd"));
    m_cmdPwd->setAutoDefault(false);
    m_cmdPwd->hide();
    connect(m_cmdPwd, &QPushButton::clicked, this, &frmEdition::cmdPwd_Click);

    m_chkIncludeEmptyFolder = new TwoClickCheckBox(QStringLiteral("Inclure les répertoires vides"), m_client);
    m_chkIncludeEmptyFolder->setObjectName(QStringLiteral("chkIncludeEmptyFolder"));
    // stateChanged and not toggled: going from undetermined to checked alters the value saved, yet
    // toggled() stays silent because both states count as checked.
    connect(m_chkIncludeEmptyFolder, &QCheckBox::stateChanged, this, [this] { pcChange = true; });

    m_brmCompte = new brmCompteur(m_client);
    m_brmCompte->setObjectName(QStringLiteral("brmCompte"));
    m_brmCompte->SetBackColor(brm::OleColor(0x80000005u));
    m_brmCompte->SetEnabled(true);
    (void)m_brmCompte->SetMax(9);
    (void)m_brmCompte->SetMin(1);
    (void)m_brmCompte->SetValue(3);
    m_lblEtiq[3]->setBuddy(m_brmCompte);
    // Connected after the bounds 1 to 9 and the starting value 3 are set, so that these do not
    // count as an edit.
    connect(m_brmCompte, &brmCompteur::Change, this, [this] { pcChange = true; });

    // The last run of the set, below the designed controls.
    statusBar()->setObjectName(QStringLiteral("staSauvegarde"));
    m_lblDerniereSauvegarde = new LastBackupLine(statusBar());
    statusBar()->addWidget(m_lblDerniereSauvegarde, 1);
    connect(m_lblDerniereSauvegarde, &LastBackupLine::clicked, this, &frmEdition::ShowHistory);

    // Each call places its second widget right after its first, so the calls must form a chain
    // from the top of the window to the bottom.
    setTabOrder(m_brmBrowse, m_lisSelect);
    setTabOrder(m_lisSelect, m_comCompression);
    setTabOrder(m_comCompression, m_chkCrypt);
    setTabOrder(m_chkCrypt, m_cmdPwd);
    setTabOrder(m_cmdPwd, m_chkIncludeEmptyFolder);
    setTabOrder(m_chkIncludeEmptyFolder, m_brmCompte);
}

// Places the controls from the top down, letting a wide label or box push the control to its
// right, then sizes the window around what was really placed. It needs the controls and the
// toolbar to exist.
void frmEdition::LayOut()
{
    // Places are pixels at 96 dpi, scaled; a control grows only where the
    // desktop's font would clip its text, pushing aside what follows it.
    const double scale = logicalDpiY() / 96.0;
    // Rounds to the nearest pixel for values that are not negative: at 120 dpi the scale is 1.25,
    // so 17 gives 21.25 and becomes 21, and 455 gives 568.75 and becomes 569.
    auto px = [scale](int v) { return int(v * scale + 0.5); };

    // A toolbar taller than its designed 28 pixels moves everything below it by the excess. At 96
    // dpi a hint of 34 gives dy = 6, and a label designed at 40 lands at 46.
    const int barHeight = std::max(px(28), m_tooBar->sizeHint().height());
    const int dy = barHeight - px(28);
    auto place = [&](QWidget* w, int left, int top, int width, int height) {
        PlaceControl(w, px(left), px(top) + dy, px(width), px(height));
    };
    // A box whose text needs more height than designed grows equally upwards and downwards, to
    // stay on its line: with 17 designed and a hint of 23, (17 - 23) / 2 moves it up by 3. The
    // min() keeps a smaller hint from moving it down.
    auto placeCheckBox = [&](QCheckBox* box, int left, int top, int width, int height) {
        const QSize hint = box->sizeHint();
        box->setGeometry(px(left), px(top) + dy + std::min(0, (px(height) - hint.height()) / 2),
                         std::max(px(width), hint.width()), std::max(px(height), hint.height()));
    };

    place(m_lblEtiq[0], 8, 40, 113, 17);
    m_brmBrowse->setGeometry(px(16), px(56) + dy, px(425), m_brmBrowse->height());
    place(m_lblEtiq[1], 8, 88, 81, 17);
    m_lisSelect->setGeometry(px(16), px(104) + dy, px(425), px(177));
    m_lisSelect->setColumnWidth(0, px(333));

    place(m_lblEtiq[2], 8, 296, 65, 17);
    {
        // right() is the last pixel inside the label, hence the + 1. At 96 dpi a label at 8 of
        // width 65 ends at 72, and 72 + 1 + 7 is the designed 80; a label grown to 90 pushes the
        // list to 105.
        const int left = std::max(px(80), m_lblEtiq[2]->geometry().right() + 1 + px(7));
        const QSize hint = m_comCompression->sizeHint();
        const int height = std::max(px(21), hint.height());
        // Extra height is split above and below, so the list stays centred on the 21 pixels
        // designed for it.
        m_comCompression->setGeometry(left, px(293) + dy - (height - px(21)) / 2,
                                      std::max(px(105), hint.width()), height);
    }

    placeCheckBox(m_chkCrypt, 8, 328, 113, 17);
    {
        const int left = std::max(px(120), m_chkCrypt->geometry().right() + 1 + px(4));
        PlaceControl(m_cmdPwd, left, px(325) + dy, px(129), px(25));
    }
    placeCheckBox(m_chkIncludeEmptyFolder, 8, 360, 193, 17);

    place(m_lblEtiq[3], 8, 392, 201, 17);
    {
        const int left = std::max(px(224), m_lblEtiq[3]->geometry().right() + 1 + px(15));
        m_brmCompte->setGeometry(left, px(391) + dy, px(57), m_brmCompte->height());
    }

    int right = 0;
    int bottom = 0;
    // Measures the controls after they have all been placed. The toolbar is left out because its
    // width is derived from this result.
    for (QWidget* w : m_client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == m_tooBar)
            continue;
        right = std::max(right, w->geometry().right() + 1);
        bottom = std::max(bottom, w->geometry().bottom() + 1);
    }
    // The designed client size is the minimum. At 96 dpi the file list ends at 16 + 425 = 441, and
    // the margin of 14 gives exactly 455; only a control reaching further right widens the window.
    const int clientWidth = std::max(px(455), right + px(14));
    const int clientHeight = std::max(px(419), bottom + px(9));
    m_tooBar->setGeometry(0, 0, clientWidth, barHeight);
    // resize() sets the size of the whole window, in which the menu bar and the status bar take
    // their height away from the client widget; theirs is added so that no control is cut off.
    resize(clientWidth, menuBar()->sizeHint().height() + clientHeight + statusBar()->sizeHint().height());
}

// Gives the list its Insert and Delete keys. Returning true keeps the list from handling the key
// as well; other events, resizes included, continue on their normal way. Modifier keys are not
// looked at.
bool frmEdition::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lisSelect && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            Add();
            return true;
        }
        if (key == Qt::Key_Delete) {
            Remove();
            return true;
        }
    }
    // The toolbar spans the window's width; the other controls keep their places.
    if (watched == m_client && event->type() == QEvent::Resize && m_tooBar)
        m_tooBar->resize(m_client->width(), m_tooBar->height());
    return QMainWindow::eventFilter(watched, event);
}

// Positions count from 1, as in the button names; a position outside 1 to 6 gives nullptr.
QAction* frmEdition::tooBarButton(int position) const
{
    return position >= 1 && position <= 6 ? m_buttons[position - 1] : nullptr;
}

QLabel* frmEdition::lblEtiq(int index) const
{
    return index >= 0 && index < 4 ? m_lblEtiq[index] : nullptr;
}

QAction* frmEdition::menuItem(const QString& group, int index) const
{
    return findChild<QAction*>(group + u'_' + QString::number(index), Qt::FindDirectChildrenOnly);
}

// 0 stands for no row; image numbers start at 1.
int frmEdition::RowImage(const QTreeWidgetItem* row)
{
    return row ? row->data(0, kImageRole).toInt() : 0;
}

void frmEdition::ShowCaption()
{
    QString caption = Common::CurrentSetPath.isEmpty() ? QString::fromLatin1(kCaption)
                                                       : mFichiers::GetFileName(Common::CurrentSetPath);
    // "[*]" is the toolkit's placeholder for the modified mark; a file name may hold it.
    caption.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    // The toolkit shows a doubled placeholder as a literal one, so a file called "a[*].ksv" keeps
    // its name in the caption.
    setWindowTitle(caption);
}

// To be called after Common::CurrentSetPath changes for good; neither the caption nor the status
// line follows the path by itself.
void frmEdition::ShowSetFile()
{
    ShowCaption();
    m_lblDerniereSauvegarde->ShowSet(Common::CurrentSetPath);
}

// Shows the window first, so that messages raised while loading have a visible owner. Opening the
// latest recent set passes false for ErrMsg: a set that can no longer be opened leaves the window
// as it is without a message, whereas a file asked for by path is reported.
void frmEdition::Start(const StartRequest& request)
{
    show();
    switch (request.mode) {
    case StartRequest::Mode::EditFile:
        OpenFich(request.path, true);
        break;
    case StartRequest::Mode::EditRecent:
        if (QAction* entry = mMRU::MRUItem(this, 1); entry && entry->isVisible())
            OpenFich(mMRU::MRUPath(this, 1), false);
        break;
    case StartRequest::Mode::Run:
        break;
    }
    ScheduleDialogs::TellStartNotices(this);
}

// ---------------------------------------------------------------------------
// The set file

bool frmEdition::TestVersion(const QString& pcVer)
{
    // The leading :: selects the free function; without it this method would call itself without
    // end.
    return ::TestVersion(pcVer, this);
}

void frmEdition::reportVersionConflict(const QString& message, const QString& /*found*/)
{
    ShowMessage(this, QMessageBox::Information, boxText(message));
}

// Adds a row for a line read from a set file. Letters other than "A" and "X" get the plain folder
// picture. The letter goes to the hidden column, from which SetToSave reads it back.
void frmEdition::AddRow(const DataLine& line)
{
    int image = kImageFolder;
    if (line.Type == QLatin1String("A"))
        image = kImageSubfolders;
    else if (line.Type == QLatin1String("X"))
        image = FileImage(line.Path);
    auto* row = new QTreeWidgetItem(m_lisSelect, {line.Path, line.Type});
    row->setData(0, kImageRole, image);
    row->setIcon(0, m_imaSelect.Icon(image));
    row->setToolTip(0, line.Path);
}

int frmEdition::FileImage(const QString& path)
{
    // The desktop is asked for a type's icon only the first time: a set of
    // thousands of files of a few types loads at once.
    QString key = mFichiers::GetExtension(path);
    // A file without an extension is looked up by its whole path, so that it does not share one
    // picture with all the others of its kind.
    if (key.isEmpty())
        key = path;
    // 0 means that the key is not in the list yet, which works as a test because image numbers
    // start at 1.
    if (const int known = m_imaSelect.IndexOf(key))
        return known;
    return FileIcons::GetFileIconIndex(FileIcons::FileTypeIcon(mFichiers::GetFileName(path)), path,
                                    m_imaSelect);
}

// Letter and picture both come from the caller and are not compared with each other. With picture
// 2 the row counts as "A" in SetShown whatever its letter, while SetToSave writes the letter as
// given.
void frmEdition::AppendDataLine(const QString& text, const QString& typeLetter, int imageIndex)
{
    auto* row = new QTreeWidgetItem(m_lisSelect, {text, typeLetter});
    row->setData(0, kImageRole, imageIndex);
    row->setIcon(0, m_imaSelect.Icon(imageIndex));
    row->setToolTip(0, text);
}

// Reads the file in the one order its parts are stored in and applies each value as soon as it is
// read, without first building a whole set. It does not ask about unsaved changes; callers that
// may face some call AskSaveChanges before. ErrMsg silences the general failure message only, not
// the one for a bad header.
void frmEdition::OpenFich(const QString& pcFich, bool ErrMsg)
{
    using Status = SetFileReader::Status;
    SetFileReader reader(SetFileReader::Rules::Editor);
    // Stays false until the first control is touched, so a file refused at its header or version
    // does not mark the present set as changed.
    bool applied = false;
    auto fail = [&] {
        // What was applied stays, as if the user had typed it.
        if (applied)
            pcChange = true;
        if (ErrMsg)
            ShowMessage(this, QMessageBox::Critical,
                        QStringLiteral("Impossible d'ouvrir ") + pcFich + u'.');
    };

    if (reader.open(pcFich) != Status::Ok)
        return fail();
    const Status header = reader.readHeader();
    if (header == Status::BadHeader) {
        ShowMessage(this, QMessageBox::Critical, kHeaderError);
        return;
    }
    if (header != Status::Ok)
        return fail();

    bool versionMatched = false;
    if (reader.readVersion(versionMatched, this) != Status::Ok)
        return fail();

    QString destination;
    if (reader.readDestination(destination) != Status::Ok)
        return fail();
    // Raised before the control is written: from here on a failure leaves a mixture of two sets in
    // the window, which has to count as unsaved.
    applied = true;
    m_brmBrowse->SetText(destination);

    int compression = 0;
    if (reader.readCompression(compression) != Status::Ok)
        return fail();
    m_comCompression->setCurrentIndex(compression);
    m_compression = m_comCompression->currentText();

    int keep = 0;
    // The value is set only when it was read; a refusal by the counter ends the load just as a
    // read error does.
    if (reader.readKeepCount(keep) != Status::Ok || m_brmCompte->SetValue(keep))
        return fail();

    bool encrypt = false;
    QString password;
    if (reader.readPassword(encrypt, password) != Status::Ok)
        return fail();
    // While this is set chkCrypt_Click returns at once. Otherwise ticking the box would ask the
    // user for a password that the file has already supplied, so the password and the button are
    // brought in step by hand here.
    m_loadingCrypt = true;
    m_chkCrypt->setChecked(encrypt);
    pcPwd = encrypt ? password : QString();
    m_cmdPwd->setVisible(encrypt);
    m_loadingCrypt = false;

    // The empty-folders value is read only when the version matched. For other files the reading
    // goes straight on to the data lines and the box is unchecked.
    if (versionMatched) {
        int emptyFolders = 0;
        bool present = false;
        if (reader.readIncludeEmptyFolders(emptyFolders, present) != Status::Ok)
            return fail();
        m_chkIncludeEmptyFolder->setCheckState(boxState(emptyFolders));
    } else {
        m_chkIncludeEmptyFolder->setCheckState(Qt::Unchecked);
    }

    // Cleared only now, so a failure in the values above keeps the former rows. A failure in the
    // loop below keeps the rows read up to that point.
    m_lisSelect->clear();
    while (!reader.atEnd()) {
        DataLine line;
        if (reader.readDataLine(line) != Status::Ok)
            return fail();
        AddRow(line);
    }

    // Reached only when the whole file was read: until here the path, the caption and the recent
    // list still belong to the former set.
    Common::CurrentSetPath = pcFich;
    ShowSetFile();
    // Comes after the controls were filled, because their handlers set it on the way.
    pcChange = false;
    mMRU::AddMRU(QString::fromLatin1(kApplication), this, Common::CurrentSetPath);
}

// The set exactly as a set file should hold it: an undetermined empty-folders box stays 2 and the
// rows keep their own letters. The password is included only while encryption is ticked.
BackupSet frmEdition::SetToSave() const
{
    BackupSet set;
    set.Destination = m_brmBrowse->Text();
    set.CompressionIndex = m_comCompression->currentIndex();
    set.KeepCount = m_brmCompte->Value();
    set.Encrypt = m_chkCrypt->isChecked();
    set.Password = set.Encrypt ? pcPwd : QString();
    set.IncludeEmptyFolders = fileValue(m_chkIncludeEmptyFolder->checkState());
    for (int i = 0; i < m_lisSelect->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_lisSelect->topLevelItem(i);
        set.Lines.append({row->text(1), row->text(0)});
    }
    return set;
}

// The set as a run takes it, which differs from SetToSave in two ways: an undetermined
// empty-folders box (2) becomes 1, and a row showing picture 2 becomes an "A" line. Line i belongs
// to row i, because SetToSave appends one line for each row in order.
BackupSet frmEdition::SetShown() const
{
    BackupSet set = SetToSave();
    set.IncludeEmptyFolders = set.IncludeEmptyFolders != 0 ? 1 : 0;
    for (int i = 0; i < m_lisSelect->topLevelItemCount(); ++i) {
        if (RowImage(m_lisSelect->topLevelItem(i)) == kImageSubfolders)
            set.Lines[i].Type = QStringLiteral("A");
    }
    return set;
}

// Returns the chosen path, or an empty text when the user cancelled, which the callers take as
// "stop". The name is returned as the dialog gives it; no extension is added here.
QString frmEdition::AskFileName(bool save)
{
    QFileDialog dialog(this, save ? kSaveTitle : kOpenTitle);
    dialog.setObjectName(save ? QStringLiteral("saveDialog") : QStringLiteral("openDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(kFilters);
    dialog.selectNameFilter(kFilters.first());
    const QString current = Common::CurrentSetPath;
    const QFileInfo currentFile(current);
    // The dialog starts beside the current set only if that folder can still be found. An unnamed
    // set, a relative path or a folder since removed leads to the home folder.
    if (!current.isEmpty() && currentFile.isAbsolute() && currentFile.dir().exists()) {
        dialog.setDirectory(currentFile.absolutePath());
        if (save)
            dialog.selectFile(currentFile.fileName());
    } else {
        dialog.setDirectory(QDir::homePath());
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// Returns true only when the file has been written. A missing destination, an empty list, a
// cancelled dialog and a write error all give false, and callers rely on this to stop before they
// replace, close or schedule the set.
bool frmEdition::SaveSet(bool saveAs)
{
    if (m_brmBrowse->Text().isEmpty()) {
        ShowMessage(this, QMessageBox::Critical, kNoDestination);
        m_brmBrowse->setFocus();
        return false;
    }
    if (m_lisSelect->topLevelItemCount() == 0) {
        ShowMessage(this, QMessageBox::Critical, kNoSource);
        return false;
    }

    QString path;
    // An unnamed set is asked for a name even by the plain save command.
    if (!Common::CurrentSetPath.isEmpty() && !saveAs) {
        path = Common::CurrentSetPath;
    } else {
        path = AskFileName(true);
        if (path.isEmpty())
            return false;
    }

    // On failure the path and pcChange keep their values, so the set still counts as unsaved and
    // the user can try again.
    const brm::Error error = WriteSetFile(path, SetToSave());
    if (error) {
        QString text = kSaveError;
        // A value the file cannot carry: tell which, the user can mend it.
        if (error.number == ErrSetFileUnstorable && !error.description.isEmpty())
            text += u'\n' + error.description;
        ShowMessage(this, QMessageBox::Critical, text);
        return false;
    }

    Common::CurrentSetPath = path;
    ShowSetFile();
    pcChange = false;
    mMRU::AddMRU(QString::fromLatin1(kApplication), this, Common::CurrentSetPath);
    return true;
}

// True means that the caller may go on. Answering Yes is not enough by itself: a save that fails
// or is cancelled gives false, so the edits are not lost.
bool frmEdition::AskSaveChanges()
{
    if (!pcChange)
        return true;
    switch (ShowMessage(this, QMessageBox::Question, kChanged,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return SaveSet(false);
    // pcChange stays set: Execute then runs the values shown, and the next command that asks will
    // put the question again.
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Commands

void frmEdition::New()
{
    if (!AskSaveChanges())
        return;
    m_brmBrowse->SetText(BackupSet::DefaultDestination());
    m_lisSelect->clear();
    m_comCompression->setCurrentIndex(0);
    m_compression = m_comCompression->currentText();
    m_chkCrypt->setChecked(false);
    // Unchecking an unchecked box runs no handler: the state must hold anyway.
    pcPwd.clear();
    m_cmdPwd->hide();
    m_chkIncludeEmptyFolder->setCheckState(Qt::Unchecked);
    (void)m_brmCompte->SetValue(3);
    Common::CurrentSetPath.clear();
    ShowSetFile();
    // Last, because resetting the controls above runs handlers that set it.
    pcChange = false;
}

void frmEdition::Open()
{
    // Asked before the file dialog, since OpenFich overwrites the controls without a question.
    if (!AskSaveChanges())
        return;
    const QString chosen = AskFileName(false);
    if (chosen.isEmpty())
        return;
    OpenFich(mFichiers::GetDisplayPath(chosen), true);
}

void frmEdition::Save()
{
    SaveSet(false);
}

void frmEdition::SaveAs()
{
    SaveSet(true);
}

void frmEdition::Execute()
{
    if (!AskSaveChanges())
        return;
    // SaveSet makes the same two checks, but it does not run when nothing changed or when the user
    // answered No, so they are needed here too.
    if (m_brmBrowse->Text().isEmpty()) {
        ShowMessage(this, QMessageBox::Critical, kNoDestination);
        m_brmBrowse->setFocus();
        return;
    }
    if (m_lisSelect->topLevelItemCount() == 0) {
        ShowMessage(this, QMessageBox::Critical, kNoSource);
        return;
    }
    if (!Common::CurrentSetPath.isEmpty()) {
        RunSet(Common::CurrentSetPath);
        return;
    }
    if (ShowMessage(this, QMessageBox::Question, kUnnamed, QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    // The set borrows this name for the length of the run and is unnamed again afterwards.
    // ShowSetFile is not called, so the caption does not change meanwhile.
    Common::CurrentSetPath = QString::fromLatin1(kUntitled);
    RunSet(Common::CurrentSetPath);
    Common::CurrentSetPath.clear();
}

// Runs the values shown in the window; setPath only tells which file they belong to, and that file
// may hold older values when the user declined to save. A handler set by SetRunHandler takes the
// place of the normal run.
void frmEdition::RunSet(const QString& setPath)
{
    Common::RunFromEditor = true;
    const BackupSet set = SetShown();
    if (runHandler())
        runHandler()(this, set, setPath);
    else
        RunMode::RunFromEditor(this, set, setPath);
    // The run may have added a result to the history that this line reports.
    m_lblDerniereSauvegarde->Refresh();
}

// An empty handler brings back the normal run.
void frmEdition::SetRunHandler(const RunHandler& handler)
{
    runHandler() = handler;
}

void frmEdition::RestoreFiles()
{
    OpenArchivesWindow(true);
}

void frmEdition::VerifyBackups()
{
    OpenArchivesWindow(false);
}

// Unlike Execute, this accepts a set without source lines: only the destination is required.
void frmEdition::OpenArchivesWindow(bool restore)
{
    // The set as shown, saved or not: its archives are those a run of it
    // would count, named after its file ("Sans Titre" when it has none).
    if (m_brmBrowse->Text().isEmpty()) {
        ShowMessage(this, QMessageBox::Critical, kNoDestination);
        m_brmBrowse->setFocus();
        return;
    }
    const QString setPath =
        Common::CurrentSetPath.isEmpty() ? QString::fromLatin1(kUntitled) : Common::CurrentSetPath;
    RestoreWindowMode::FromEditor(this,
                                  restore ? RestoreWindowMode::Window::Restore : RestoreWindowMode::Window::Verify,
                                  SetShown(), setPath);
}

void frmEdition::Add()
{
    frmAddFiles::Open(this, *this);
}

void frmEdition::Remove()
{
    const QList<QTreeWidgetItem*> selected = m_lisSelect->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting an item also takes it out of the list. selectedItems() returned a separate list of
    // pointers, so the removal does not disturb the loop.
    qDeleteAll(selected);
    pcChange = true;
}

void frmEdition::OpenRecent(int n)
{
    if (!AskSaveChanges())
        return;
    // Empty for a hidden entry, in which case nothing is opened.
    const QString path = mMRU::MRUPath(this, n);
    if (!path.isEmpty())
        OpenFich(path, true);
}

void frmEdition::Quit()
{
    // close() leads to closeEvent, which asks about unsaved changes; asking here as well would put
    // the question twice.
    close();
}

// Looks beside the program first, then in the share folder next to its own: for a program in
// /usr/bin that is /usr/share/korvane/Korvane.html. When neither exists the first path is returned
// all the same, so that Help() gets a "file not found" message naming the problem.
QString frmEdition::HelpFilePath()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QStringLiteral("/Korvane.html");
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(folder + QStringLiteral("/../share/korvane/Korvane.html"));
    return QFileInfo::exists(installed) ? installed : beside;
}

void frmEdition::Help()
{
    mShellExecute::ShellOpen(HelpFilePath(), QStringLiteral("open"), QString(), QString(),
                             mShellExecute::kShowNormal, this, true);
}

void frmEdition::Association()
{
    AssociationCommand(this);
}

void frmEdition::About()
{
    frmAbout::ShowAbout(this);
}

void frmEdition::ScheduleSet()
{
    // The schedule runs the file: what the window shows must be in it.
    if (!AskSaveChanges())
        return;
    // Still empty when the set was never saved, whether it had no changes or the user answered No
    // above. SaveSet then asks for a name and, on success, sets the path used below.
    if (Common::CurrentSetPath.isEmpty()) {
        if (ShowMessage(this, QMessageBox::Question, kScheduleUnnamed, QMessageBox::Yes | QMessageBox::No)
                != QMessageBox::Yes
            || !SaveSet(false))
            return;
    }
    frmPlanification::ShowFor(this, Common::CurrentSetPath);
}

// Unsaved edits do not matter here, since the history is looked up by the set's path alone.
void frmEdition::ShowHistory()
{
    if (Common::CurrentSetPath.isEmpty()) {
        ShowMessage(this, QMessageBox::Information, kHistoryUnnamed);
        return;
    }
    frmHistorique::ShowFor(this, Common::CurrentSetPath);
}

void frmEdition::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, after Cancel as well as after a save that did not
    // succeed.
    if (AskSaveChanges())
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------
// Control handlers

void frmEdition::comCompression_Click()
{
    // Before the window is loaded a selection is the load's own. A file may
    // select no level (an empty text): a level chosen after it is a change.
    if (!m_loaded)
        return;
    const QString text = m_comCompression->currentText();
    // Comparing the texts keeps a repeated pick of the same level from marking the set as changed.
    if (text != m_compression) {
        pcChange = true;
        m_compression = text;
    }
}

// Runs after the box has already switched, and keeps three things in step: a ticked box goes with
// a password in pcPwd and a visible button, an unticked one with neither.
void frmEdition::chkCrypt_Click()
{
    if (m_loadingCrypt)
        return;
    if (!m_chkCrypt->isChecked()) {
        pcPwd.clear();
        m_cmdPwd->hide();
        pcChange = true;
        return;
    }
    QString password;
    if (frmPwdGive::AskPassword(this, &password)) {
        pcPwd = password;
        m_cmdPwd->show();
        pcChange = true;
    } else {
        // Runs this handler again: password emptied, button hidden, changed.
        m_chkCrypt->setChecked(false);
    }
}

// Cancelling leaves the former password in force and the set unmarked, unlike cancelling the first
// question in chkCrypt_Click, which turns encryption off.
void frmEdition::cmdPwd_Click()
{
    QString password;
    if (frmPwdGive::AskPassword(this, &password)) {
        pcPwd = password;
        pcChange = true;
    }
}
