/*
 * Drives the editor of backup sets, frmEdition, through its widgets, menus and public methods, and
 * checks the window, the files it writes and the set it hands to a run. A typical test writes a
 * raw set file with writeSet(), loads it with OpenFich(), acts as a user would and compares the
 * outcome of SaveSet() or Execute(). Dialogs block their caller, so their answers are queued in
 * ModalAnswers before the action that opens them. Common::CurrentSetPath, Common::RunFromEditor
 * and the run handler belong to the whole process, so init() resets them and gives each test its
 * own settings folder.
 */
#include "association.h"
#include "brmbrowser.h"
#include "brmcompteur.h"
#include "brmfichier.h"
#include "brmrepertoire.h"
#include "codepage.h"
#include "frmaddfiles.h"
#include "frmedition.h"
#include "frmrestauration.h"
#include "frmverification.h"
#include "mcrypt.h"
#include "mmru.h"
#include "modalanswers.h"
#include "startup.h"
#include "runsupport.h"
#include "settings.h"
#include "privatebus.h"
#include "restoresupport.h"
#include "temptree.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// First line of a set file. The comparison is exact: headerErrorAlwaysShown() writes "korvane" in
// lower case and the file is refused.
const QString kHeader = QStringLiteral("Set de sauvegarde Korvane");
const QString kChanged = QStringLiteral(
    "Les données de ce set de sauvegarde ont changé.\nVoulez-vous les sauvegarder ?");
const QString kUnnamed = QStringLiteral(
    "Ce set de sauvegarde n'a pas de nom.\n"
    "Par défaut, Korvane va produire un fichier zip de nom 'Sans Titre'.\n"
    "Continuer ?");
const QString kNoDestination = QStringLiteral("Spécifiez un répertoire destination.");
const QString kNoSource = QStringLiteral("Spécifiez un ou des fichiers source.");
const QString kSaveError = QStringLiteral("Une erreur s'est produite pendant l'enregistrement du fichier.");
const QString kHeaderError = QStringLiteral("Erreur dans l'en-tête du fichier.");

// With an empty path this gives "Impossible d'ouvrir .", the very text startRequests() expects for
// "/e" without a path.
QString cannotOpen(const QString& path)
{
    return QStringLiteral("Impossible d'ouvrir ") + path + u'.';
}

/// The lines of a set file as this program writes them, from line 2 on.
QStringList setLines(const QString& destination, const QStringList& data,
                     const QString& compression = QStringLiteral("0"),
                     const QString& keep = QStringLiteral("3"),
                     const QString& password = QStringLiteral("0"),
                     const QString& emptyFolders = QStringLiteral("0"))
{
    return QStringList{kHeader, QStringLiteral("2.0.0"), destination, compression, keep, password,
                       emptyFolders}
        + data;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // Opened without text translation, so that CR LF reaches the comparisons as written. A file
    // that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A file's lines in Windows-1252, split at CR LF (the last empty piece dropped).
QList<QByteArray> fileLines(const QString& path)
{
    // "a\r\nb\r\n" splits into "a\r", "b\r" and an empty piece; the empty piece is dropped and the
    // CRs are cut. One empty piece at most is dropped, so empty lines before it are kept. Callers
    // read with value(), which gives an empty array past the end.
    QList<QByteArray> lines = fileBytes(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines;
}

QStringList rowTexts(const frmEdition& e)
{
    QStringList texts;
    // Type letter first, then path, the form of a data line in the file: a row "/f" of type "X"
    // reads "X/f". Column 1 is the hidden one.
    for (int i = 0; i < e.lisSelect()->topLevelItemCount(); ++i)
        texts << e.lisSelect()->topLevelItem(i)->text(1) + e.lisSelect()->topLevelItem(i)->text(0);
    return texts;
}

/// Answers the save or open dialog with path; records what it showed.
struct FileDialogSeen
{
    QString title;
    QStringList filters;
    QString selectedFilter;
    // True for Qt's own dialog. The answers below work on the QFileDialog object, so the editor
    // must not use the platform's dialog.
    bool widgets = false;
    bool confirmsOverwrite = false;
    QString defaultSuffix;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

ModalAnswers::Action answerFileDialog(const QString& path, FileDialogSeen* seen = nullptr)
{
    return [path, seen](QWidget* w) {
        // Another window is closed so that its modal loop ends. The test then fails in its own
        // comparisons rather than waiting for ever.
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) {
            w->close();
            return;
        }
        if (seen) {
            seen->title = fd->windowTitle();
            seen->filters = fd->nameFilters();
            seen->selectedFilter = fd->selectedNameFilter();
            seen->widgets = fd->testOption(QFileDialog::DontUseNativeDialog);
            // Qt's option says "do not confirm", hence the negation.
            seen->confirmsOverwrite = !fd->testOption(QFileDialog::DontConfirmOverwrite);
            seen->defaultSuffix = fd->defaultSuffix();
            seen->mode = fd->acceptMode();
        }
        // An empty path stands for a user who cancels.
        if (path.isEmpty()) {
            fd->reject();
            return;
        }
        fd->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name. The question about
        // replacing an existing file comes up inside this call, which is why saveDialog() queues a
        // box after the dialog.
        QMetaObject::invokeMethod(fd, "accept");
    };
}

/// Answers the password dialog: types pwd in both boxes and presses OK, or
/// presses Cancel when pwd is empty.
ModalAnswers::Action answerPassword(const QString& pwd)
{
    return [pwd](QWidget* w) {
        auto* txtPwd = w->findChild<QLineEdit*>(QStringLiteral("txtPwd"));
        auto* txtConfirm = w->findChild<QLineEdit*>(QStringLiteral("txtConfirm"));
        // A dialog without the two boxes is left by the same way as a cancelled one, so that
        // nothing stays open behind the test.
        if (!txtPwd || !txtConfirm || pwd.isEmpty()) {
            if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cmdCancel")))
                cancel->click();
            else
                w->close();
            return;
        }
        // Typed key by key, as a user would. Both boxes get the same text, so the confirmation
        // agrees with the password.
        QTest::keyClicks(txtPwd, pwd);
        QTest::keyClicks(txtConfirm, pwd);
        w->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    };
}

/// Answers the add-data dialog in folder mode: folder, mask, subfolders.
ModalAnswers::Action answerAddFolder(const QString& folder, bool subfolders)
{
    return [folder, subfolders](QWidget* w) {
        auto* dlg = qobject_cast<frmAddFiles*>(w);
        // The folder is opened before anything else is set. If that fails the dialog is closed
        // without OK and no row is added, which the caller sees in its row count.
        if (!dlg || !dlg->brmRep()->OpenAFolder(folder)) {
            w->close();
            return;
        }
        dlg->optChoix(1)->click();
        // This box decides the letter of the new row: "A" with the subfolders, "B" without them,
        // as addAndRemove() checks.
        dlg->chkSsRep()->setChecked(subfolders);
        dlg->cmdOK()->click();
    };
}

/// Waits, for at most 30 s, for the run window over the editor to finish its
/// run, records its outcome (the label) in *outcome and presses "Fermer".
ModalAnswers::Action closeRunWindow(QString* outcome)
{
    return ModalAnswers::pressWhenVisible(QStringLiteral("cmdClose"), [outcome](QWidget* w) {
        // The label is read before the button is pressed, while the window still shows it. For a
        // window of another name *outcome stays empty, and the caller's comparison with "Opération
        // terminée." fails.
        if (w->objectName() == QLatin1String("frmExecution"))
            *outcome = w->findChild<QLabel*>(QStringLiteral("lblInfo"))->text();
    });
}

} // namespace

class tst_Edition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void initialState();
    void menus_data();
    void menus();
    void toolbar();
    void placesAndNothingClipped();

    void changeFlag_data();
    void changeFlag();
    void compressionReselected();
    void closeAsks_data();
    void closeAsks();
    void quitUnchangedAsksNothing();

    void newResets();
    void openFichLoads();
    void openFichFails_data();
    void openFichFails();
    void headerErrorAlwaysShown();
    void versionConflict();
    void noCompressionLevel();
    void undeterminedEmptyFolders();
    void fileIconsShared();
    void openFichEncryptedOpensNoDialog();

    void saveWritesTheSet();
    void saveRefusals();
    void saveDialog();
    void saveDialogCancelled();
    void saveFails();
    void saveUnstorablePath();

    void encryptionConfirmed();
    void encryptionCancelled();
    void changePassword();

    void addAndRemove();
    void keysInList();
    void browseFolder();

    void openCommand();
    void openRecent();
    void startRequests();

    void executeRefusals();
    void executeUnnamedCancelled();
    void executeHandsOverShownSet();
    void executeUnnamedRunsSansTitre();
    void executeUnsavedNoRunsShownSet();

    void archivesMenuUsesSetShown_data();
    void archivesMenuUsesSetShown();
    void archivesMenuWithoutDestination();

    void helpMissing();
    void helpFile();
    void aboutAndAssociation();
    void editModeNeedsDisplay();

private:
    void typeInDestination(frmEdition& e, const QString& text);
    QString writeSet(const QString& name, const QStringList& lines);
    static frmEdition* newEditor();

    // Started once in initTestCase() and shared by the whole class, unlike m_dir, which is new for
    // each test.
    brmtest::PrivateBus m_bus;
    // Holds the set files of one test and, under "config", its settings.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Editors that belong to the fixture rather than to a test's stack. A test that stops early in
    // a failed check thus still leaves them to cleanup().
    std::vector<std::unique_ptr<frmEdition>> m_editors;
};

void tst_Edition::initTestCase()
{
    QVERIFY(m_bus.start());
    // Comes before any test, so that the tests which run a real backup go over this bus and not
    // over the user's session.
    runtest::UseBus(m_bus);
}

void tst_Edition::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A private settings store for each test: no recent files from another.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + QStringLiteral("/config")));
    // Left over from the test before otherwise: executeUnnamedRunsSansTitre(), for one, ends with
    // RunFromEditor still true.
    Common::CurrentSetPath.clear();
    Common::RunFromEditor = false;
    // With an empty handler Execute() opens the real run window. The tests that set a handler only
    // record what they are handed.
    frmEdition::SetRunHandler({});
}

void tst_Edition::cleanup()
{
    for (auto& e : m_editors)
        e->pcChange = false; // nothing left to ask when it goes
    // The editors go before the folder that holds their files and settings.
    m_editors.clear();
    // The handlers capture variables of the test by reference, so none may stay installed once the
    // test has returned.
    frmEdition::SetRunHandler({});
    m_dir.reset();
}

frmEdition* tst_Edition::newEditor()
{
    return new frmEdition;
}

QString tst_Edition::writeSet(const QString& name, const QStringList& lines)
{
    const QString path = m_dir->path() + u'/' + name;
    // An empty path tells the caller that the file could not be written. Otherwise the path
    // returned has the form that CurrentSetPath and the recent files are compared with.
    if (!runtest::WriteRawSet(path, lines))
        return QString();
    return path;
}

void tst_Edition::typeInDestination(frmEdition& e, const QString& text)
{
    auto* edit = e.brmBrowse()->findChild<QLineEdit*>(QStringLiteral("Text1"));
    QVERIFY(edit);
    edit->setFocus();
    // The cursor goes to the end with nothing selected, so the text is added to what is there: "z"
    // after the home folder gives the home folder followed by "z". Real key presses are used so
    // that the editor notices the change as it does for a user.
    edit->end(false);
    QTest::keyClicks(edit, text);
}

// ---------------------------------------------------------------------------

void tst_Edition::initialState()
{
    frmEdition e;
    QCOMPARE(e.windowTitle(), QStringLiteral("Korvane"));
    QVERIFY(!e.windowIcon().isNull());
    QCOMPARE(e.brmBrowse()->Text(), QDir::homePath());
    QVERIFY(e.brmBrowse()->Enabled());
    QCOMPARE(e.lisSelect()->topLevelItemCount(), 0);
    QCOMPARE(e.comCompression()->count(), 4);
    const QStringList levels = {"Maximale", "Normale", "Rapide", "Aucune"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(e.comCompression()->itemText(i), levels[i]);
    QVERIFY(!e.comCompression()->isEditable());
    QCOMPARE(e.comCompression()->currentText(), QStringLiteral("Maximale"));
    QVERIFY(!e.chkCrypt()->isChecked());
    QCOMPARE(e.chkCrypt()->text(), QStringLiteral("Crypter les fichiers"));
    QCOMPARE(e.cmdPwd()->text(), QStringLiteral("Changer le mot de passe"));
    // isHidden() tells the button's own state. isVisible() would be false for any control here,
    // since this window is not shown.
    QVERIFY(e.cmdPwd()->isHidden());
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Unchecked);
    QCOMPARE(e.chkIncludeEmptyFolder()->text(), QStringLiteral("Inclure les répertoires vides"));
    // These limits also hold for a file: openFichFails() loads a keep count of 12 and it is
    // refused.
    QCOMPARE(e.brmCompte()->Min(), 1);
    QCOMPARE(e.brmCompte()->Max(), 9);
    QCOMPARE(e.brmCompte()->Value(), 3);
    QVERIFY(e.pcPwd.isEmpty());
    QVERIFY(!e.pcChange);

    const QStringList labels = {"Répertoire destination", "Fichiers source", "Compression",
                                "Nombre de sauvegardes à conserver"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(e.lblEtiq(i)->text(), labels[i]);

    // The list: one visible column "Fichier" of 333 pixels, the type letter
    // in a second one nobody sees; several rows can be selected.
    QCOMPARE(e.lisSelect()->headerItem()->text(0), QStringLiteral("Fichier"));
    // rowTexts() reads the type letter from the hidden column, so hiding it must not remove it.
    QCOMPARE(e.lisSelect()->columnCount(), 2);
    QVERIFY(e.lisSelect()->isColumnHidden(1));
    QCOMPARE(e.lisSelect()->columnWidth(0), 333);
    QCOMPARE(e.lisSelect()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // The two folder images come first, under their keys.
    QCOMPARE(e.imaSelect().Key(1), QStringLiteral("$BRMREP"));
    QCOMPARE(e.imaSelect().Key(2), QStringLiteral("$BRMSREP"));
    QVERIFY(!e.imaSelect().Icon(1).isNull());
    QVERIFY(!e.imaSelect().Icon(2).isNull());
}

void tst_Edition::menus_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption"); // empty: a separator
    // Place of the menu in the bar as shown, from 0 for "&Fichier" to 3 for "&?".
    QTest::addColumn<int>("menu");

    auto row = [](const char* group, int index, const char* caption, int menu) {
        // The row is named after its item, for instance "mnuFichier(0)". Captions hold accents, so
        // they are read as UTF-8.
        QTest::addRow("%s(%d)", group, index) << QString::fromUtf8(group) << index
                                              << QString::fromUtf8(caption) << menu;
    };
    row("mnuFichier", 0, "&Nouveau", 0);
    row("mnuFichier", 1, "&Ouvrir", 0);
    row("mnuFichier", 2, "&Enregistrer", 0);
    row("mnuFichier", 3, "Enregistrer &sous", 0);
    row("mnuFichier", 4, "E&xécuter", 0);
    // The separator and "&Quitter" form a group of their own but sit in the file menu, so their
    // index starts again at 0 while their menu is still 0.
    row("mnuQuitter", 0, "", 0);
    row("mnuQuitter", 1, "&Quitter", 0);
    row("mnuDonnées", 0, "&Ajouter", 1);
    row("mnuDonnées", 1, "&Supprimer", 1);
    row("mnuSauvegardes", 0, "&Restaurer des fichiers...", 2);
    row("mnuSauvegardes", 1, "&Vérifier les sauvegardes...", 2);
    row("mnuSauvegardes", 2, "", 2);
    row("mnuSauvegardes", 3, "&Planifier...", 2);
    row("mnuSauvegardes", 4, "&Historique...", 2);
    row("mnuAide", 0, "&Aide sur Korvane", 3);
    row("mnuAide", 1, "A&ssociation de fichiers...", 3);
    row("mnuAide", 2, "", 3);
    row("mnuAide", 3, "A &propos de...", 3);
}

void tst_Edition::menus()
{
    QFETCH(QString, group);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(int, menu);

    frmEdition e;
    const QList<QAction*> menus = e.menuBar()->actions();
    QCOMPARE(menus.size(), 4);
    // "&Sauvegardes" comes before "&?", which keeps its name.
    const QStringList titles = {"&Fichier", "&Données", "&Sauvegardes", "&?"};
    // The object names do not follow the order shown: the third menu is mnuInutilisé_3 and the
    // fourth, "&?", mnuInutilisé_2.
    const int names[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(menus[i]->text(), titles[i]);
        QCOMPARE(menus[i]->menu()->objectName(), QStringLiteral("mnuInutilisé_%1").arg(names[i]));
    }
    // One archives' menu: restore and verify, a separator, schedule and history.
    const QList<QAction*> sauvegardes = menus[2]->menu()->actions();
    QCOMPARE(sauvegardes.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(sauvegardes[i], e.menuItem(QStringLiteral("mnuSauvegardes"), i));

    QAction* item = e.menuItem(group, index);
    QVERIFY(item);
    QCOMPARE(item->isSeparator(), caption.isEmpty());
    if (!caption.isEmpty())
        QCOMPARE(item->text(), caption);
    QVERIFY(menus[menu]->menu()->actions().contains(item));

    // The file menu's order: the five commands, the recent files (hidden while
    // empty), a separator and "&Quitter".
    const QList<QAction*> fichier = menus[0]->menu()->actions();
    // Twelve in all: five commands at 0 to 4, the five items of the recent files at 5 to 9, then
    // the separator at 10 and "&Quitter" at 11.
    QCOMPARE(fichier.size(), 5 + 5 + 2);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(fichier[i], e.menuItem(QStringLiteral("mnuFichier"), i));
    // Item 0 comes before the entries, which are 1 to 4. It is hidden with them, and openRecent()
    // finds it visible once there are some.
    for (int i = 0; i <= 4; ++i) {
        QCOMPARE(fichier[5 + i], mMRU::MRUItem(&e, i));
        QVERIFY(!fichier[5 + i]->isVisible());
    }
    QCOMPARE(fichier[10], e.menuItem(QStringLiteral("mnuQuitter"), 0));
    QCOMPARE(fichier[11], e.menuItem(QStringLiteral("mnuQuitter"), 1));
}

void tst_Edition::toolbar()
{
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    const QStringList tips = {"Nouveau", "Ouvrir", "Enregistrer", "Ajouter une ligne de donnée",
                              "Supprimer une ligne de donnée", "Exécuter"};
    const QList<QAction*> actions = e.tooBar()->actions();
    QCOMPARE(actions.size(), 6);
    QList<QImage> images;
    // Starts at -1 so that a first button at x = 0 passes. After that each button must lie to the
    // right of the one before.
    int lastX = -1;
    for (int i = 0; i < 6; ++i) {
        // tooBarButton() counts from 1, the toolbar's actions from 0.
        QAction* b = e.tooBarButton(i + 1);
        QCOMPARE(actions[i], b);
        QCOMPARE(b->toolTip(), tips[i]);
        // Our own images: drawn, not blank, each different.
        const QImage image = b->icon().pixmap(16, 16).toImage();
        QVERIFY2(!image.isNull(), qPrintable(tips[i]));
        // Counts the pixels that are not fully transparent. A 16 by 16 image has 256 of them, and
        // more than 40 must be drawn.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(opaque > 40, qPrintable(tips[i]));
        // Compared with the images before it, so that after the loop no two of the six are equal.
        QVERIFY(!images.contains(image));
        images << image;
        QWidget* button = e.tooBar()->widgetForAction(b);
        QVERIFY(button && button->isVisible());
        QVERIFY(button->x() > lastX);
        lastX = button->x();
    }
    QCOMPARE(e.tooBar()->pos(), QPoint(0, 0));
    QVERIFY(e.tooBar()->height() >= 28);
    QCOMPARE(e.tooBar()->width(), e.centralWidget()->width());
    e.resize(e.width() + 100, e.height());
    // The toolbar follows the window's width. The resize takes effect through events, so the
    // comparison is repeated until it holds.
    QTRY_COMPARE(e.tooBar()->width(), e.centralWidget()->width());

    // Button 4 opens the add-data dialog, button 6 runs: both commands.
    ModalAnswers answers;
    answers.dialog([](QWidget* w) {
        QVERIFY(qobject_cast<frmAddFiles*>(w));
        static_cast<frmAddFiles*>(w)->cmdAnnuler()->click();
    });
    QTest::mouseClick(e.tooBar()->widgetForAction(e.tooBarButton(4)), Qt::LeftButton);
    QVERIFY(answers.done());
    // This editor is unchanged and has its home folder as destination, so the run asks nothing
    // about saving and the single box is the refusal for an empty list.
    answers.box(QMessageBox::Ok);
    QTest::mouseClick(e.tooBar()->widgetForAction(e.tooBarButton(6)), Qt::LeftButton);
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kNoSource);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::placesAndNothingClipped()
{
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QWidget* client = e.centralWidget();
    // The places below assume a toolbar 28 pixels high. With one of 34, dy is 6 and the first
    // label is expected at 46 instead of 40.
    const int dy = e.tooBar()->height() - 28;

    // Left and top at their places (below the toolbar); only what a
    // wide font pushes aside moves right.
    struct Place
    {
        QWidget* w;
        int left, top, width;
    };
    const Place places[] = {
        {e.lblEtiq(0), 8, 40, 113}, {e.brmBrowse(), 16, 56, 425}, {e.lblEtiq(1), 8, 88, 81},
        {e.lisSelect(), 16, 104, 425}, {e.lblEtiq(2), 8, 296, 65}, {e.chkCrypt(), 8, 328, 113},
        {e.chkIncludeEmptyFolder(), 8, 360, 193}, {e.lblEtiq(3), 8, 392, 201},
    };
    for (const Place& p : places) {
        // The left edge is exact, the top may differ by 4 pixels and the width is a minimum, since
        // a wide font may need more room.
        QCOMPARE(p.w->x(), p.left);
        QVERIFY2(qAbs(p.w->y() - (p.top + dy)) <= 4, qPrintable(p.w->objectName()));
        QVERIFY2(p.w->width() >= p.width, qPrintable(p.w->objectName()));
    }
    QVERIFY(e.brmBrowse()->height() >= 19);
    QCOMPARE(e.lisSelect()->height(), 177);
    QCOMPARE(e.brmBrowse()->width(), 425);
    // Only lower limits here, because these two stand to the right of a label that may push them
    // aside.
    QVERIFY(e.comCompression()->x() >= 80);
    QVERIFY(e.brmCompte()->x() >= 224);
    QVERIFY(e.brmCompte()->height() >= 19);
    QCOMPARE(e.brmCompte()->width(), 57);

    // Texts fit, and no control overlaps another or leaves the window.
    for (QLabel* l : client->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
    for (QCheckBox* c : client->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(c->width() >= c->sizeHint().width(), qPrintable(c->text()));
    QVERIFY(e.cmdPwd()->width() > e.cmdPwd()->fontMetrics().horizontalAdvance(e.cmdPwd()->text()));
    QVERIFY(e.comCompression()->width() >= e.comCompression()->sizeHint().width());
    // Shown on purpose: it is hidden while encryption is off, and a hidden button would not prove
    // that there is room for it.
    e.cmdPwd()->show();
    const QList<QWidget*> controls = {e.lblEtiq(0), e.brmBrowse(), e.lblEtiq(1), e.lisSelect(),
                                      e.lblEtiq(2), e.comCompression(), e.chkCrypt(), e.cmdPwd(),
                                      e.chkIncludeEmptyFolder(), e.lblEtiq(3), e.brmCompte(),
                                      e.tooBar()};
    // A label's last pixel rows hold no text (they may touch the
    // control below).
    auto drawn = [](QWidget* w) {
        // The labels give up two pixel rows at the bottom; the other controls count with their
        // full area.
        return qobject_cast<QLabel*>(w) ? w->geometry().adjusted(0, 0, 0, -2) : w->geometry();
    };
    for (QWidget* a : controls) {
        // Besides not overlapping, each control must lie wholly inside the client area at the
        // window's first size.
        QVERIFY2(client->rect().contains(a->geometry()), qPrintable(a->objectName()));
        for (QWidget* b : controls) {
            if (a != b)
                QVERIFY2(!drawn(a).intersects(drawn(b)),
                         qPrintable(a->objectName() + QStringLiteral(" / ") + b->objectName()));
        }
    }
    // The controls keep their places when the window is resized.
    const QPoint at = e.lisSelect()->pos();
    const QSize size = e.lisSelect()->size();
    const QSize larger(e.width() + 120, e.height() + 80);
    e.resize(larger);
    // Waits until the new size is in force. Comparing the list before that would prove nothing.
    QTRY_COMPARE(e.size(), larger);
    QCOMPARE(e.lisSelect()->pos(), at);
    QCOMPARE(e.lisSelect()->size(), size);
}

// ---------------------------------------------------------------------------
// The change flag

void tst_Edition::changeFlag_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("changed");

    QTest::newRow("one character typed in the destination") << "type" << true;
    QTest::newRow("a folder chosen for the destination") << "browse" << true;
    QTest::newRow("counter Page Up") << "counterUp" << true;
    QTest::newRow("counter at its maximum, Page Up") << "counterAtMax" << false;
    QTest::newRow("empty folders clicked") << "emptyFolders" << true;
    QTest::newRow("Normale chosen") << "normale" << true;
    QTest::newRow("the selected entry chosen again") << "sameLevel" << false;
    QTest::newRow("encryption checked, password cancelled") << "cryptCancel" << true;
    QTest::newRow("a row added by the add-data dialog") << "addRow" << true;
    QTest::newRow("add-data dialog cancelled") << "addCancel" << false;
    QTest::newRow("a selected row removed") << "remove" << true;
    QTest::newRow("Remove without a selected row") << "removeNone" << false;
}

void tst_Edition::changeFlag()
{
    QFETCH(QString, action);
    QFETCH(bool, changed);

    brmtest::TempTree tree;
    QVERIFY(tree.folder("src/sub"));
    QVERIFY(tree.file("src/a.txt", "a"));
    // One "X" row, "Maximale" and three backups kept: the actions below start from these values,
    // and the row counts they check include this one row.
    const QString set = writeSet(QStringLiteral("flag.ksv"),
                                 setLines(tree.path("dest"), {QStringLiteral("X") + tree.path("src/a.txt")}));
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.OpenFich(set, true);
    // Filling the controls while loading must not count as a change; otherwise the rows that
    // expect no change could not be told apart.
    QVERIFY(!e.pcChange);
    if (action == QLatin1String("counterAtMax")) {
        // SetValue() gives false for a value it takes: saveWritesTheSet() sets 5 in the same way
        // and finds 5 in the file. The flag is cleared afterwards, so that only the key press at
        // the limit is judged.
        QVERIFY(!e.brmCompte()->SetValue(9));
        e.pcChange = false;
    }

    // Actions without a dialog queue no answer, so done() holds at once. A window that opens
    // unasked is recorded in unexpected.
    ModalAnswers answers;
    if (action == QLatin1String("type")) {
        typeInDestination(e, QStringLiteral("x"));
    } else if (action == QLatin1String("browse")) {
        answers.dialog([&](QWidget* w) {
            auto* rep = w->findChild<brmRepertoire*>();
            // The folder is chosen before cmdCmd_0 confirms. The other button, cmdCmd_1, cancels,
            // as browseFolder() shows.
            QVERIFY(rep && rep->OpenAFolder(tree.path("src/sub")));
            w->findChild<QPushButton*>(QStringLiteral("cmdCmd_0"))->click();
        });
        QTest::mouseClick(e.brmBrowse()->findChild<QToolButton*>(QStringLiteral("cmdOpen")), Qt::LeftButton);
        QCOMPARE(e.brmBrowse()->Text(), tree.path("src/sub"));
    } else if (action == QLatin1String("counterUp") || action == QLatin1String("counterAtMax")) {
        auto* text = e.brmCompte()->findChild<QLineEdit*>(QStringLiteral("Text1"));
        QTest::keyClick(text, Qt::Key_PageUp);
    } else if (action == QLatin1String("emptyFolders")) {
        QTest::keyClick(e.chkIncludeEmptyFolder(), Qt::Key_Space);
        QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Checked);
    } else if (action == QLatin1String("normale") || action == QLatin1String("sameLevel")) {
        const int index = action == QLatin1String("normale") ? 1 : 0;
        e.comCompression()->setFocus();
        QTest::keyClick(e.comCompression(), index ? Qt::Key_Down : Qt::Key_Home);
        // QComboBox sends activated() even when the current entry is chosen again. For "sameLevel"
        // the Home key leaves index 0 and only this signal comes, which must not count as a
        // change.
        QMetaObject::invokeMethod(e.comCompression(), "activated", Q_ARG(int, index));
        QCOMPARE(e.comCompression()->currentIndex(), index);
    } else if (action == QLatin1String("cryptCancel")) {
        // The password dialog is cancelled and the box goes back to unchecked, yet the flag stays
        // raised.
        answers.dialog(answerPassword(QString()));
        QTest::keyClick(e.chkCrypt(), Qt::Key_Space);
    } else if (action == QLatin1String("addRow")) {
        answers.dialog(answerAddFolder(tree.path("src"), true));
        e.Add();
        QCOMPARE(e.lisSelect()->topLevelItemCount(), 2);
    } else if (action == QLatin1String("addCancel")) {
        answers.dialog([](QWidget* w) { static_cast<frmAddFiles*>(w)->cmdAnnuler()->click(); });
        e.Add();
        QCOMPARE(e.lisSelect()->topLevelItemCount(), 1);
    } else if (action == QLatin1String("remove")) {
        e.lisSelect()->topLevelItem(0)->setSelected(true);
        e.Remove();
        QCOMPARE(e.lisSelect()->topLevelItemCount(), 0);
    } else if (action == QLatin1String("removeNone")) {
        e.lisSelect()->clearSelection();
        e.Remove();
        QCOMPARE(e.lisSelect()->topLevelItemCount(), 1);
    }
    QVERIFY(answers.done());
    QVERIFY(answers.unexpected.isEmpty());
    QVERIFY(!answers.timedOut);
    QCOMPARE(e.pcChange, changed);
}

void tst_Edition::compressionReselected()
{
    // "Normale" then "Maximale" again is a change, though the level is back.
    frmEdition e;
    e.show();
    e.comCompression()->setCurrentIndex(1);
    QVERIFY(e.pcChange);
    e.pcChange = false;
    e.comCompression()->setCurrentIndex(0);
    QVERIFY(e.pcChange);
    e.pcChange = false;
    // The signal without a change of index, as when the current entry is picked again.
    QMetaObject::invokeMethod(e.comCompression(), "activated", Q_ARG(int, 0));
    QVERIFY(!e.pcChange);
}

void tst_Edition::closeAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs"); // answer of the save dialog: a name, or empty to cancel
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Cancel keeps the window") << int(QMessageBox::Cancel) << QString() << false << false;
    QTest::newRow("No closes without saving") << int(QMessageBox::No) << QString() << true << false;
    QTest::newRow("Yes asks a name, saves, closes") << int(QMessageBox::Yes) << "asked.ksv" << true << true;
    // "Yes" is no promise that the set was written. If the save dialog is cancelled the window
    // must stay, or the changes would be lost.
    QTest::newRow("Yes, save dialog cancelled: stays") << int(QMessageBox::Yes) << QString() << false << false;
}

void tst_Edition::closeAsks()
{
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, closed);
    QFETCH(bool, saved);

    auto* e = new frmEdition;
    m_editors.emplace_back(e);
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    // Without a data line the answer "Yes" would end in the refusal for a missing source, and no
    // save dialog would appear.
    e->AppendDataLine(QStringLiteral("/tmp/x.txt"), QStringLiteral("X"), 0);
    typeInDestination(*e, QStringLiteral("z"));
    QVERIFY(e->pcChange);

    ModalAnswers answers;
    answers.box(QMessageBox::StandardButton(answer));
    const QString path = saveAs.isEmpty() ? QString() : m_dir->path() + u'/' + saveAs;
    // Queued for "Yes" alone: with the other answers no save dialog opens, and an answer left over
    // would keep done() false.
    if (answer == QMessageBox::Yes)
        answers.dialog(answerFileDialog(path));
    e->close();
    QVERIFY(answers.done());
    QVERIFY(answers.unexpected.isEmpty());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].caption, QStringLiteral("Korvane"));
    QCOMPARE(answers.seen[0].text, kChanged);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Question);
    QCOMPARE(answers.seen[0].buttons.size(), 3);
    QCOMPARE(e->isVisible(), !closed);
    QCOMPARE(QFile::exists(m_dir->path() + QStringLiteral("/asked.ksv")), saved);
    if (saved) {
        // Index 2 is the destination line: the home folder the editor starts with, followed by the
        // "z" typed above.
        QCOMPARE(fileLines(path).value(2), QFile::encodeName(QDir::homePath() + QStringLiteral("z")));
        QCOMPARE(Common::CurrentSetPath, path);
    }
}

void tst_Edition::quitUnchangedAsksNothing()
{
    auto* e = new frmEdition;
    m_editors.emplace_back(e);
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    ModalAnswers answers;
    e->menuItem(QStringLiteral("mnuQuitter"), 1)->trigger();
    QVERIFY(!e->isVisible());
    // Gives a dialog that opens late from the event loop the time to appear and be recorded.
    QTest::qWait(20);
    QVERIFY(answers.unexpected.isEmpty());
}

// ---------------------------------------------------------------------------
// New and loading

void tst_Edition::newResets()
{
    brmtest::TempTree tree;
    // Each field differs from the start values: another destination, a row, level 2, seven kept, a
    // password and the empty folders. One that New() forgot would therefore show.
    const QString set = writeSet(QStringLiteral("full.ksv"),
                                 setLines(tree.path("dest"), {QStringLiteral("A") + tree.path("src/*.*")},
                                          "2", "7", QStringLiteral("1") + QString::fromLatin1(
                                              mCrypt::ScramblePassword("abc")), "1"));
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    QCOMPARE(e.windowTitle(), QStringLiteral("full.ksv"));
    QVERIFY(e.chkCrypt()->isChecked());
    QCOMPARE(e.pcPwd, QStringLiteral("abc"));
    QVERIFY(!e.pcChange);

    ModalAnswers answers; // unchanged: nothing is asked
    e.menuItem(QStringLiteral("mnuFichier"), 0)->trigger();
    QTest::qWait(20);
    QVERIFY(answers.unexpected.isEmpty());
    QCOMPARE(e.brmBrowse()->Text(), QDir::homePath());
    QCOMPARE(e.lisSelect()->topLevelItemCount(), 0);
    QCOMPARE(e.comCompression()->currentIndex(), 0);
    QVERIFY(!e.chkCrypt()->isChecked());
    QVERIFY(e.pcPwd.isEmpty());
    QVERIFY(e.cmdPwd()->isHidden());
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Unchecked);
    QCOMPARE(e.brmCompte()->Value(), 3);
    QCOMPARE(e.windowTitle(), QStringLiteral("Korvane"));
    QVERIFY(Common::CurrentSetPath.isEmpty());
    QVERIFY(!e.pcChange);

    // A changed set: New asks first, and Cancel keeps everything.
    typeInDestination(e, QStringLiteral("q"));
    // The flag is up again through the typed "q", so New() has to ask. After Cancel the text and
    // the flag must both be as before.
    answers.box(QMessageBox::Cancel);
    e.New();
    QVERIFY(answers.done());
    QCOMPARE(e.brmBrowse()->Text(), QDir::homePath() + QStringLiteral("q"));
    QVERIFY(e.pcChange);
}

void tst_Edition::openFichLoads()
{
    brmtest::TempTree tree;
    const QString file = tree.path("src/a.txt");
    const QString set = writeSet(QStringLiteral("Travail.ksv"),
                                 setLines(QStringLiteral("/sauvegardes"),
                                          {QStringLiteral("X") + file, QStringLiteral("A") + tree.path("src/*.*"),
                                           QStringLiteral("B") + tree.path("doc/*.odt"),
                                           QStringLiteral("a") + tree.path("lower"), QString()},
                                          "1", "5", "0", "1"));
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/sauvegardes"));
    QCOMPARE(e.comCompression()->currentText(), QStringLiteral("Normale"));
    QCOMPARE(e.brmCompte()->Value(), 5);
    QVERIFY(!e.chkCrypt()->isChecked());
    QVERIFY(e.cmdPwd()->isHidden());
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Checked);
    // Any first letter but X and A (an empty line too) gives a B row.
    QCOMPARE(rowTexts(e), (QStringList{QStringLiteral("X") + file, QStringLiteral("A") + tree.path("src/*.*"),
                                       QStringLiteral("B") + tree.path("doc/*.odt"),
                                       QStringLiteral("B") + tree.path("lower"), QStringLiteral("B")}));
    // "A" gives image 2 and "B" image 1. The "X" row has the icon of its file, numbered above the
    // two folder images.
    QCOMPARE(frmEdition::RowImage(e.lisSelect()->topLevelItem(1)), 2);
    QCOMPARE(frmEdition::RowImage(e.lisSelect()->topLevelItem(2)), 1);
    QVERIFY(frmEdition::RowImage(e.lisSelect()->topLevelItem(0)) > 2);
    QCOMPARE(Common::CurrentSetPath, set);
    QCOMPARE(e.windowTitle(), QStringLiteral("Travail.ksv"));
    QVERIFY(!e.pcChange);
    // Recent files count from 1, the latest first.
    QCOMPARE(mMRU::MRUPath(&e, 1), set);
    // Loading also stores the entry, under the number it has in the list, so the next start finds
    // it without a save.
    QCOMPARE(brm::GetSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1")), set);

    // Read back, the set written gives the same file.
    e.SaveSet(false);
    QCOMPARE(fileLines(set).mid(0, 8).size(), 8);
    // The data starts at index 7. The fourth line was read as "a" plus a path and returns at index
    // 10 as "B" plus that path; the empty fifth line returns at 11 as a lone "B".
    QCOMPARE(fileLines(set).value(7), QFile::encodeName(QStringLiteral("X") + file));
    QCOMPARE(fileLines(set).value(10), QByteArray("B") + QFile::encodeName(tree.path("lower")));
    QCOMPARE(fileLines(set).value(11), QByteArray("B"));
}

void tst_Edition::openFichFails_data()
{
    QTest::addColumn<QStringList>("lines"); // empty: no file at all
    QTest::addColumn<bool>("errMsg");
    QTest::addColumn<QString>("destination"); // what stays applied
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("keep");

    const QString home = QDir::homePath();
    const QStringList base = {kHeader, "2.0.0", "/d"};
    // Each broken file is opened once with and once without error messages. What stays applied
    // must be the same, since errMsg governs the box alone.
    for (bool errMsg : {true, false}) {
        const char* tag = errMsg ? "reported" : "silent";
        // The lines are applied in order up to the faulty one. 12 lies outside 1 to 9, so
        // destination "/d" and level 2 stay while the counter keeps its 3.
        QTest::addRow("keep count 12, %s", tag) << base + QStringList{"2", "12", "0", "0", "X/f"} << errMsg
                                                << "/d" << 2 << 3;
        QTest::addRow("keep count empty, %s", tag) << base + QStringList{"2", "", "0", "0", "X/f"} << errMsg
                                                   << "/d" << 2 << 3;
        QTest::addRow("compression 4, %s", tag) << base + QStringList{"4", "5", "0", "0"} << errMsg << "/d"
                                                << 0 << 3;
        // The last of the fixed lines is at fault here, so the level 1 and the count 5 before it
        // are applied.
        QTest::addRow("empty folders 3, %s", tag) << base + QStringList{"1", "5", "0", "3", "X/f"} << errMsg
                                                  << "/d" << 1 << 5;
        QTest::addRow("ends after line 5, %s", tag) << base + QStringList{"1", "6"} << errMsg << "/d" << 1 << 6;
        QTest::addRow("no file, %s", tag) << QStringList() << errMsg << home << 0 << 3;
        // A list with one empty string stands for a file of zero bytes, whereas an empty list
        // means that no file is created.
        QTest::addRow("empty file, %s", tag) << QStringList{QString()} << errMsg << home << 0 << 3;
    }
}

void tst_Edition::openFichFails()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, errMsg);
    QFETCH(QString, destination);
    QFETCH(int, compression);
    QFETCH(int, keep);

    // An earlier set is loaded: the failure must leave its name and the
    // recent files alone.
    const QString good = writeSet(QStringLiteral("good.ksv"), setLines(QStringLiteral("/g"), {"X/g"}));
    QString bad = m_dir->path() + QStringLiteral("/bad.ksv");
    // Tested first, because this list is not empty: the branch below would write it as a line of
    // text instead of leaving the file at zero bytes.
    if (lines == QStringList{QString()}) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (!lines.isEmpty()) {
        bad = writeSet(QStringLiteral("bad.ksv"), lines);
    }
    frmEdition e;
    e.show();
    e.OpenFich(good, true);
    QCOMPARE(e.windowTitle(), QStringLiteral("good.ksv"));
    // "/g" is replaced by the home folder so that a load which stops before the destination line
    // can be told from one that got past it. The flag is cleared since this counts as a change.
    e.brmBrowse()->SetText(QDir::homePath());
    e.pcChange = false;

    ModalAnswers answers;
    if (errMsg)
        answers.box(QMessageBox::Ok);
    e.OpenFich(bad, errMsg);
    QVERIFY(answers.done());
    QTest::qWait(10);
    QVERIFY(answers.unexpected.isEmpty());
    if (errMsg) {
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].text, cannotOpen(bad));
        QCOMPARE(answers.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answers.seen[0].caption, QStringLiteral("Korvane"));
    }
    QCOMPARE(e.brmBrowse()->Text(), destination);
    QCOMPARE(e.comCompression()->currentIndex(), compression);
    QCOMPARE(e.brmCompte()->Value(), keep);
    // What was applied counts as a change; the set keeps its name.
    QCOMPARE(e.pcChange, destination != QDir::homePath());
    QCOMPARE(Common::CurrentSetPath, good);
    QCOMPARE(e.windowTitle(), QStringLiteral("good.ksv"));
    QCOMPARE(mMRU::MRUPath(&e, 1), good);
    QVERIFY(mMRU::MRUPath(&e, 2).isEmpty());
    // The rows are still those of the earlier set, also when the broken file had a data line
    // "X/f".
    QCOMPARE(rowTexts(e), QStringList{"X/g"});
}

void tst_Edition::headerErrorAlwaysShown()
{
    const QString bad = writeSet(QStringLiteral("entete.ksv"),
                                 {QStringLiteral("Set de sauvegarde korvane"), "2.0.0", "/d", "0", "3", "0", "0", "X/f"});
    // Stored before the editor is built, because an editor reads its recent files from the
    // settings.
    QVERIFY(brm::SaveSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1"), bad));

    // The silent reopening at start still shows the header message.
    frmEdition e;
    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    StartRequest recent;
    recent.mode = StartRequest::Mode::EditRecent;
    // A missing recent file would pass in silence here, as startRequests() shows; a wrong first
    // line does not.
    e.Start(recent);
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].text, kHeaderError);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Critical);
    QVERIFY(e.isVisible());
    QCOMPARE(e.brmBrowse()->Text(), QDir::homePath());
    QCOMPARE(e.windowTitle(), QStringLiteral("Korvane"));
    QVERIFY(!e.pcChange);
    QVERIFY(Common::CurrentSetPath.isEmpty());
    // The entry stays in the list.
    QCOMPARE(mMRU::MRUPath(&e, 1), bad);
}

void tst_Edition::versionConflict()
{
    // Version 1.0.0 has no line for empty folders: the password line "0" is followed directly by
    // the data. "X/premier" must therefore come out as the first row and not be taken for that
    // setting.
    const QString old = writeSet(QStringLiteral("ancien.ksv"),
                                 {kHeader, "1.0.0", "/d", "0", "4", "0", "X/premier", "A/second/*.*"});
    frmEdition e;
    e.show();
    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    e.OpenFich(old, true);
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Information);
    QCOMPARE(answers.seen[0].text.split(u'\n'),
             (QStringList{"Conflit de VERSION.", "Version attendue: 2.0.0", "Version constatée: 1.0.0",
                          "Le chargement va se poursuivre, mais des erreurs sont possibles.", "",
                          "Enregistrer le fichier dans le nouveau format."}));
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Unchecked);
    QCOMPARE(rowTexts(e), (QStringList{"X/premier", "A/second/*.*"}));
    QCOMPARE(e.brmCompte()->Value(), 4);
    // Going on after the warning does not count as a change, although the box advises saving in
    // the new format.
    QVERIFY(!e.pcChange);
    QCOMPARE(Common::CurrentSetPath, old);

    // The public test of the editor: the same box, false.
    answers.box(QMessageBox::Ok);
    // The box comes up inside the call and the answer is false. For "2.0.0" below nothing is
    // queued, so a box there would be recorded as unexpected.
    QVERIFY(!e.TestVersion(QStringLiteral("3.1.4")));
    QVERIFY(answers.done());
    QVERIFY(e.TestVersion(QStringLiteral("2.0.0")));
    QTest::qWait(10);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::noCompressionLevel()
{
    // "-1" means that no level is selected. It is accepted, unlike the 4 of openFichFails().
    const QString set = writeSet(QStringLiteral("sans-niveau.ksv"), setLines("/d", {"X/f"}, "-1"));
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    QCOMPARE(e.comCompression()->currentIndex(), -1);
    QVERIFY(!e.pcChange);
    // Saving writes the missing level back as "-1" instead of turning it into one of the four.
    QVERIFY(e.SaveSet(false));
    QCOMPARE(fileLines(set).value(3), QByteArray("-1"));
    // A level chosen after such a file is a change to save.
    QMetaObject::invokeMethod(e.comCompression(), "activated", Q_ARG(int, -1));
    QVERIFY(!e.pcChange);
    // Going from index -1 to 1 is a real change of the selection; activated() with -1 just before
    // was none.
    e.comCompression()->setCurrentIndex(1);
    QVERIFY(e.pcChange);
    QVERIFY(e.SaveSet(false));
    QCOMPARE(fileLines(set).value(3), QByteArray("1"));
}

void tst_Edition::undeterminedEmptyFolders()
{
    const QString set = writeSet(QStringLiteral("gris.ksv"), setLines("/d", {"X/f"}, "0", "3", "0", "2"));
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::PartiallyChecked);
    QVERIFY(!e.pcChange);
    // The third state exists for the file only. A run gets 1 for it, just as for a checked box,
    // while saving keeps the "2".
    QCOMPARE(e.SetShown().IncludeEmptyFolders, 1);
    QVERIFY(e.SaveSet(false));
    QCOMPARE(fileLines(set).value(6), QByteArray("2"));
    // The user's clicks only check and uncheck.
    QTest::keyClick(e.chkIncludeEmptyFolder(), Qt::Key_Space);
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Checked);
    QTest::keyClick(e.chkIncludeEmptyFolder(), Qt::Key_Space);
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Unchecked);
    QTest::keyClick(e.chkIncludeEmptyFolder(), Qt::Key_Space);
    // Two clicks further the box is checked again: the grey state is not part of the user's cycle
    // and can come from a loaded file only.
    QCOMPARE(e.chkIncludeEmptyFolder()->checkState(), Qt::Checked);
    QVERIFY(e.pcChange);
    QCOMPARE(e.SetShown().IncludeEmptyFolders, 1);
}

void tst_Edition::fileIconsShared()
{
    const QString set = writeSet(QStringLiteral("icones.ksv"),
                                 setLines("/d", {"X/un/lettre.txt", "X/deux/notes.txt", "X/trois/LISEZMOI",
                                                 "X/quatre/photo.png", "A/cinq/*.*"}));
    frmEdition e;
    e.OpenFich(set, true);
    auto image = [&](int row) { return frmEdition::RowImage(e.lisSelect()->topLevelItem(row)); };
    // Icons are kept by extension, so the two ".txt" files share an image although their folders
    // differ. A name without an extension has its own image under the path as key.
    QVERIFY(image(0) > 2);
    QCOMPARE(image(1), image(0));
    QCOMPARE(e.imaSelect().Key(image(0)), QStringLiteral(".txt"));
    QVERIFY(image(2) > 2 && image(2) != image(0));
    QCOMPARE(e.imaSelect().Key(image(2)), QStringLiteral("/trois/LISEZMOI"));
    QVERIFY(image(3) > 2 && image(3) != image(0) && image(3) != image(2));
    QCOMPARE(image(4), 2);
    // Two folder images, one for ".txt", one for LISEZMOI and one for the ".png" file. The "A" row
    // uses a folder image and adds none.
    QCOMPARE(e.imaSelect().Count(), 5);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!e.lisSelect()->topLevelItem(i)->icon(0).isNull());
}

void tst_Edition::openFichEncryptedOpensNoDialog()
{
    const QByteArray scrambled = mCrypt::ScramblePassword("motdepasse");
    const QString set = writeSet(QStringLiteral("crypte.ksv"),
                                 setLines("/d", {"X/f"}, "0", "3", QStringLiteral("1") + brm::FromWindows1252(scrambled)));
    const QString plain = writeSet(QStringLiteral("clair.ksv"), setLines("/d", {"X/f"}));
    const QString emptyPwd = writeSet(QStringLiteral("vide.ksv"), setLines("/d", {"X/f"}, "0", "3", ""));
    frmEdition e;
    e.show();
    ModalAnswers answers; // no password dialog may open while loading
    // A user who checks this box gets the password dialog. Loading checks it too, but has the
    // password already and must not ask.
    e.OpenFich(set, true);
    QVERIFY(e.chkCrypt()->isChecked());
    QVERIFY(e.cmdPwd()->isVisible());
    QCOMPARE(e.pcPwd, QStringLiteral("motdepasse"));
    QVERIFY(!e.pcChange);
    // Loaded over the encrypted set, so the password and the button of the set before must both
    // go.
    e.OpenFich(plain, true);
    QVERIFY(!e.chkCrypt()->isChecked());
    QVERIFY(e.cmdPwd()->isHidden());
    QVERIFY(e.pcPwd.isEmpty());
    QVERIFY(!e.pcChange);
    // An empty line 6 means encryption with an empty password.
    e.OpenFich(emptyPwd, true);
    QVERIFY(e.chkCrypt()->isChecked());
    QVERIFY(e.pcPwd.isEmpty());
    QVERIFY(e.SetShown().Encrypt);
    QTest::qWait(20);
    QVERIFY(answers.unexpected.isEmpty());
}

// ---------------------------------------------------------------------------
// Saving

void tst_Edition::saveWritesTheSet()
{
    // Destination, "Normale", five kept, no encryption, empty folders, an X
    // file and an A folder: nine lines exactly.
    frmEdition e;
    e.show();
    e.brmBrowse()->SetText(QStringLiteral("/sauvegardes"));
    e.comCompression()->setCurrentIndex(1);
    QVERIFY(!e.brmCompte()->SetValue(5));
    e.chkIncludeEmptyFolder()->setCheckState(Qt::Checked);
    e.AppendDataLine(QStringLiteral("/docs/lettre.odt"), QStringLiteral("X"), 0);
    e.AppendDataLine(QStringLiteral("/photos/*.*"), QStringLiteral("A"), 2);
    const QString path = m_dir->path() + QStringLiteral("/Neuf.ksv");
    ModalAnswers answers;
    // SaveSet(false) uses the name the set has. This one has none yet, so the dialog opens all the
    // same.
    answers.dialog(answerFileDialog(path));
    QVERIFY(e.SaveSet(false));
    QVERIFY(answers.done());
    // Compared byte by byte: CR LF after each line, the last one included, level "1" for
    // "Normale", "5" kept, "0" for no encryption and "1" for the empty folders.
    QCOMPARE(fileBytes(path), QByteArray("Set de sauvegarde Korvane\r\n2.0.0\r\n/sauvegardes\r\n1\r\n5\r\n0\r\n1\r\n"
                                         "X/docs/lettre.odt\r\nA/photos/*.*\r\n"));
    QCOMPARE(Common::CurrentSetPath, path);
    QCOMPARE(e.windowTitle(), QStringLiteral("Neuf.ksv"));
    QVERIFY(!e.pcChange);
    QCOMPARE(mMRU::MRUPath(&e, 1), path);
    QVERIFY(mMRU::MRUItem(&e, 0)->isVisible());
    QCOMPARE(brm::GetSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1")), path);
    QVERIFY(brm::GetSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("2")).isEmpty());

    // Saved again: no dialog, the same file.
    typeInDestination(e, QStringLiteral("2"));
    // The set has a name now, so no dialog answer is queued, and one that opened would be recorded
    // as unexpected.
    QVERIFY(e.SaveSet(false));
    QCOMPARE(fileLines(path).value(2), QByteArray("/sauvegardes2"));
    QTest::qWait(10);
    QVERIFY(answers.unexpected.isEmpty());

    // Read back into a fresh editor: the same values, unchanged.
    frmEdition back;
    back.OpenFich(path, true);
    // Comparing the two sets covers the fields at once; the flag check below makes sure that
    // reading alone leaves the new editor unchanged.
    QCOMPARE(back.SetToSave(), e.SetToSave());
    QVERIFY(!back.pcChange);
}

void tst_Edition::saveRefusals()
{
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    // Destination and source are both missing now, and the message names the destination: that is
    // the check made first.
    e.brmBrowse()->SetText(QString());
    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    QVERIFY(!e.SaveSet(true));
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kNoDestination);
    QCOMPARE(answers.seen.last().icon, QMessageBox::Critical);
    // The focus may be on the control itself or on the text box inside it; both put the user where
    // the destination is typed.
    QVERIFY(e.focusWidget() == e.brmBrowse() || e.brmBrowse()->isAncestorOf(e.focusWidget()));

    e.brmBrowse()->SetText(QStringLiteral("/d"));
    answers.box(QMessageBox::Ok);
    QVERIFY(!e.SaveSet(false));
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kNoSource);
    QCOMPARE(answers.seen.last().buttons.size(), 1);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::saveDialog()
{
    frmEdition e;
    e.show();
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    // A name typed without extension is written under that exact name.
    const QString path = m_dir->path() + QStringLiteral("/sans-extension");
    FileDialogSeen seen;
    ModalAnswers answers;
    answers.dialog(answerFileDialog(path, &seen));
    QVERIFY(e.SaveSet(true));
    QVERIFY(answers.done());
    QCOMPARE(seen.title, QStringLiteral("Enregistrer un set de sauvegarde"));
    QCOMPARE(seen.filters, (QStringList{"Korvane (*.ksv)", "Tous (*)"}));
    QCOMPARE(seen.selectedFilter, QStringLiteral("Korvane (*.ksv)"));
    QVERIFY(seen.widgets);
    QVERIFY(seen.confirmsOverwrite);
    QVERIFY(seen.defaultSuffix.isEmpty());
    QCOMPARE(seen.mode, QFileDialog::AcceptSave);
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(path + QStringLiteral(".ksv")));
    QCOMPARE(e.windowTitle(), QStringLiteral("sans-extension"));

    // Save as always asks, even with a name; an existing file is confirmed.
    const QString other = m_dir->path() + QStringLiteral("/autre.ksv");
    QVERIFY(QFile(other).open(QIODevice::WriteOnly));
    // Two answers in this order: the file dialog first, then the question about replacing, which
    // comes up while that dialog is being accepted.
    answers.dialog(answerFileDialog(other));
    answers.box(QMessageBox::Yes); // replace the existing file
    QVERIFY(e.SaveSet(true));
    QVERIFY(answers.done());
    QCOMPARE(Common::CurrentSetPath, other);
    QCOMPARE(fileLines(other).value(0), QByteArray("Set de sauvegarde Korvane"));
    // The latest name is entry 1 and the one saved before moves to 2.
    QCOMPARE(mMRU::MRUPath(&e, 1), other);
    QCOMPARE(mMRU::MRUPath(&e, 2), path);
}

void tst_Edition::saveDialogCancelled()
{
    frmEdition e;
    e.show();
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    e.MarkChanged();
    ModalAnswers answers;
    answers.dialog(answerFileDialog(QString()));
    // A cancelled dialog counts as not saved, but no message follows it. The flag stays up so that
    // the user is still asked on closing.
    QVERIFY(!e.SaveSet(false));
    QVERIFY(answers.done());
    QTest::qWait(20);
    QVERIFY(answers.seen.isEmpty());
    QVERIFY(answers.unexpected.isEmpty());
    QVERIFY(e.pcChange);
    QVERIFY(Common::CurrentSetPath.isEmpty());
}

void tst_Edition::saveFails()
{
    const QString set = writeSet(QStringLiteral("garde.ksv"), setLines("/d", {"X/f"}));
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    typeInDestination(e, QStringLiteral("x"));
    ModalAnswers answers;

    // The current file has become a folder: the write fails, nothing changes.
    QVERIFY(QFile::remove(set));
    // A folder of the same name makes the write fail for any user. Removing permissions would not
    // do so for root.
    QVERIFY(QDir().mkpath(set));
    answers.box(QMessageBox::Ok);
    QVERIFY(!e.SaveSet(false));
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kSaveError);
    QCOMPARE(answers.seen.last().icon, QMessageBox::Critical);
    QCOMPARE(Common::CurrentSetPath, set);
    QCOMPARE(e.windowTitle(), QStringLiteral("garde.ksv"));
    // Still raised after the failure, so that the unsaved text is not lost without a question on
    // closing.
    QVERIFY(e.pcChange);
}

void tst_Edition::saveUnstorablePath()
{
    // A line break in a path cannot be written: refused with the reason.
    const QString set = m_dir->path() + QStringLiteral("/coupure.ksv");
    frmEdition e;
    e.show();
    e.AppendDataLine(QStringLiteral("/a\nb"), QStringLiteral("X"), 0);
    ModalAnswers answers;
    // The name is asked for first and the refusal comes after it, hence a dialog answer followed
    // by a box.
    answers.dialog(answerFileDialog(set));
    answers.box(QMessageBox::Ok);
    QVERIFY(!e.SaveSet(true));
    QVERIFY(answers.done());
    // The usual error text, a line break and then a reason; its wording is left open and only a
    // minimum length is required.
    QVERIFY(answers.seen.last().text.startsWith(kSaveError + u'\n'));
    QVERIFY(answers.seen.last().text.size() > kSaveError.size() + 5);
    QVERIFY(!QFile::exists(set));
    QVERIFY(Common::CurrentSetPath.isEmpty());
}

// ---------------------------------------------------------------------------
// Encryption

void tst_Edition::encryptionConfirmed()
{
    frmEdition e;
    e.show();
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    ModalAnswers answers;
    answers.dialog(answerPassword(QStringLiteral("secret")));
    // Checked with the keyboard, as a user does, since this is what opens the password dialog. The
    // answer is queued before, because the key press returns only after the dialog is closed.
    QTest::keyClick(e.chkCrypt(), Qt::Key_Space);
    QVERIFY(answers.done());
    QVERIFY(e.chkCrypt()->isChecked());
    QCOMPARE(e.pcPwd, QStringLiteral("secret"));
    QVERIFY(e.cmdPwd()->isVisible());
    QVERIFY(e.pcChange);

    const QString path = m_dir->path() + QStringLiteral("/crypte.ksv");
    answers.dialog(answerFileDialog(path));
    QVERIFY(e.SaveSet(false));
    QVERIFY(answers.done());
    // Index 5 is the password line: "1" for encryption, then the scrambled password in the same
    // line.
    QCOMPARE(fileLines(path).value(5), QByteArray("1") + mCrypt::ScramblePassword("secret"));

    // Unchecking empties the password and hides the button.
    e.pcChange = false;
    // No answer is queued for this key press: unchecking must not open the password dialog.
    QTest::keyClick(e.chkCrypt(), Qt::Key_Space);
    QVERIFY(!e.chkCrypt()->isChecked());
    QVERIFY(e.pcPwd.isEmpty());
    QVERIFY(e.cmdPwd()->isHidden());
    QVERIFY(e.pcChange);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::encryptionCancelled()
{
    frmEdition e;
    e.show();
    ModalAnswers answers;
    answers.dialog(answerPassword(QString()));
    QTest::keyClick(e.chkCrypt(), Qt::Key_Space);
    QVERIFY(answers.done());
    // The box may not stay checked without a password that was confirmed, so cancelling unchecks
    // it again.
    QVERIFY(!e.chkCrypt()->isChecked());
    QVERIFY(e.pcPwd.isEmpty());
    QVERIFY(e.cmdPwd()->isHidden());
    QVERIFY(e.pcChange);
    QVERIFY(!e.SetShown().Encrypt);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::changePassword()
{
    const QString set = writeSet(QStringLiteral("mdp.ksv"),
                                 setLines("/d", {"X/f"}, "0", "3", QStringLiteral("1") + brm::FromWindows1252(mCrypt::ScramblePassword("ancien"))));
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    ModalAnswers answers;
    // Cancelling the change keeps the old password and leaves the box checked, unlike cancelling
    // when encryption is first switched on.
    answers.dialog(answerPassword(QString()));
    QTest::mouseClick(e.cmdPwd(), Qt::LeftButton);
    QVERIFY(answers.done());
    QCOMPARE(e.pcPwd, QStringLiteral("ancien"));
    QVERIFY(!e.pcChange);
    QVERIFY(e.chkCrypt()->isChecked());

    answers.dialog(answerPassword(QStringLiteral("nouveau")));
    QTest::mouseClick(e.cmdPwd(), Qt::LeftButton);
    QVERIFY(answers.done());
    QCOMPARE(e.pcPwd, QStringLiteral("nouveau"));
    QVERIFY(e.pcChange);
    QVERIFY(e.SaveSet(false));
    QCOMPARE(fileLines(set).value(5), QByteArray("1") + mCrypt::ScramblePassword("nouveau"));
    QVERIFY(answers.unexpected.isEmpty());
}

// ---------------------------------------------------------------------------
// Data lines

void tst_Edition::addAndRemove()
{
    brmtest::TempTree tree;
    // Created out of order: b, a, c. The rows must follow the order of the file list, a, b, c, and
    // not the order of creation.
    QVERIFY(tree.file("src/b.txt", "b"));
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.file("src/c.odt", "c"));
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));

    // Files mode: the rows selected in the file list, in the order shown.
    ModalAnswers answers;
    answers.dialog([&](QWidget* w) {
        auto* dlg = static_cast<frmAddFiles*>(w);
        QVERIFY(dlg->brmRep()->OpenAFolder(tree.path("src")));
        brmFichier* list = dlg->brmFich();
        for (int row = 0; row < 3; ++row)
            list->SetItemSelected(row, true);
        dlg->cmdOK()->click();
    });
    e.Add();
    QVERIFY(answers.done());
    // Folder mode, subfolders excluded then included.
    answers.dialog(answerAddFolder(tree.path("src"), false));
    // The same folder is added twice, and both rows stay: their letters differ, "B" and then "A",
    // while the path with the mask "*.*" is the same.
    e.Add();
    answers.dialog(answerAddFolder(tree.path("src"), true));
    e.Add();
    QVERIFY(answers.done());
    QVERIFY(answers.unexpected.isEmpty());
    QCOMPARE(rowTexts(e), (QStringList{QStringLiteral("X") + tree.path("src/a.txt"),
                                       QStringLiteral("X") + tree.path("src/b.txt"),
                                       QStringLiteral("X") + tree.path("src/c.odt"),
                                       QStringLiteral("B") + tree.path("src/*.*"),
                                       QStringLiteral("A") + tree.path("src/*.*")}));
    auto image = [&](int row) { return frmEdition::RowImage(e.lisSelect()->topLevelItem(row)); };
    QCOMPARE(image(0), image(1));
    QVERIFY(image(0) > 2 && image(2) > 2 && image(2) != image(0));
    // Here the folder images meet their letters: "B" has 1 and "A" has 2.
    QCOMPARE(image(3), 1);
    QCOMPARE(image(4), 2);
    QVERIFY(e.pcChange);

    // The set handed to a run: an "A" row by its image 2.
    const BackupSet shown = e.SetShown();
    // Five lines, one for each row and in the same order; the letter and the path are separate
    // fields here.
    QCOMPARE(shown.Lines.size(), 5);
    QCOMPARE(shown.Lines[4], (DataLine{"A", tree.path("src/*.*")}));
    QCOMPARE(shown.Lines[3], (DataLine{"B", tree.path("src/*.*")}));

    // Several selected rows all go, the others keep their order.
    e.pcChange = false;
    // Rows 1, 3 and 4 are not all neighbours. Each removal shifts the rows behind it, and still
    // exactly rows 0 and 2 must remain.
    e.lisSelect()->topLevelItem(1)->setSelected(true);
    e.lisSelect()->topLevelItem(3)->setSelected(true);
    e.lisSelect()->topLevelItem(4)->setSelected(true);
    QTest::mouseClick(e.tooBar()->widgetForAction(e.tooBarButton(5)), Qt::LeftButton);
    QCOMPARE(rowTexts(e), (QStringList{QStringLiteral("X") + tree.path("src/a.txt"),
                                       QStringLiteral("X") + tree.path("src/c.odt")}));
    QVERIFY(e.pcChange);
}

void tst_Edition::keysInList()
{
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    for (const char* p : {"/un", "/deux", "/trois"})
        e.AppendDataLine(QString::fromLatin1(p), QStringLiteral("X"), 0);
    // Cleared so that the flag checked below depends on the keys alone.
    e.pcChange = false;
    e.lisSelect()->setFocus();

    // Insert opens the add-data dialog.
    ModalAnswers answers;
    bool opened = false;
    answers.dialog([&](QWidget* w) {
        opened = qobject_cast<frmAddFiles*>(w) != nullptr;
        static_cast<frmAddFiles*>(w)->cmdAnnuler()->click();
    });
    QTest::keyClick(e.lisSelect(), Qt::Key_Insert);
    QVERIFY(answers.done());
    QVERIFY(opened);
    QVERIFY(!e.pcChange);

    // Delete removes the selected rows; other keys change nothing.
    e.lisSelect()->setCurrentItem(e.lisSelect()->topLevelItem(0));
    // The first row is current and selected; Shift with Down extends the selection to the second,
    // which leaves "/trois" out.
    QTest::keyClick(e.lisSelect(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(e.lisSelect()->selectedItems().size(), 2);
    // Backspace is not Delete: with two rows selected it must leave all three in place.
    QTest::keyClick(e.lisSelect(), Qt::Key_Backspace);
    QTest::keyClick(e.lisSelect(), Qt::Key_A);
    QCOMPARE(e.lisSelect()->topLevelItemCount(), 3);
    QVERIFY(!e.pcChange);
    QTest::keyClick(e.lisSelect(), Qt::Key_Delete);
    QCOMPARE(rowTexts(e), QStringList{"X/trois"});
    QVERIFY(e.pcChange);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::browseFolder()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder("archives"));
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.brmBrowse()->SetText(tree.path("archives"));
    // Setting the text by program raises the flag too, so it is cleared before the dialog is
    // tried.
    e.pcChange = false;
    QString caption;
    QString openedOn;
    ModalAnswers answers;
    answers.dialog([&](QWidget* w) {
        caption = w->windowTitle();
        // Read while the dialog is open: it must start on the folder shown in the box and not on a
        // fixed one.
        openedOn = w->findChild<brmRepertoire*>()->Path();
        w->findChild<QPushButton*>(QStringLiteral("cmdCmd_1"))->click(); // "&Annuler"
    });
    auto* text = e.brmBrowse()->findChild<QLineEdit*>(QStringLiteral("Text1"));
    // Alt with Down opens the folder dialog from the keyboard; changeFlag() opens it with the
    // button.
    QTest::keyClick(text, Qt::Key_Down, Qt::AltModifier);
    QVERIFY(answers.done());
    QCOMPARE(caption, QStringLiteral("Choisir un répertoire"));
    QCOMPARE(openedOn, tree.path("archives"));
    QCOMPARE(e.brmBrowse()->Text(), tree.path("archives"));
    QVERIFY(!e.pcChange);
    QVERIFY(answers.unexpected.isEmpty());
}

// ---------------------------------------------------------------------------
// Open, recent files, start

void tst_Edition::openCommand()
{
    const QString set = writeSet(QStringLiteral("ouvert.ksv"), setLines("/o", {"X/f"}));
    frmEdition e;
    e.show();
    FileDialogSeen seen;
    ModalAnswers answers;
    answers.dialog(answerFileDialog(set, &seen));
    e.menuItem(QStringLiteral("mnuFichier"), 1)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(seen.title, QStringLiteral("Ouvrir un set de sauvegarde"));
    QCOMPARE(seen.filters, (QStringList{"Korvane (*.ksv)", "Tous (*)"}));
    QCOMPARE(seen.selectedFilter, QStringLiteral("Korvane (*.ksv)"));
    QCOMPARE(seen.mode, QFileDialog::AcceptOpen);
    QVERIFY(seen.widgets);
    QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/o"));
    QCOMPARE(Common::CurrentSetPath, set);

    // Cancelled: nothing changes, nothing is said.
    e.brmBrowse()->SetText(QStringLiteral("/autre"));
    // The text set above has raised the flag, so the save question comes before the file dialog.
    // Answered with "No", it lets the dialog open, which is then cancelled.
    answers.box(QMessageBox::No);
    answers.dialog(answerFileDialog(QString()));
    e.Open();
    QVERIFY(answers.done());
    // Message boxes are recorded in seen, dialogs are not: the one entry is the save question.
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/autre"));
    QCOMPARE(Common::CurrentSetPath, set);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::openRecent()
{
    QStringList sets;
    for (const char* name : {"A.ksv", "B.ksv", "C.ksv", "D.ksv"})
        sets << writeSet(QString::fromLatin1(name), setLines(QStringLiteral("/") + QLatin1String(name), {"X/f"}));
    frmEdition e;
    e.show();
    // Opened from D to A. The latest goes to the front, so the list reads A, B, C, D and C is
    // entry 3.
    for (int i = 3; i >= 0; --i)
        e.OpenFich(sets[i], true);
    QCOMPARE(mMRU::MRUItem(&e, 3)->text(), QStringLiteral("&3. C.ksv"));

    // Opening C (entry 3) from the menu: C, A, B, D.
    mMRU::MRUItem(&e, 3)->trigger();
    QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/C.ksv"));
    // Indexes into sets for the entries 1 to 4: C moves to the front and the others keep their
    // order, which gives C, A, B, D.
    const int order[4] = {2, 0, 1, 3};
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(mMRU::MRUPath(&e, n), sets[order[n - 1]]);
    QCOMPARE(mMRU::MRUItem(&e, 1)->text(), QStringLiteral("&1. C.ksv"));

    // A changed set asks first; Cancel opens nothing.
    typeInDestination(e, QStringLiteral("!"));
    ModalAnswers answers;
    answers.box(QMessageBox::Cancel);
    mMRU::MRUItem(&e, 2)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/C.ksv!"));

    // An entry whose file is gone: reported, the list unchanged.
    QVERIFY(QFile::remove(sets[3]));
    // The "!" is still unsaved, so the save question comes first; the second box reports the
    // missing file.
    answers.box(QMessageBox::No);
    answers.box(QMessageBox::Ok);
    mMRU::MRUItem(&e, 4)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, cannotOpen(sets[3]));
    // A missing file is neither removed from the list nor moved to the front by the failed
    // attempt.
    QCOMPARE(mMRU::MRUPath(&e, 4), sets[3]);
    QCOMPARE(mMRU::MRUPath(&e, 1), sets[2]);
    QVERIFY(answers.unexpected.isEmpty());

    // A new editor reads the list back from the settings.
    frmEdition again;
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(mMRU::MRUPath(&again, n), mMRU::MRUPath(&e, n));
    QVERIFY(mMRU::MRUItem(&again, 0)->isVisible());
}

void tst_Edition::startRequests()
{
    const QString set = writeSet(QStringLiteral("demarrage.ksv"), setLines("/s", {"X/f"}));
    const QString gone = m_dir->path() + QStringLiteral("/disparu.ksv");

    {   // "/e PATH": that set, the recent files not consulted.
        // The recent entry names a file that does not exist. If the start used it, the set named
        // by "/e" would not be the one shown.
        QVERIFY(brm::SaveSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1"), gone));
        frmEdition e;
        const StartRequest request = ParseCommandLine({QStringLiteral("/e"), set});
        QCOMPARE(request.mode, StartRequest::Mode::EditFile);
        e.Start(request);
        QVERIFY(e.isVisible());
        QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/s"));
        QCOMPARE(e.windowTitle(), QStringLiteral("demarrage.ksv"));
        e.pcChange = false;
    }
    {   // "/e" alone: the empty path cannot be opened, and that is said.
        // The path of the block before is still set for the whole process, and a new editor must
        // start without it.
        Common::CurrentSetPath.clear();
        frmEdition e;
        ModalAnswers answers;
        answers.box(QMessageBox::Ok);
        e.Start(ParseCommandLine({QStringLiteral("/e")}));
        QVERIFY(answers.done());
        QCOMPARE(answers.seen[0].text, QStringLiteral("Impossible d'ouvrir ."));
        QCOMPARE(e.windowTitle(), QStringLiteral("Korvane"));
    }
    {   // The most recent set is gone: silence, the empty set.
        Common::CurrentSetPath.clear();
        QVERIFY(brm::SaveSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1"), gone));
        frmEdition e;
        ModalAnswers answers;
        // A request left at its defaults reopens the most recent set, as the block after this one
        // shows with an existing file.
        StartRequest recent;
        e.Start(recent);
        QTest::qWait(20);
        QVERIFY(answers.unexpected.isEmpty());
        QCOMPARE(e.brmBrowse()->Text(), QDir::homePath());
        QVERIFY(!e.pcChange);
        // The entry survives the silent failure, so a set on a drive that is absent for a while is
        // offered again.
        QCOMPARE(mMRU::MRUPath(&e, 1), gone);
    }
    {   // The most recent set exists: reopened.
        Common::CurrentSetPath.clear();
        QVERIFY(brm::SaveSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1"), set));
        frmEdition e;
        e.Start(StartRequest{});
        QCOMPARE(e.brmBrowse()->Text(), QStringLiteral("/s"));
        QCOMPARE(Common::CurrentSetPath, set);
    }
    {   // No recent set: the empty set, nothing asked.
        Common::CurrentSetPath.clear();
        QVERIFY(brm::DeleteSetting(QStringLiteral("Brumo App Korvane"), QStringLiteral("MRU"), QStringLiteral("1")));
        frmEdition e;
        e.Start(StartRequest{});
        QCOMPARE(e.brmBrowse()->Text(), QDir::homePath());
        QCOMPARE(e.comCompression()->currentText(), QStringLiteral("Maximale"));
        QCOMPARE(e.brmCompte()->Value(), 3);
        QVERIFY(!mMRU::MRUItem(&e, 0)->isVisible());
    }
}

// ---------------------------------------------------------------------------
// Execute

void tst_Edition::executeRefusals()
{
    int runs = 0;
    frmEdition::SetRunHandler([&](QWidget*, const BackupSet&, const QString&) { ++runs; });
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    // Emptying the text raises the flag, so Execute() asks about saving first. "No" goes on with
    // the set shown and the refusal follows, hence two answers.
    e.brmBrowse()->SetText(QString());
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    ModalAnswers answers;
    answers.box(QMessageBox::No);
    answers.box(QMessageBox::Ok);
    e.Execute();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kNoDestination);
    QVERIFY(e.focusWidget() == e.brmBrowse() || e.brmBrowse()->isAncestorOf(e.focusWidget()));

    e.brmBrowse()->SetText(QStringLiteral("/d"));
    e.lisSelect()->clear();
    answers.box(QMessageBox::No);
    answers.box(QMessageBox::Ok);
    e.Execute();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kNoSource);

    // Cancel in the save question: nothing at all.
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    // The flag is still raised, since "No" has saved nothing. Destination and source are complete
    // this time, so only Cancel holds the run back.
    answers.box(QMessageBox::Cancel);
    e.Execute();
    QVERIFY(answers.done());
    // Two boxes for each of the two refusals and one for the cancelled question.
    QCOMPARE(answers.seen.size(), 5);
    QCOMPARE(runs, 0);
    QVERIFY(!Common::RunFromEditor);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::executeUnnamedCancelled()
{
    int runs = 0;
    frmEdition::SetRunHandler([&](QWidget*, const BackupSet&, const QString&) { ++runs; });
    frmEdition e;
    e.show();
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    // With the flag down the save question is skipped, and the first box is the one about the
    // missing name.
    e.pcChange = false;
    ModalAnswers answers;
    answers.box(QMessageBox::Cancel);
    e.menuItem(QStringLiteral("mnuFichier"), 4)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen[0].text, kUnnamed);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Question);
    QCOMPARE(answers.seen[0].buttons.size(), 2);
    QCOMPARE(runs, 0);
    QVERIFY(Common::CurrentSetPath.isEmpty());
}

void tst_Edition::executeHandsOverShownSet()
{
    const QString set = writeSet(QStringLiteral("remis.ksv"),
                                 setLines("/d", {"X/f", "A/g/*.*", "B/h/*.txt"}, "2", "4",
                                          QStringLiteral("1") + brm::FromWindows1252(mCrypt::ScramblePassword("clef")), "2"));
    QList<BackupSet> handed;
    QStringList paths;
    QList<bool> fromEditor;
    QList<bool> modalOwner;
    frmEdition::SetRunHandler([&](QWidget* editor, const BackupSet& s, const QString& p) {
        handed << s;
        paths << p;
        // Noted at the moment of the call, because the handler must find it already set.
        fromEditor << Common::RunFromEditor;
        modalOwner << (editor != nullptr);
    });
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    ModalAnswers answers;
    e.Execute();
    QCOMPARE(handed.size(), 1);
    QCOMPARE(paths[0], set);
    QVERIFY(fromEditor[0]);
    QVERIFY(modalOwner[0]);
    // Refers into the list, and the next run adds to that list and may move its elements, so s is
    // not used after it.
    const BackupSet& s = handed[0];
    QCOMPARE(s.Destination, QStringLiteral("/d"));
    QCOMPARE(s.CompressionIndex, 2);
    QCOMPARE(s.KeepCount, 4);
    QVERIFY(s.Encrypt);
    QCOMPARE(s.Password, QStringLiteral("clef"));
    // The file says "2", the undetermined state, and the run is given 1.
    QCOMPARE(s.IncludeEmptyFolders, 1);
    QCOMPARE(s.Lines, (QList<DataLine>{{"X", "/f"}, {"A", "/g/*.*"}, {"B", "/h/*.txt"}}));

    // Unnamed: "Sans Titre.ksv" for the time of the run, empty after it.
    e.New();
    e.AppendDataLine(QStringLiteral("/f"), QStringLiteral("X"), 0);
    // New() has cleared the flag and AppendDataLine() does not raise it, so the only question is
    // the one about the missing name.
    answers.box(QMessageBox::Ok);
    e.Execute();
    QVERIFY(answers.done());
    QCOMPARE(paths.size(), 2);
    QCOMPARE(paths[1], QStringLiteral("Sans Titre.ksv"));
    QVERIFY(Common::CurrentSetPath.isEmpty());
    QCOMPARE(e.windowTitle(), QStringLiteral("Korvane"));
    QVERIFY(!handed[1].Encrypt);
    QVERIFY(handed[1].Password.isEmpty());
    QCOMPARE(handed[1].IncludeEmptyFolders, 0);
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::executeUnnamedRunsSansTitre()
{
    // Through the run window and a real Tarnel on a private bus.
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/lettre.txt", "Bonjour, ceci est une lettre."));
    QVERIFY(tree.folder("dest"));
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.brmBrowse()->SetText(tree.path("dest"));
    e.AppendDataLine(tree.path("src/lettre.txt"), QStringLiteral("X"), 0);
    // Leaves the question about the missing name as the first box.
    e.pcChange = false;

    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    QString outcome;
    // A real backup runs behind this window, so the answer gets a limit of 30 seconds.
    answers.dialog(closeRunWindow(&outcome), 30000);
    e.Execute();
    QCOMPARE(answers.seen.value(0).text, kUnnamed);
    QVERIFY(answers.done());
    QVERIFY(!answers.timedOut);
    QCOMPARE(outcome, QStringLiteral("Opération terminée."));
    // The archive takes the name of the set without its extension, followed by a number of two
    // digits that starts at 01.
    QCOMPARE(tree.entries(QStringLiteral("dest")), QStringList{"Sans Titre01.zip"});
    bool ok = false;
    QCOMPARE(runtest::ArchiveEntries(tree.path("dest/Sans Titre01.zip"), &ok),
             QStringList{runtest::EntryName(tree.path("src/lettre.txt"))});
    QVERIFY(ok);
    // Afterwards the set is still unnamed.
    QVERIFY(Common::CurrentSetPath.isEmpty());
    QCOMPARE(e.windowTitle(), QStringLiteral("Korvane"));
    // It stays set after the run, which is why init() clears it for the next test.
    QVERIFY(Common::RunFromEditor);
}

void tst_Edition::executeUnsavedNoRunsShownSet()
{
    // The file says one destination and one file, the window another: the
    // answer No runs what the window shows, and the file stays as it was.
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/disque.txt", "sur le disque"));
    QVERIFY(tree.file("src/fenetre.txt", "dans la fenêtre"));
    QVERIFY(tree.folder("dest-fichier"));
    QVERIFY(tree.folder("dest-fenetre"));
    const QString set = writeSet(QStringLiteral("Quotidien.ksv"),
                                 setLines(tree.path("dest-fichier"), {QStringLiteral("X") + tree.path("src/disque.txt")}));
    // Kept as bytes to prove at the end that answering "No" has left the file untouched.
    const QByteArray onDisk = fileBytes(set);
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.OpenFich(set, true);
    e.brmBrowse()->SetText(tree.path("dest-fenetre"));
    e.lisSelect()->topLevelItem(0)->setSelected(true);
    e.Remove();
    e.AppendDataLine(tree.path("src/fenetre.txt"), QStringLiteral("X"), 0);
    QVERIFY(!e.brmCompte()->SetValue(2));
    QVERIFY(e.pcChange);

    ModalAnswers answers;
    // Queued before the run window's answer because the question comes first. The set has a name,
    // so no question about that follows.
    answers.box(QMessageBox::No);
    QString outcome;
    answers.dialog(closeRunWindow(&outcome), 30000);
    e.Execute();
    QCOMPARE(answers.seen.value(0).text, kChanged);
    QVERIFY(!answers.timedOut);
    QCOMPARE(outcome, QStringLiteral("Opération terminée."));
    // An archive here would mean that the run had read the file again instead of using the window.
    QVERIFY(tree.entries(QStringLiteral("dest-fichier")).isEmpty());
    QCOMPARE(tree.entries(QStringLiteral("dest-fenetre")), QStringList{"Quotidien01.zip"});
    QCOMPARE(runtest::ArchiveEntries(tree.path("dest-fenetre/Quotidien01.zip")),
             QStringList{runtest::EntryName(tree.path("src/fenetre.txt"))});
    QCOMPARE(fileBytes(set), onDisk);
    // The run does not count as saving: the changes are still unsaved afterwards.
    QVERIFY(e.pcChange);
    QCOMPARE(Common::CurrentSetPath, set);
}

// ---------------------------------------------------------------------------
// The "Sauvegardes" menu

namespace {

/// What the restore or verification window over the editor showed.
struct ArchivesSeen
{
    QString window;
    QString set;
    QStringList numbers;
    // Filled only when the archives are verified; stays empty for the restore window.
    QStringList states;
};

/// Runs then once cond holds (polled from the event loop, so that the
/// window's own work goes on meanwhile), or after ms whatever it says.
void WhenTrue(QObject* context, std::function<bool()> cond, std::function<void()> then, int ms = 30000)
{
    // A child of context, which is also the receiver of the connection: if the window goes first,
    // the timer goes with it and then() is not called.
    auto* poll = new QTimer(context);
    auto deadline = std::make_shared<QDeadlineTimer>(ms);
    QObject::connect(poll, &QTimer::timeout, context, [=] {
        // After the deadline then() runs even though the condition fails, so the window still gets
        // closed and the test ends in a failed comparison.
        if (!cond() && !deadline->hasExpired())
            return;
        // Stopped before then() is called, since then() may open or close windows and run events,
        // during which another tick would call it a second time.
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start(20);
}

/// Once the window has listed its archives, verifies them all when verify,
/// notes what it shows and presses "&Fermer".
ModalAnswers::Action answerArchivesWindow(bool verify, ArchivesSeen* seen)
{
    return [verify, seen](QWidget* w) {
        auto* window = qobject_cast<SetArchivesWindow*>(w);
        // Neither a restore nor a verification window: closed so that the menu command returns.
        if (!window) {
            w->close();
            return;
        }
        // Loaded() alone is enough for the first wait only. After the click on verify the list is
        // still loaded, and Busy() tells when the work is over.
        auto idle = [window] { return window->Loaded() && !window->Busy(); };
        // The rows are copied before the click, since the window may be gone after it. Column 0
        // holds the number and column 5 the state.
        auto close = [window, verify, seen] {
            for (int i = 0; i < window->lisSauvegardes()->topLevelItemCount(); ++i) {
                seen->numbers << window->lisSauvegardes()->topLevelItem(i)->text(0);
                if (verify)
                    seen->states << window->lisSauvegardes()->topLevelItem(i)->text(5);
            }
            QTest::mouseClick(window->cmdFermer(), Qt::LeftButton);
        };
        // This only starts the polling and returns at once, so that the window can go on loading
        // its list from the event loop.
        WhenTrue(window, idle, [=] {
            seen->window = window->objectName();
            seen->set = window->findChild<QLabel*>(QStringLiteral("lblEtiq_0"))->text();
            auto* verification = qobject_cast<frmVerification*>(window);
            // The restore window has nothing to verify and is closed as soon as it has been read.
            if (!verification || !verify)
                return close();
            QTest::mouseClick(verification->cmdVerifier(0), Qt::LeftButton);
            // The second wait covers the verification itself; only then do the states hold a
            // result worth noting.
            WhenTrue(window, idle, close);
        });
    };
}

} // namespace

void tst_Edition::archivesMenuUsesSetShown_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("verify");
    QTest::newRow("never saved: Restaurer des fichiers") << false << false;
    QTest::newRow("changed since saved: Vérifier les sauvegardes") << true << true;
}

// The windows of the "Sauvegardes" menu, opened with its keys, take the set
// as the editor shows it: a set never saved finds the archives "Sans Titre"
// of the destination shown; a set changed since it was saved, the archives
// of its new destination, opened with its password.
void tst_Edition::archivesMenuUsesSetShown()
{
    QFETCH(bool, saved);
    QFETCH(bool, verify);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest-fichier"));
    QVERIFY(tree.folder("dest-fenetre"));
    const QString name = saved ? QStringLiteral("Quotidien.ksv") : QStringLiteral("Sans Titre.ksv");
    const QString password = saved ? QStringLiteral("Mot-de-passe 1") : QString();
    // Two archives where the window points, one where the file does.
    const BackupSet shown = restoretest::FolderSet(tree.path("src"), tree.path("dest-fenetre"), password);
    // Run twice, so the window's destination ends with the archives 01 and 02. The file's
    // destination gets a single one below, so the count tells which of the two was listed.
    QVERIFY(restoretest::WriteAndRun(tree.path(name), shown));
    QVERIFY(restoretest::WriteAndRun(tree.path(name), shown));
    // Written last, so the file on disk names the other destination, while name, source and
    // password are the same.
    BackupSet onDisk = shown;
    onDisk.Destination = tree.path("dest-fichier");
    QVERIFY(restoretest::WriteAndRun(tree.path(name), onDisk));
    // The file was needed for the runs only. Without it the editor has nothing but what it shows,
    // and the archives keep the name "Sans Titre".
    if (!saved)
        QVERIFY(QFile::remove(tree.path(name)));

    frmEdition e;
    e.show();
    // The menu is opened with keys below, so the window has to be active and not merely visible.
    QVERIFY(QTest::qWaitForWindowActive(&e));
    if (saved) {
        e.OpenFich(tree.path(name), true);
        QCOMPARE(e.pcPwd, password);
        // typeInDestination() adds to the text that is there, so the box is emptied first.
        e.brmBrowse()->SetText(QString());
    } else {
        e.brmBrowse()->SetText(QString());
    }
    typeInDestination(e, tree.path("dest-fenetre"));
    QVERIFY(e.pcChange);

    ModalAnswers answers;
    ArchivesSeen seen;
    answers.dialog(answerArchivesWindow(verify, &seen));
    // Alt+S opens "&Sauvegardes"; then R takes "&Restaurer des fichiers..." and V "&Vérifier les
    // sauvegardes...". The second key goes to the popup, which appears only after events have run.
    QTest::keyClick(&e, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), verify ? Qt::Key_V : Qt::Key_R);
    // Waits for the window to be closed as well, because its answer is given before the polling
    // has done its work.
    QTRY_VERIFY(answers.done() && !QApplication::activeModalWidget());
    QVERIFY(!answers.timedOut);
    QCOMPARE(answers.unexpected.size(), 0);
    QCOMPARE(seen.window, verify ? QStringLiteral("frmVerification") : QStringLiteral("frmRestauration"));
    QCOMPARE(seen.set, QStringLiteral("&Sauvegardes du set ") + name);
    // Two archives, the newest first. One alone would be the archive of the file's destination.
    QCOMPARE(seen.numbers, (QStringList{"02", "01"}));
    if (verify)
        QCOMPARE(seen.states, (QStringList{"bonne", "bonne"}));
    // Nothing saved, nothing lost.
    QVERIFY(e.pcChange);
    // A set never saved still has no path here: "Sans Titre.ksv" serves to find the archives and
    // is not kept.
    QCOMPARE(Common::CurrentSetPath, saved ? tree.path(name) : QString());
    e.pcChange = false;
}

void tst_Edition::archivesMenuWithoutDestination()
{
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.brmBrowse()->SetText(QString());
    // Restore and verify both need a destination to look in, and both refuse with the message that
    // saving and running use.
    for (int index : {0, 1}) {
        ModalAnswers answers;
        answers.box(QMessageBox::Ok);
        e.menuItem(QStringLiteral("mnuSauvegardes"), index)->trigger();
        QTRY_VERIFY(answers.done());
        QCOMPARE(answers.seen.value(0).text, kNoDestination);
        QCOMPARE(answers.seen.value(0).icon, QMessageBox::Critical);
        QCOMPARE(answers.unexpected.size(), 0);
    }
    e.pcChange = false;
}

// ---------------------------------------------------------------------------
// The "?" menu

void tst_Edition::helpMissing()
{
    // This test program's folder holds no help file: the desktop is not
    // asked, the user is told.
    QVERIFY(!QFile::exists(frmEdition::HelpFilePath()));
    frmEdition e;
    e.show();
    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    // The check above is needed first: with a help file in place this command would start the
    // desktop's opener.
    e.menuItem(QStringLiteral("mnuAide"), 0)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen[0].text, QStringLiteral("Fichier non trouvé."));
    QCOMPARE(answers.seen[0].icon, QMessageBox::Critical);
}

void tst_Edition::helpFile()
{
    // The help file the program's folder holds: a French page for users.
    const QString path = brmtest::binDir() + QStringLiteral("/Korvane.html");
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.contains(QLatin1String("lang=\"fr\"")));
    QVERIFY(html.contains(QLatin1String("charset=\"utf-8\"")));
    // Several of these are captions that initialState() checks on the window, so a control that is
    // renamed needs the same change in the help page.
    for (const char* text : {"set de sauvegarde", "Répertoire destination", "Fichiers source", "Compression",
                             "Crypter les fichiers", "Changer le mot de passe", "Inclure les répertoires vides",
                             "Nombre de sauvegardes à conserver", "Exécuter", "Sans Titre", "01.zip",
                             "Restaurer", "7-Zip"}) {
        QVERIFY2(html.contains(QString::fromUtf8(text), Qt::CaseInsensitive), text);
    }
}

void tst_Edition::aboutAndAssociation()
{
    frmEdition e;
    e.show();
    ModalAnswers answers;
    QString about;
    // Only the title is taken. The window is then closed, because the menu command returns once it
    // is gone.
    answers.dialog([&](QWidget* w) {
        about = w->windowTitle();
        w->close();
    });
    e.menuItem(QStringLiteral("mnuAide"), 3)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(about, QStringLiteral("A propos de"));

    // The association question, cancelled: nothing written.
    answers.box(QMessageBox::Cancel);
    // Cancel must stop before the user's MIME package is written, which is what the file check
    // below looks for.
    e.menuItem(QStringLiteral("mnuAide"), 1)->trigger();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text,
             QStringLiteral("Korvane va actualiser ou recréer son association avec les fichiers ksv."));
    QCOMPARE(answers.seen.last().icon, QMessageBox::Information);
    QVERIFY(!QFile::exists(mAssociation::UserMimePackagePath()));
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_Edition::editModeNeedsDisplay()
{
    // Without any display the editor cannot open: said, not a crash.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: it could name a platform that needs no display, and the program
    // would then open its editor after all.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Settings and data of the started program go to the test's folder and not to the user's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->path() + QStringLiteral("/data"));
    // Once with a set to edit and once without arguments; both lead to the editor and need a
    // display.
    for (const QStringList& args : {QStringList{QStringLiteral("/e"), QStringLiteral("x.ksv")}, QStringList{}}) {
        QByteArray output;
        // The exit status 2 shows that the program ended by itself with a message rather than
        // being stopped by a signal.
        QCOMPARE(brmtest::runProgram(brmtest::binDir() + QStringLiteral("/korvane"), args, &output, env), 2);
        QVERIFY2(QString::fromLocal8Bit(output).contains(QStringLiteral("affichage graphique")), output.constData());
    }
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_Edition)
#include "tst_edition.moc"
