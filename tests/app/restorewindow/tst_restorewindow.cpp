// The restore and verification windows as the user sees them, on Qt's
// offscreen platform: sets run through a real Tarnel on a private bus, their
// archives listed, restored and tested back by the real unzip job, driven
// with mouse and key events on the windows' own controls.
#include "archivetable.h"
#include "brmbrowser.h"
#include "frmremplacement.h"
#include "frmrestauration.h"
#include "frmverification.h"
#include "modalanswers.h"
#include "restoresupport.h"
#include "restoretreemodel.h"
#include "restorewindowmode.h"
#include "runsupport.h"
#include "setfilewriter.h"
#include "temptree.h"

#include <noise.h>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

using namespace restoretest;

namespace {

// Takes out the zero-width spaces a label may carry as break points in long paths; with them a
// comparison with the plain text would fail though both look alike.
QString Shown(const QLabel* label)
{
    return label->text().remove(QChar(0x200B));
}

// The stored name of a file at path (no leading "/").
QString Stored(const QString& path)
{
    // "/tmp/t/a.txt" gives "tmp/t/a.txt". The path must be absolute, or its first letter is lost.
    return path.mid(1);
}

/// The rows the tree shows, top to bottom, each indented by two spaces a
/// level, with its check box: "[x]", "[ ]" or "[-]" (some below checked).
QStringList ShownRows(QTreeView* view)
{
    QStringList rows;
    // indexBelow() steps over the rows as displayed, so the content of a collapsed folder is left
    // out. An empty model gives an invalid first index and so an empty list.
    for (QModelIndex at = view->model()->index(0, 0); at.isValid(); at = view->indexBelow(at)) {
        int depth = 0;
        for (QModelIndex up = at.parent(); up.isValid(); up = up.parent())
            ++depth;
        // A row without a check state reads as 0, which is Qt::Unchecked, and shows as "[ ]".
        const auto state = Qt::CheckState(at.data(Qt::CheckStateRole).toInt());
        const QString box = state == Qt::Checked ? QStringLiteral("[x]")
                            : state == Qt::PartiallyChecked ? QStringLiteral("[-]")
                                                            : QStringLiteral("[ ]");
        rows << QString(depth * 2, u' ') + box + u' ' + at.data().toString();
    }
    return rows;
}

/// Clicks the check box of the row at index, where the view draws it.
void ClickCheckBox(QTreeView* view, const QModelIndex& index)
{
    // Brings the row into the viewport and opens its parents first; visualRect() is empty for a
    // row that is not laid out, and the click would miss.
    view->scrollTo(index);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    // The style places check box, icon and text together, so the option must announce all three
    // for the computed box to match the drawn one.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
                      | QStyleOptionViewItem::HasDecoration;
    // A view without an icon size of its own falls back to the small icon size of the style.
    option.decorationSize = view->iconSize().isValid()
                                ? view->iconSize()
                                : QSize(view->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                        view->style()->pixelMetric(QStyle::PM_SmallIconSize));
    option.text = index.data().toString();
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    // The rectangle is in viewport coordinates, and the viewport is the widget that receives the
    // mouse.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
}

void ClickRow(QTreeWidget* list, int row)
{
    // Counts top-level rows, so the file rows shown under a damaged archive do not shift the
    // number.
    QTreeWidgetItem* item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

QStringList RowTexts(QTreeWidgetItem* item, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << item->text(c);
    return texts;
}

/// Clicks an option button on its round box (its middle may lie past its text).
void ClickOption(QRadioButton* option)
{
    // Half the height serves for both coordinates: a button 20 pixels high is clicked at (10, 10),
    // near its left edge.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->height() / 2, option->height() / 2));
}

/// Types text into the filter box and presses Enter.
void TypeFilter(frmRestauration& w, const QString& text)
{
    QLineEdit* box = w.txtFiltre();
    box->setFocus();
    // The old text is deleted rather than just typed over, because an empty filter types nothing
    // and would leave it in place. Enter then applies the filter without the short delay that
    // typing alone has.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

/// Chooses "dans le répertoire" and types folder into its path entry.
void ChooseFolder(frmRestauration& w, const QString& folder)
{
    // The option comes first because the path entry is disabled while the original places are
    // chosen.
    ClickOption(w.optDestination(1));
    auto* text = w.brmDossier()->findChild<QLineEdit*>(QStringLiteral("Text1"));
    QVERIFY(text);
    QVERIFY(text->isEnabled());
    // Typing replaces the selected text, so folder must not be empty: with nothing typed the
    // former path would stay.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, folder);
}

/// One file as it was saved: what a restore must give back.
struct Saved
{
    QByteArray content;
    qint64 mtime = 0;
    unsigned mode = 0;
};

Saved SavedState(const QString& path)
{
    // Cleared beforehand, so a missing file gives time 0, mode 0 and empty content, which cannot
    // pass for a file that was saved with a real time and permissions.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    // Times are compared in whole seconds. The mask 07777 keeps the permission bits with setuid,
    // setgid and sticky and drops the file type.
    return {f.readAll(), qint64(st.st_mtim.tv_sec), unsigned(st.st_mode & 07777)};
}

// Stops at the first difference, in the order content, time, permissions, and describes it in why;
// on success why is left as it was. Modes are printed in octal, the way chmod writes them.
bool SameAs(const QString& path, const Saved& saved, QString* why)
{
    const Saved now = SavedState(path);
    if (now.content != saved.content)
        *why = path + QStringLiteral(": content ") + QString::fromUtf8(now.content.left(40));
    else if (now.mtime != saved.mtime)
        *why = path + QStringLiteral(": time %1, saved %2").arg(now.mtime).arg(saved.mtime);
    else if (now.mode != saved.mode)
        *why = path + QStringLiteral(": mode %1, saved %2").arg(now.mode, 0, 8).arg(saved.mode, 0, 8);
    else
        return true;
    return false;
}

/// What a question of frmRemplacement showed, and the answer given.
struct Asked
{
    QString question;
    QString disk;
    QString archive;
};

// Builds the reaction to one overwrite question. It runs later, when the dialog is up, so the list
// behind asked must outlive the restore. The button numbers as the tests use them: 0 Remplacer, 1
// Tout remplacer, 2 Conserver, 3 Tout conserver.
ModalAnswers::Action Answer(int button, QList<Asked>* asked)
{
    return [button, asked](QWidget* w) {
        auto* dialog = qobject_cast<frmRemplacement*>(w);
        // Another dialog is closed, so that the test does not hang in it. Nothing is appended
        // then, and the check on the number of questions fails.
        if (!dialog) {
            w->close();
            return;
        }
        // The texts are read before the click, since the answer ends the dialog.
        asked->append({Shown(dialog->findChild<QLabel*>(QStringLiteral("lblQuestion"))),
                       dialog->findChild<QLabel*>(QStringLiteral("lblDisque"))->text(),
                       dialog->findChild<QLabel*>(QStringLiteral("lblSauvegarde"))->text()});
        QTest::mouseClick(dialog->cmdReponse(button), Qt::LeftButton);
    };
}

QString Described(qint64 size, qint64 mtime)
{
    // The expected text comes from the dialog's own formatting, so the tests check which size and
    // time are shown and not how they are written.
    return frmRemplacement::Describe(quint64(size), QDateTime::fromSecsSinceEpoch(mtime));
}

/// A window whose "Annuler" is clicked once cancelAt files are done.
class CancellingWindow : public frmRestauration
{
public:
    // -1 means no cancelling, as no count of finished files equals it.
    int cancelAt = -1;
    void ShowProgress(const RestoreProgress& progress) override
    {
        // The real window handles the report first, so "Annuler" is clicked in the state a user
        // would see after it.
        frmRestauration::ShowProgress(progress);
        if (progress.filesDone == cancelAt && cmdAnnuler()->isVisible()) {
            // Reset before the click, so that a further report with the same count, even one
            // arriving during the click, does not cancel twice.
            cancelAt = -1;
            QTest::mouseClick(cmdAnnuler(), Qt::LeftButton);
        }
    }
};

} // namespace

// The tests share one private bus and nothing else; each builds its own temporary tree with a
// source, a destination and a set file. The usual path is: run the set to get real archives,
// Open() the window on it, act through mouse and key events, wait until Busy() is false, then
// compare the labels and the files on disk. The runs, the listing and the unzip job are real, so
// the waits have long limits and no step may assume that a job has finished at once.
class tst_RestoreWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void archiveRows_data();
    void archiveRows();
    void noArchive();
    void treeAndFilter_data();
    void treeAndFilter();
    void checkingAFolder();
    void restoreDeletedFileThenFolder();
    void cancelHalfWayLeavesNoHalfFile();
    void originalPlacesAndRefusals();
    void keyboardOrder();
    void verifyWindow_data();
    void verifyWindow();
    void commandLine();

private:
    /// Opens the window for the set at setPath and waits until its archives
    /// are listed (and, for the restore window, the newest one's content).
    bool Open(SetArchivesWindow& w, SetSession& session, const QString& setPath);
    // Held by the test object so that the bus lives through all the tests; commandLine() also
    // hands its environment to the program it starts.
    brmtest::PrivateBus m_bus;
};

void tst_RestoreWindow::initTestCase()
{
    // Qt Test runs this slot before the others, and a failure here keeps them from running.
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

bool tst_RestoreWindow::Open(SetArchivesWindow& w, SetSession& session, const QString& setPath)
{
    // A set that cannot be read ends here, before a window is shown.
    if (!session.OpenSet(setPath))
        return false;
    w.show();
    // The clicks are aimed at rectangles the views compute, which needs a window that is on screen
    // and laid out.
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    // Both conditions count: the archives may be listed while a job still reads the content of the
    // newest. The wait keeps the event loop turning, so results can arrive, and gives false after
    // 20 seconds.
    return QTest::qWaitFor([&] { return w.Loaded() && !w.Busy(); }, 20000);
}

void tst_RestoreWindow::archiveRows_data()
{
    QTest::addColumn<bool>("verify");
    QTest::newRow("restore window") << false;
    QTest::newRow("verification window") << true;
}

// Every archive of the set, newest first: number, date and time, size, file
// count, encrypted.
void tst_RestoreWindow::archiveRows()
{
    QFETCH(bool, verify);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    QVERIFY(tree.folder("dest"));
    const QString setPath = tree.path("Travail.ksv");
    const BackupSet set = FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("Sésame-7"));
    // Each run adds an archive, and a file is added before the next one, so 01, 02 and 03 hold
    // one, two and three files and their rows can be told apart.
    QVERIFY(WriteAndRun(setPath, set));
    QVERIFY(tree.file("src/b.txt", "deux"));
    QVERIFY(WriteAndRun(setPath, set));
    QVERIFY(tree.file("src/c/d.txt", "trois"));
    QVERIFY(WriteAndRun(setPath, set));
    // Dates the list can tell apart.
    for (int n = 1; n <= 3; ++n)
        QVERIFY(tree.setMTime(QStringLiteral("dest/Travail0%1.zip").arg(n),
                              QDateTime(QDate(2026, 12, 20 + n), QTime(21, 28 + n, 5))));

    frmRestauration restore;
    frmVerification verification;
    // One reference to the common base lets the same checks run on both windows. The cast gives
    // the two branches of the choice a common type.
    SetArchivesWindow& w = verify ? static_cast<SetArchivesWindow&>(verification) : restore;
    SetSession& session = verify ? static_cast<SetSession&>(verification.Controller()) : restore.Controller();
    QVERIFY(Open(w, session, setPath));
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblEtiq_0"))->text(), QStringLiteral("&Sauvegardes du set Travail.ksv"));
    QTreeWidget* list = w.lisSauvegardes();
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("N°"));
    QCOMPARE(list->topLevelItemCount(), 3);
    // Newest first: archive 03 holds three files, 01 a single one.
    const int files[3] = {3, 2, 1};
    for (int row = 0; row < 3; ++row) {
        const QString name = QStringLiteral("Travail0%1.zip").arg(3 - row);
        // Row 0 is archive 03: its time was set to day 20 + 3 and minute 28 + 3, shown as
        // 23/12/2026 21:31 without the seconds. The size is read from the file on disk.
        const QStringList expected = {QStringLiteral("0%1").arg(3 - row),
                                      QStringLiteral("%1/12/2026 21:%2").arg(23 - row).arg(31 - row),
                                      ArchiveTable::SizeText(quint64(QFileInfo(tree.path("dest/" + name)).size())),
                                      QString::number(files[row]), QStringLiteral("oui")};
        // The first five columns are common to both windows; the sixth, the state, is looked at
        // for the verification window below.
        QCOMPARE(RowTexts(list->topLevelItem(row), 5), expected);
        QCOMPARE(list->topLevelItem(row)->toolTip(0), name);
    }
    QCOMPARE(list->headerItem()->text(4), QStringLiteral("Cryptée"));
    if (verify) {
        QCOMPARE(list->headerItem()->text(5), QStringLiteral("État"));
        QVERIFY(verification.cmdVerifier(0)->isEnabled());
    } else {
        // The newest is chosen, its content shown.
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        // Nothing was clicked: the window itself chose the newest archive and loaded it. The "&"
        // marks the mnemonic and is part of the label's text.
        QCOMPARE(restore.findChild<QLabel*>(QStringLiteral("lblEtiq_1"))->text(),
                 QStringLiteral("&Contenu de la sauvegarde 03 (23/12/2026 21:31)"));
        QCOMPARE(restore.Model()->Listing().files.size(), 3);
    }
    QCOMPARE(w.windowTitle(), QStringLiteral("Korvane"));
}

void tst_RestoreWindow::noArchive()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder("dest"));
    // The result is negated because WriteSetFile() gives a false value when it succeeds. The set
    // is written but not run, so the destination stays empty and the missing source folder does
    // not matter.
    QVERIFY(!WriteSetFile(tree.path("Vide.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    frmRestauration w;
    QVERIFY(Open(w, w.Controller(), tree.path("Vide.ksv")));
    QCOMPARE(w.lisSauvegardes()->topLevelItemCount(), 0);
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Aucune sauvegarde du set Vide.ksv dans %1.").arg(tree.path("dest")));
    // Without an archive there is nothing to check, and the button stays off.
    QVERIFY(!w.cmdRestaurer()->isEnabled());
}

void tst_RestoreWindow::treeAndFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows"); // below the source folder, as shown
    QTest::addColumn<QString>("count");
    QTest::newRow("no filter") << QString()
                               << QStringList{"[ ] Documents", "[ ] Photos", "[ ] lisezmoi.txt"}
                               << "Aucun fichier coché.";
    // Without a wildcard the filter looks for a part of the name. The folders leading to a match
    // are shown opened, and "lettre à Paul" sorts before "Lettre B" because case is ignored there
    // too.
    QTest::newRow("part of a name, any case")
        << "LETTRE"
        << QStringList{"[ ] Documents", "  [ ] Courrier", "    [ ] lettre à Paul.odt", "    [ ] Lettre B.odt"}
        << "Aucun fichier coché. Le filtre montre 2 fichiers sur 6.";
    // With a wildcard the filter is a mask; the Documents branch, without a match, disappears.
    QTest::newRow("mask") << "*.jpg"
                          << QStringList{"[ ] Photos", "  [ ] chat.jpg", "  [ ] vacances.jpg"}
                          << "Aucun fichier coché. Le filtre montre 2 fichiers sur 6.";
    // The name fits the folder, so its three files are shown, réponse.txt too, although none of
    // them contains the word.
    QTest::newRow("a folder's name shows what it holds")
        << "courrier"
        << QStringList{"[ ] Documents", "  [ ] Courrier", "    [ ] lettre à Paul.odt", "    [ ] Lettre B.odt",
                       "    [ ] réponse.txt"}
        << "Aucun fichier coché. Le filtre montre 3 fichiers sur 6.";
    // With no match even the folders down to the source are gone, so the expected list is empty.
    QTest::newRow("nothing matches") << "zzz" << QStringList{} << "Aucun fichier coché. Aucun fichier ne correspond au filtre.";
}

// The saved tree with sizes and dates, folders first and sorted; the filter
// shows what matches a part of a name or a mask.
void tst_RestoreWindow::treeAndFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    QFETCH(QString, count);
    brmtest::TempTree tree;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    QVERIFY(tree.file(QStringLiteral("src/Documents/Courrier/Lettre B.odt"), "b", when));
    QVERIFY(tree.file(QStringLiteral("src/Documents/Courrier/lettre à Paul.odt"), QByteArray(2048, 'p'), when));
    QVERIFY(tree.file(QStringLiteral("src/Documents/Courrier/réponse.txt"), "r", when));
    QVERIFY(tree.file("src/Photos/vacances.jpg", brmtest::noise(3000, 1), when));
    QVERIFY(tree.file("src/Photos/chat.jpg", "c", when));
    QVERIFY(tree.file("src/lisezmoi.txt", "l", when));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));

    frmRestauration w;
    QVERIFY(Open(w, w.Controller(), tree.path("T.ksv")));
    // The folders down to the source are opened: they hold nothing else.
    const QStringList top = ShownRows(w.treFichiers());
    // For a source /tmp/t/src these are the rows tmp, t and src, each one level deeper than the
    // one before.
    const QStringList levels = Stored(tree.path("src")).split(u'/');
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(top.value(i), QString(i * 2, u' ') + QStringLiteral("[ ] ") + levels[i]);
    // The expected rows are written from column 0; replacing the start of each line pushes them in
    // by two spaces for every level above them.
    QCOMPARE(top.mid(levels.size()),
             (QStringList{"[ ] Documents", "[ ] Photos", "[ ] lisezmoi.txt"}.replaceInStrings(
                 QRegularExpression("^"), QString(levels.size() * 2, u' '))));
    // Sizes and dates of a file; a folder shows the size of what it holds.
    const QModelIndex letter = w.Model()->IndexOfPath(Stored(tree.path(QStringLiteral("src/Documents/Courrier/lettre à Paul.odt"))));
    QVERIFY(letter.isValid());
    // 2048 bytes are two units of 1024, written with the French decimal comma.
    QCOMPARE(letter.siblingAtColumn(RestoreTreeModel::SizeColumn).data().toString(), QStringLiteral("2,0 Ko"));
    QCOMPARE(letter.siblingAtColumn(RestoreTreeModel::DateColumn).data().toString(), QStringLiteral("04/03/2026 05:06"));
    const QModelIndex photos = w.Model()->IndexOfPath(Stored(tree.path("src/Photos")));
    // The folder adds up its files: 3000 + 1 = 3001 bytes, which is 2.93 units of 1024 and shows
    // as 2,9.
    QCOMPARE(photos.siblingAtColumn(RestoreTreeModel::SizeColumn).data().toString(), QStringLiteral("2,9 Ko"));
    QCOMPARE(w.treFichiers()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Modifié"));

    TypeFilter(w, filter);
    QStringList shown = ShownRows(w.treFichiers());
    // The rows of the source's own path and their indentation are cut off, so that the table can
    // start at column 0 wherever the temporary tree lies. When nothing matches there is nothing to
    // cut.
    if (!rows.isEmpty()) {
        // mid() on a shorter list gives fewer rows without complaint, so this makes sure the rows
        // to be cut are there.
        QCOMPARE(shown.mid(0, levels.size()).size(), levels.size());
        shown = shown.mid(levels.size());
        for (QString& row : shown)
            row = row.mid(levels.size() * 2);
    }
    QCOMPARE(shown, rows);
    QCOMPARE(w.lblCoches()->text(), count);

    // Typed without Enter, the filter applies by itself a moment later.
    QTest::keyClick(w.txtFiltre(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.txtFiltre(), QStringLiteral("chat"));
    // The comparison is repeated until it holds, because the filter applies after a delay. "chat"
    // fits chat.jpg alone.
    QTRY_COMPARE(w.Model()->VisibleFiles(), 1);
}

// Checking a folder checks what is below it, its parents showing a partial
// state; the count and the button follow; Space checks the current row.
void tst_RestoreWindow::checkingAFolder()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/Documents/a.txt", "aaaa"));
    QVERIFY(tree.file("src/Documents/Sous/b.txt", "bb"));
    QVERIFY(tree.file("src/Documents/Sous/c.odt", "cccccc"));
    QVERIFY(tree.file("src/Photos/d.jpg", "d"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    frmRestauration w;
    QVERIFY(Open(w, w.Controller(), tree.path("T.ksv")));
    QTreeView* view = w.treFichiers();
    RestoreTreeModel* model = w.Model();
    const QString src = Stored(tree.path("src"));
    // Looks the index up afresh at each call, as a filter typed in between changes the rows and an
    // index kept from before might not hold.
    auto state = [&](const QString& rel) {
        return Qt::CheckState(model->IndexOfPath(src + u'/' + rel).data(Qt::CheckStateRole).toInt());
    };
    QVERIFY(!w.cmdRestaurer()->isEnabled());

    // The click is made while the files below are still folded away; they must be checked all the
    // same.
    ClickCheckBox(view, model->IndexOfPath(src + QStringLiteral("/Documents")));
    QCOMPARE(state("Documents"), Qt::Checked);
    // The states are read from the model and would not need this; ShownRows() further down sees
    // just what is expanded.
    view->expand(model->IndexOfPath(src + QStringLiteral("/Documents")));
    view->expand(model->IndexOfPath(src + QStringLiteral("/Documents/Sous")));
    QCOMPARE(state("Documents/Sous/b.txt"), Qt::Checked);
    QCOMPARE(state("Documents/Sous/c.odt"), Qt::Checked);
    QCOMPARE(state("Photos"), Qt::Unchecked);
    // Photos is not checked, so the folder above both is in between.
    QCOMPARE(Qt::CheckState(model->IndexOfPath(src).data(Qt::CheckStateRole).toInt()), Qt::PartiallyChecked);
    // 4 + 2 + 6 bytes: a.txt, b.txt and c.odt.
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("3 fichiers cochés (12 octets)."));
    QVERIFY(w.cmdRestaurer()->isEnabled());
    // A path with n slashes sits at depth n, so src is at src.count('/'); Documents, Sous and
    // c.odt add three levels, each worth two spaces.
    QVERIFY(ShownRows(view).contains(QString(2 * (src.count(u'/') + 3), u' ') + QStringLiteral("[x] c.odt")));

    // One file unchecked: its folders partly checked.
    ClickCheckBox(view, model->IndexOfPath(src + QStringLiteral("/Documents/Sous/c.odt")));
    QCOMPARE(state("Documents/Sous/c.odt"), Qt::Unchecked);
    QCOMPARE(state("Documents/Sous"), Qt::PartiallyChecked);
    QCOMPARE(state("Documents"), Qt::PartiallyChecked);
    // 12 bytes less the 6 of c.odt.
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("2 fichiers cochés (6 octets)."));

    // A partly checked folder clicked: all of it; clicked again: none.
    ClickCheckBox(view, model->IndexOfPath(src + QStringLiteral("/Documents")));
    QCOMPARE(state("Documents/Sous/c.odt"), Qt::Checked);
    ClickCheckBox(view, model->IndexOfPath(src + QStringLiteral("/Documents")));
    QCOMPARE(state("Documents"), Qt::Unchecked);
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("Aucun fichier coché."));
    QVERIFY(!w.cmdRestaurer()->isEnabled());

    // With a filter, checking a folder checks what the filter shows in it.
    TypeFilter(w, QStringLiteral("*.txt"));
    ClickCheckBox(view, model->IndexOfPath(src + QStringLiteral("/Documents")));
    // c.odt is hidden by the mask and must stay unchecked, or a user would restore files the
    // window did not show. The two text files are compared as positions in the listing.
    QCOMPARE(model->CheckedFiles(), (QList<int>{model->Listing().IndexOf(src + QStringLiteral("/Documents/a.txt")),
                                                model->Listing().IndexOf(src + QStringLiteral("/Documents/Sous/b.txt"))}));
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("2 fichiers cochés (6 octets). Le filtre montre 2 fichiers sur 4."));
    TypeFilter(w, QString());
    // With the filter gone c.odt is back and unchecked, while the two checks made under the filter
    // are kept, hence the partial state.
    QCOMPARE(state("Documents"), Qt::PartiallyChecked);

    // The keyboard: Space on the current row.
    const QModelIndex photos = model->IndexOfPath(src + QStringLiteral("/Photos"));
    view->setFocus();
    // Space acts on the current row, so it is set first, without a click that might change a check
    // by itself.
    view->setCurrentIndex(photos);
    QTest::keyClick(view->viewport(), Qt::Key_Space);
    QCOMPARE(state("Photos"), Qt::Checked);
    // The 6 bytes checked before and the single byte of d.jpg.
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("3 fichiers cochés (7 octets)."));
}

// The story of a user: from the second newest archive of an encrypted set,
// one deleted file restored into a new folder, then its whole folder, again
// and again, each answer of the overwrite question given once. Files compared
// byte for byte, with their times and permissions.
void tst_RestoreWindow::restoreDeletedFileThenFolder()
{
    brmtest::TempTree tree;
    const QDateTime t0(QDate(2025, 11, 3), QTime(9, 15, 20));
    QVERIFY(tree.file("src/Documents/lettre.odt", "Lettre, premier jet", t0));
    QVERIFY(tree.file("src/Documents/notes.txt", "Notes du lundi", t0));
    QVERIFY(tree.file("src/Documents/Factures/2025.pdf", brmtest::noise(50000, 1), t0));
    QVERIFY(tree.file("src/Documents/Factures/2026.pdf", brmtest::noise(40000, 2), t0));
    QVERIFY(tree.file("src/Photos/vacances.jpg", brmtest::noise(200000, 3), t0));
    // Modes 0600 and 0640 differ from each other, so a restore that gave every file the same
    // permissions would be noticed.
    QVERIFY(QFile::setPermissions(tree.path("src/Documents/notes.txt"), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(tree.path("src/Documents/Factures/2025.pdf"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(tree.folder("dest"));
    const QString setPath = tree.path("Perso.ksv");
    const BackupSet set = FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("Clé-sûre 9"));
    QVERIFY(WriteAndRun(setPath, set));
    // The second run saves a new letter and a longer 2026.pdf, so archives 01 and 02 differ in
    // content and size.
    QVERIFY(tree.file("src/Documents/lettre.odt", "Lettre, deuxième version", t0.addDays(1)));
    QVERIFY(tree.file("src/Documents/Factures/2026.pdf", brmtest::noise(45000, 4), t0.addDays(1)));
    QVERIFY(WriteAndRun(setPath, set));
    // What the second newest archive holds.
    const QStringList documents = {"lettre.odt", "notes.txt", "Factures/2025.pdf", "Factures/2026.pdf"};
    // Taken after the second run and before the next edits: at this moment the files on disk are
    // what archive 02 holds. Moved further down, the map would describe archive 03.
    QMap<QString, Saved> second;
    for (const QString& rel : documents)
        second[rel] = SavedState(tree.path("src/Documents/" + rel));
    // These edits go into archive 03, so restoring from the wrong archive would show in the
    // content.
    QVERIFY(tree.file("src/Documents/lettre.odt", "Lettre, troisième version", t0.addDays(2)));
    QVERIFY(tree.file("src/Documents/notes.txt", "Notes du mardi", t0.addDays(2)));
    QVERIFY(WriteAndRun(setPath, set));
    // Deleted after the third run, so the letter exists in the archives but no longer in its
    // place.
    QVERIFY(QFile::remove(tree.path("src/Documents/lettre.odt")));
    // Archive n gets the start time plus n days and one hour: 02 becomes 05/11/2025 10:15, the
    // date the label below must show.
    for (int n = 1; n <= 3; ++n)
        QVERIFY(tree.setMTime(QStringLiteral("dest/Perso0%1.zip").arg(n), t0.addDays(n).addSecs(3600)));

    frmRestauration w;
    QVERIFY(Open(w, w.Controller(), setPath));
    QCOMPARE(w.lisSauvegardes()->topLevelItem(1)->text(0), QStringLiteral("02"));
    ClickRow(w.lisSauvegardes(), 1);
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblEtiq_1"))->text(),
             QStringLiteral("&Contenu de la sauvegarde 02 (05/11/2025 10:15)"));

    // 1. The deleted file, found by its name, into a new folder.
    const QString out = tree.path("Restauration du 6");
    // A restore into a folder rebuilds the whole saved path below it, so the files land in out
    // followed by the absolute path of the source.
    const QString back = out + tree.path("src/Documents");
    TypeFilter(w, QStringLiteral("lettre"));
    QCOMPARE(ShownRows(w.treFichiers()).last().trimmed(), QStringLiteral("[ ] lettre.odt"));
    ClickCheckBox(w.treFichiers(), w.Model()->IndexOfPath(Stored(tree.path("src/Documents/lettre.odt"))));
    // Counted in UTF-8 bytes, in which the accented letter of the text takes two.
    const quint64 letter = quint64(second["lettre.odt"].content.size());
    // The archive has five files: the four documents and the photo.
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("1 fichier coché (%1). Le filtre montre 1 fichier sur 5.")
                                        .arg(ArchiveTable::SizeText(letter)));
    ChooseFolder(w, out);
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    // The click has already made the window busy when it returns, so this waits for the end of the
    // job and does not pass before it has begun.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 60000);
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Restauration terminée : 1 fichier restauré."));
    QLabel* counts = w.findChild<QLabel*>(QStringLiteral("lblProgression"));
    QVERIFY(counts->isVisible());
    QCOMPARE(counts->text(), QStringLiteral("1 fichier sur 1 — %1 sur %1").arg(ArchiveTable::SizeText(letter)));
    QCOMPARE(w.findChild<QProgressBar*>(QStringLiteral("prgProgress"))->text(), QStringLiteral("100 %"));
    QString why;
    QVERIFY2(SameAs(back + "/lettre.odt", second["lettre.odt"], &why), qPrintable(why));
    // Nothing but the checked file may appear beside it.
    QCOMPARE(QDir(back).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"lettre.odt"});
    QVERIFY(!tree.exists("src/Documents/lettre.odt"));

    // 2. Its whole folder into the same one: the file there, worked on since,
    // is asked about (Remplacer).
    TypeFilter(w, QString());
    // One click is enough even if the letter is still checked from the first step: a partly
    // checked folder becomes wholly checked.
    ClickCheckBox(w.treFichiers(), w.Model()->IndexOfPath(Stored(tree.path("src/Documents"))));
    // The letter, the 14 bytes of "Notes du lundi", the 50000 of 2025.pdf and the 45000 of the
    // second 2026.pdf.
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("4 fichiers cochés (%1).")
                                        .arg(ArchiveTable::SizeText(letter + 14 + 50000 + 45000)));
    const QDateTime worked(QDate(2025, 11, 7), QTime(8, 0, 0));
    // file() takes a path relative to the tree, so the root and its slash are cut from out; the
    // absolute source path follows directly. "brouillon" has the 9 bytes the question must show.
    QVERIFY(tree.file(out.mid(tree.root().size() + 1) + tree.path("src/Documents/lettre.odt"), "brouillon", worked));
    ModalAnswers answers;
    QList<Asked> asked;
    // Queued before the click, because the question comes up while the job runs and has to find
    // its answer ready.
    answers.dialog(Answer(0, &asked));
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 60000);
    QVERIFY(answers.done());
    QCOMPARE(answers.unexpected.size(), 0);
    // Four files are restored but one exists already, so there is a single question.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].question, QStringLiteral("Le fichier « %1 » existe déjà.").arg(back + "/lettre.odt"));
    QCOMPARE(asked[0].disk, Described(9, worked.toSecsSinceEpoch()));
    // The archive's date, to the minute as the listing gives it.
    QCOMPARE(asked[0].archive, Described(qint64(letter), second["lettre.odt"].mtime));
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Restauration terminée : 4 fichiers restaurés."));
    for (const QString& rel : documents)
        QVERIFY2(SameAs(back + u'/' + rel, second[rel], &why), qPrintable(why));

    // 3. Again, every copy changed: the first asked is kept (Conserver), the
    // second and all after it replaced (Tout remplacer).
    auto changeAll = [&] {
        for (const QString& rel : documents) {
            // Content and time both change, so a copy that was kept can be told from one that was
            // replaced.
            if (!tree.file(out.mid(tree.root().size() + 1) + tree.path("src/Documents/" + rel), "changé " + rel.toUtf8(),
                           worked))
                return false;
        }
        return true;
    };
    QVERIFY(changeAll());
    asked.clear();
    // The answers are used in this order. Conserver settles the first file alone; Tout remplacer
    // settles the second and those after it. Four existing files thus bring two questions, three
    // restored and one kept.
    answers.dialog(Answer(2, &asked));
    answers.dialog(Answer(1, &asked));
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 60000);
    QVERIFY(answers.done());
    QCOMPARE(asked.size(), 2);
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Restauration terminée : 3 fichiers restaurés, 1 fichier existant conservé."));
    // Which file is asked about first is not assumed: its path is cut out of the question, between
    // the two quotation marks, and compared with each copy below.
    const QString kept = asked[0].question.section(QStringLiteral("« "), 1).section(QStringLiteral(" »"), 0, 0);
    for (const QString& rel : documents) {
        const QString path = back + u'/' + rel;
        if (path == kept)
            QCOMPARE(SavedState(path).content, "changé " + rel.toUtf8());
        else
            QVERIFY2(SameAs(path, second[rel], &why), qPrintable(why));
    }

    // 4. Again: Tout conserver at the first question keeps them all.
    QVERIFY(changeAll());
    asked.clear();
    // This answer holds for the remaining files as well, so one question covers the four.
    answers.dialog(Answer(3, &asked));
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 60000);
    QVERIFY(answers.done());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Restauration terminée : 4 fichiers existants conservés."));
    for (const QString& rel : documents)
        QCOMPARE(SavedState(back + u'/' + rel).content, "changé " + rel.toUtf8());
    QCOMPARE(answers.unexpected.size(), 0);
    QCOMPARE(Leftovers(tree.root()), QStringList());
    // Nothing was written outside the folder chosen.
    QVERIFY(!tree.exists("src/Documents/lettre.odt"));
    // The source still has the text saved in archive 03, not the older one just restored
    // elsewhere.
    QCOMPARE(SavedState(tree.path("src/Documents/notes.txt")).content, QByteArray("Notes du mardi"));
    // The last counts stay until another archive is chosen.
    QVERIFY(counts->isVisible());
    // Choosing another archive must hide the counts and the bar, which describe a restore from the
    // former one.
    ClickRow(w.lisSauvegardes(), 0);
    QVERIFY(!counts->isVisible());
    QVERIFY(!w.findChild<QProgressBar*>(QStringLiteral("prgProgress"))->isVisible());
}

// "Annuler" half way: the restore stops between two files; every file there
// is whole, none half written, and the window says so.
void tst_RestoreWindow::cancelHalfWayLeavesNoHalfFile()
{
    brmtest::TempTree tree;
    // Files f00.bin to f29.bin, each of 1 << 20 bytes with its own seed, 30 Mo together. Different
    // contents let the comparison below notice a file written under another's name.
    for (int i = 0; i < 30; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QChar(u'0')), brmtest::noise(1 << 20, quint32(i))));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("pw"), 2)));

    CancellingWindow w;
    QVERIFY(Open(w, w.Controller(), tree.path("T.ksv")));
    ClickCheckBox(w.treFichiers(), w.Model()->IndexOfPath(Stored(tree.path("src"))));
    QCOMPARE(w.lblCoches()->text(), QStringLiteral("30 fichiers cochés (30 Mo)."));
    ChooseFolder(w, tree.path("out"));
    // Set just before the click, so the cancelling is armed for this restore alone.
    w.cancelAt = 10;
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    // Checked straight after the click, with no wait between: the other tests rely on Busy() being
    // true at this point when they wait for it to end.
    QVERIFY(w.Busy());
    QVERIFY(w.cmdAnnuler()->isVisible());
    // The window cannot be closed while the job runs; "Fermer" comes back once it has stopped.
    QVERIFY(!w.cmdFermer()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 60000);
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Opération annulée par l'utilisateur."));
    QCOMPARE(w.windowTitle(), QStringLiteral("Korvane"));
    QVERIFY(!w.cmdAnnuler()->isVisible());
    QVERIFY(w.cmdFermer()->isEnabled());
    const QString back = tree.path("out") + tree.path("src");
    // Hidden files are listed too, so a partial file under a dot name would be found and would
    // fail the comparison with the source.
    const QStringList present = QDir(back).entryList(QDir::Files | QDir::Hidden);
    // The click comes at the tenth finished file, so ten at least are there. The job may finish
    // another before it stops, so the exact number is left open, but 30 would mean that nothing
    // was cancelled.
    QVERIFY2(present.size() >= 10 && present.size() < 30, qPrintable(present.join(u' ')));
    for (const QString& name : present)
        QVERIFY2(tree.read("out" + tree.path("src") + u'/' + name) == tree.read("src/" + name), qPrintable(name));
    QCOMPARE(Leftovers(tree.root()), QStringList());
    // The messages tell how far it came.
    QVERIFY(w.cmdMessage()->isVisible());
}

// To the original places: a file the set saves today comes back there; a
// folder to restore into must be given.
void tst_RestoreWindow::originalPlacesAndRefusals()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "original", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6))));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("pw"))));
    // Read after the run and before the file is removed; this is the state the restore has to
    // bring back.
    const Saved saved = SavedState(tree.path("src/a.txt"));
    QVERIFY(QFile::remove(tree.path("src/a.txt")));

    frmRestauration w;
    QVERIFY(Open(w, w.Controller(), tree.path("T.ksv")));
    ClickCheckBox(w.treFichiers(), w.Model()->IndexOfPath(Stored(tree.path("src/a.txt"))));
    // "dans le répertoire" with no folder typed: said, nothing done.
    ClickOption(w.optDestination(1));
    ModalAnswers answers;
    // The box holds up the program until it is answered, so its answer is prepared before the
    // click.
    answers.box(QMessageBox::Ok);
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    // Waits until the answer has been given and the box is gone; otherwise the next clicks could
    // meet a window that is still blocked.
    QTRY_VERIFY(answers.done() && !QApplication::activeModalWidget());
    QCOMPARE(answers.seen.value(0).text, QStringLiteral("Spécifiez un répertoire de restauration."));
    QCOMPARE(answers.seen.value(0).icon, QMessageBox::Critical);
    QCOMPARE(answers.seen.value(0).caption, QStringLiteral("Korvane"));
    // The refusal comes before any job is started.
    QVERIFY(!w.Busy());

    // The original places need no folder, so its entry is switched off.
    ClickOption(w.optDestination(0));
    QVERIFY(!w.brmDossier()->isEnabled());
    QTest::mouseClick(w.cmdRestaurer(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy(), 60000);
    QCOMPARE(Shown(w.lblInfo()), QStringLiteral("Restauration terminée : 1 fichier restauré."));
    QString why;
    QVERIFY2(SameAs(tree.path("src/a.txt"), saved, &why), qPrintable(why));
    // A restore without trouble offers no messages, unlike the cancelled one above.
    QVERIFY(!w.cmdMessage()->isVisible());
    QCOMPARE(answers.unexpected.size(), 0);
}

// Tab goes through the controls top to bottom, then the buttons; the
// mnemonics reach the options, the filter and the buttons.
void tst_RestoreWindow::keyboardOrder()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    // The path entry is an inner field called Text1, so the name of the control around it is given
    // instead. A missing focus gives "none" rather than a crash.
    auto name = [](QWidget* w) {
        return !w ? QStringLiteral("none")
               : w->objectName() == u"Text1" ? w->parentWidget()->objectName()
                                             : w->objectName();
    };
    auto tabs = [&](int count) {
        QStringList seen;
        for (int i = 0; i < count; ++i) {
            // The key goes to whichever widget has the focus at that moment, since each Tab moves
            // it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << name(QApplication::focusWidget());
        }
        return seen;
    };

    frmRestauration w;
    QVERIFY(Open(w, w.Controller(), tree.path("T.ksv")));
    QApplication::setActiveWindow(&w);
    // The focus can be followed just in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The folder option by its key, then Tab into its path entry.
    QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(w.optDestination(1)->isChecked());
    QCOMPARE(tabs(1), QStringList{"brmDossier"});
    QTest::keyClicks(QApplication::focusWidget(), tree.path("out"));
    QCOMPARE(w.brmDossier()->Text(), tree.path("out"));
    w.lisSauvegardes()->setFocus();
    // The options count as one stop, at the one that is checked. The restore button is absent
    // because no file is checked and a disabled button takes no focus. The sixth Tab comes round
    // to the list again.
    QCOMPARE(tabs(6), (QStringList{"txtFiltre", "treFichiers", "optDestination_1", "brmDossier", "cmdFermer",
                                      "lisSauvegardes"}));
    QTest::keyClick(&w, Qt::Key_I, Qt::AltModifier);
    QCOMPARE(name(QApplication::focusWidget()), QStringLiteral("txtFiltre"));

    frmVerification v;
    QVERIFY(Open(v, v.Controller(), tree.path("T.ksv")));
    QApplication::setActiveWindow(&v);
    QVERIFY(QTest::qWaitForWindowActive(&v));
    v.lisSauvegardes()->setFocus();
    // The fourth Tab closes the circle here.
    QCOMPARE(tabs(4), (QStringList{"cmdVérifier_0", "cmdVérifier_1", "cmdFermer", "lisSauvegardes"}));
}

void tst_RestoreWindow::verifyWindow_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("states"); // per row, newest first
    QTest::newRow("damaged newest, all") << "byte" << true << QStringList{"endommagée", "bonne"};
    // The older archive was not tested, so its state stays empty rather than good.
    QTest::newRow("damaged newest alone") << "byte" << false << QStringList{"endommagée", ""};
    QTest::newRow("good, all") << "" << true << QStringList{"bonne", "bonne"};
    // The password belongs to the set, so both archives fail, and they are called wrongly opened
    // rather than damaged.
    QTest::newRow("wrong password") << "password" << true << QStringList{"mauvais mot de passe", "mauvais mot de passe"};
}

// Each archive tested gets its verdict in its row, a damaged one the files
// that are, and a newest archive that is not good is said plainly.
void tst_RestoreWindow::verifyWindow()
{
    QFETCH(QString, fault);
    QFETCH(bool, all);
    QFETCH(QStringList, states);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "premier fichier, intact"));
    QVERIFY(tree.file("src/b.txt", QByteArray("MARQUEUR-") + QByteArray(4000, 'b')));
    QVERIFY(tree.folder("dest"));
    BackupSet set = FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("pw"), 3);
    QVERIFY(WriteAndRun(tree.path("T.ksv"), set));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), set));
    if (fault == u"byte") {
        QByteArray bytes = tree.read("dest/T02.zip");
        // In a ZIP file a name stands just ahead of its data, so its first occurrence plus 200
        // bytes lies beyond the header, where the damage is to hit b.txt and leave a.txt intact.
        const qsizetype at = bytes.indexOf(Stored(tree.path("src/b.txt")).toUtf8()) + 200;
        // A name that is not found gives -1 + 200 = 199 and fails here, before a byte elsewhere is
        // changed.
        QVERIFY(at > 200);
        // An exclusive or with a value other than 0 changes the byte whatever it was, and the
        // length of the archive stays the same.
        bytes[at] = char(bytes[at] ^ 0x55);
        QVERIFY(tree.file("dest/T02.zip", bytes));
    }

    frmVerification w;
    if (fault == u"password") {
        // The set as an editor shows it, its password changed since.
        set.Password = QStringLiteral("autre");
        // The set is handed over from memory: the file on disk still has the password the archives
        // were made with, so Open() would load the right one.
        w.Controller().UseSet(set, tree.path("T.ksv"));
        w.show();
        QTRY_VERIFY(w.Loaded() && w.cmdVerifier(0)->isEnabled());
    } else {
        QVERIFY(Open(w, w.Controller(), tree.path("T.ksv")));
    }
    ModalAnswers answers;
    // In both faulty cases the newest archive is among the bad ones, and that is what brings the
    // warning box.
    const bool warned = fault != u"";
    if (warned)
        answers.box(QMessageBox::Ok);
    // Button 0 tests every archive, button 1 the chosen one, which is the newest here as no row
    // was clicked.
    QTest::mouseClick(w.cmdVerifier(all ? 0 : 1), Qt::LeftButton);
    // Waits for the answer as well as for the job, so that the box cannot still be open when the
    // results are read.
    QTRY_VERIFY_WITH_TIMEOUT(!w.Busy() && answers.done(), 60000);
    QTreeWidget* list = w.lisSauvegardes();
    for (int row = 0; row < 2; ++row)
        QCOMPARE(list->topLevelItem(row)->text(5), states[row]);
    if (fault == u"byte") {
        QTreeWidgetItem* newest = list->topLevelItem(0);
        // One child row for the one damaged file; a.txt was read well and gets none.
        QCOMPARE(newest->childCount(), 1);
        QCOMPARE(newest->child(0)->text(0), QStringLiteral("illisible : ") + tree.path("src/b.txt"));
        QVERIFY(newest->isExpanded());
        QVERIFY(newest->toolTip(5).startsWith(QStringLiteral("T02.zip (sauvegarde du ")));
    }
    const QString warning = VerifyController::NewestNotGoodText(QStringLiteral("T02.zip"));
    QCOMPARE(w.lblAlerte()->isVisible(), warned);
    if (warned) {
        QCOMPARE(w.lblAlerte()->text(), warning);
        QCOMPARE(answers.seen.value(0).text, warning);
        QCOMPARE(answers.seen.value(0).icon, QMessageBox::Warning);
    }
    // Counted from the expected states: 1 for the changed byte, 2 for the wrong password, 0 when
    // both are good.
    const int bad = int(states.count(QStringLiteral("endommagée")) + states.count(QStringLiteral("mauvais mot de passe")));
    const int checked = all ? 2 : 1;
    // With one bad archive of two the text ends in "1 sauvegarde sur 2 n'est pas bonne."; with two
    // it turns to the plural. When none is bad, the wording depends on whether one or both were
    // tested.
    QCOMPARE(Shown(w.lblInfo()),
             bad == 0 ? (checked == 1 ? QStringLiteral("Vérification terminée : la sauvegarde est bonne.")
                                      : QStringLiteral("Vérification terminée : toutes les sauvegardes sont bonnes."))
                      : QStringLiteral("Vérification terminée : %1 sauvegarde%2 sur %3 %4")
                            .arg(bad)
                            .arg(bad > 1 ? "s" : "")
                            .arg(checked)
                            .arg(bad > 1 ? "ne sont pas bonnes." : "n'est pas bonne."));
    // The counts stay with the outcome.
    QLabel* counts = w.findChild<QLabel*>(QStringLiteral("lblProgression"));
    QVERIFY(counts->isVisible());
    // Each archive holds two files, so testing both gives "4 fichiers sur 4". Files that could not
    // be read count as done too.
    QCOMPARE(counts->text(), QStringLiteral("%1 fichiers sur %1").arg(2 * checked));
    QCOMPARE(answers.unexpected.size(), 0);
}

// korvane /r and /v: the window alone for a set file; one that cannot be
// read is said in a box; without a display the program says what to use.
void tst_RestoreWindow::commandLine()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));

    {
        ModalAnswers answers;
        answers.box(QMessageBox::Ok);
        // The call returns after the box is closed, so the answer is queued first. The code 3
        // stands for a set file that could not be read.
        QCOMPARE(RestoreWindowMode::Open(RestoreWindowMode::Window::Restore, tree.path("absent.ksv")), 3);
        QCOMPARE(answers.seen.value(0).icon, QMessageBox::Critical);
        QVERIFY2(answers.seen.value(0).text.contains(tree.path("absent.ksv")), qPrintable(answers.seen.value(0).text));
    }
    for (const auto kind : {RestoreWindowMode::Window::Restore, RestoreWindowMode::Window::Verify}) {
        // The window shows alone; Fermer ends it.
        int rows = -1;
        QString name;
        QTimer poll;
        // Open() returns when its window is closed, so the test can look at the window just from a
        // timer that fires while the call is running.
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* w = qobject_cast<SetArchivesWindow*>(top);
                // A window that is hidden or still loading is passed over, and the next tick, 20
                // milliseconds later, looks again.
                if (!w || !w->isVisible() || !w->Loaded() || w->Busy())
                    continue;
                name = w->objectName();
                rows = w->lisSauvegardes()->topLevelItemCount();
                // The values are taken before this click, which ends the window and lets Open()
                // return.
                QTest::mouseClick(w->cmdFermer(), Qt::LeftButton);
            }
        });
        poll.start(20);
        QCOMPARE(RestoreWindowMode::Open(kind, tree.path("T.ksv")), 0);
        // The set ran once, so one archive is listed; -1 would mean that the timer never found a
        // window that was ready.
        QCOMPARE(rows, 1);
        QCOMPARE(name, kind == RestoreWindowMode::Window::Restore ? "frmRestauration" : "frmVerification");
    }

    // The program: its help, and no window without a display.
    QProcessEnvironment env = runtest::BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString korvane = brmtest::binDir() + QStringLiteral("/korvane");
    QByteArray output;
    // The help needs no display and ends with 0.
    QCOMPARE(brmtest::runProgram(korvane, {QStringLiteral("--help")}, &output, env), 0);
    for (const char* line : {"  korvane /r FICHIER.ksv\n", "  korvane /v FICHIER.ksv\n"})
        QVERIFY2(output.contains(line), output.constData());
    // The code 2 differs from the 3 of an unreadable set: this set file is good, and it is the
    // display that is lacking.
    QCOMPARE(brmtest::runProgram(korvane, {QStringLiteral("/r"), tree.path("T.ksv")}, &output, env), 2);
    QVERIFY2(QString::fromUtf8(output).contains(QStringLiteral("la fenêtre de restauration a besoin d'un affichage "
                                                               "graphique")),
             output.constData());
    QCOMPARE(brmtest::runProgram(korvane, {QStringLiteral("/v")}, &output, env), 2);
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_RestoreWindow)
#include "tst_restorewindow.moc"
