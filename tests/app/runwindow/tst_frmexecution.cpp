// The run window and its messages window as the user sees them, on Qt's
// offscreen platform, driving real runs through Tarnel on a private bus.
#include "brmdock.h"
#include "frmexecution.h"
#include "frmmessage.h"
#include "modalanswers.h"
#include "programstate.h"
#include "runmode.h"
#include "runsupport.h"
#include "temptree.h"
#include "testversion.h"

#include "engine.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

using namespace runtest;

namespace {

// What a run window shows, found by the design's control names.
struct Window
{
    // The constructor only sets the source. The run goes on once the window is shown and events
    // are processed, so a test can still change things between the two.
    frmExecution w;
    explicit Window(const QString& setPath) { w.SetSource(setPath, false); }

    // These lookups give null if a control is renamed, and the tests use the result unchecked, so
    // the object names must stay as they are.
    QLabel* lblInfo() const { return w.findChild<QLabel*>("lblInfo"); }
    // The label's text as read (without the wrap points after each "/").
    QString info() const { return lblInfo()->text().remove(QChar(0x200B)); }
    QPushButton* cmdCancel() const { return w.findChild<QPushButton*>("cmdCancel"); }
    QPushButton* cmdMessage() const { return w.findChild<QPushButton*>("cmdMessage"); }
    QPushButton* cmdClose() const { return w.findChild<QPushButton*>("cmdClose"); }
    // How far the controls are moved right when the window is wider than
    // designed (for its title).
    int offset() const { return (w.width() - 355) / 2; }
    // Visible buttons as "name@left", left in the design's place.
    QStringList buttons() const
    {
        // The order is fixed by the loop, not by the places on screen: "cmdMessage@192" comes
        // before "cmdClose@48" although Fermer is then on the left. The list is empty until the
        // window is shown, since isVisible is false for a child of a hidden window.
        QStringList shown;
        for (QPushButton* b : {cmdCancel(), cmdMessage(), cmdClose()})
            if (b->isVisible())
                shown << b->objectName() + u'@' + QString::number(b->x() - offset());
        return shown;
    }
    bool runToEnd(int ms = 30000)
    {
        w.show();
        // Events are handled while waiting, which lets the run, its timers and its modal boxes
        // work. False means that the time ran out first.
        return QTest::qWaitFor([this] { return w.Controller().Finished(); }, ms);
    }
};

} // namespace

// Most tests follow one path: simpleSet writes a set into a temporary tree, Window loads it,
// runToEnd shows the window and waits, then the label, buttons, title and files are compared.
// Tests that meet a modal window register a ModalAnswers handler first, because the call that
// opens it doesn't return until it is closed.
class tst_frmExecution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void designPlaces();
    void buttonsPerOutcome_data();
    void buttonsPerOutcome();
    void countdownCaptions();
    void detailsStopCountdownForGood_data();
    void detailsStopCountdownForGood();
    void panelText();
    void cancelClickDuringLongRun_data();
    void cancelClickDuringLongRun();
    void versionConflictBox();
    void longPathFitsAboveButtons();
    void startUpRunEndsWhenWindowCloses();
    void editorRunIsModalOverTheEditor();
    void qtTextsInFrench();
    void titleBars_data();
    void titleBars();
    void messagesOpenOnTheFirst_data();
    void messagesOpenOnTheFirst();

private:
    /// passwordLine "1" (encryption without a password) makes the job fail.
    QString simpleSet(brmtest::TempTree& tree, const QStringList& data = {},
                      const QString& passwordLine = QStringLiteral("0"));
    // Started once and kept for the whole class, since the tests share it; buttonsPerOutcome
    // leaves it for a moment and must come back to it.
    brmtest::PrivateBus m_bus;
};

void tst_frmExecution::initTestCase()
{
    QVERIFY(m_bus.start());
    UseBus(m_bus);
}

// An empty data list stands for a single "X" line on src/a.txt. The set is named Travail.ksv, so
// its first archive is dest/Travail01.zip.
QString tst_frmExecution::simpleSet(brmtest::TempTree& tree, const QStringList& data, const QString& passwordLine)
{
    // A test may have written its own src/a.txt before, as panelText does with 5000 bytes, and
    // that content must be kept.
    if (!tree.exists("src/a.txt"))
        tree.file("src/a.txt", "a");
    tree.folder("dest");
    const QString set = tree.path("Travail.ksv");
    WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, passwordLine, "0",
                              data.isEmpty() ? QStringList{"X" + tree.path("src/a.txt")} : data));
    return set;
}

void tst_frmExecution::designPlaces()
{
    brmtest::TempTree tree;
    Window win(simpleSet(tree));
    frmExecution& w = win.w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Korvane"));
    // The design's size, wider only where the title bar needs it, the
    // controls kept in their places around the middle.
    QVERIFY(w.width() >= 355);
    QCOMPARE(w.height(), 84);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    const int dx = win.offset();
    QCOMPARE(win.lblInfo()->geometry(), QRect(dx, 8, 345, 65));
    QCOMPARE(w.findChild<QWidget*>("prgProgress")->geometry(), QRect(dx + 16, 39, 323, 15));
    QCOMPARE(win.cmdCancel()->text(), QStringLiteral("Annuler"));
    QCOMPARE(win.cmdCancel()->geometry(), QRect(dx + 133, 56, 89, 25));
    QCOMPARE(win.cmdMessage()->text(), QStringLiteral("Précisions..."));
    QCOMPARE(win.cmdMessage()->geometry(), QRect(dx + 192, 56, 89, 25));
    QVERIFY(win.cmdMessage()->isDefault());
    QCOMPARE(win.cmdClose()->text(), QStringLiteral("Fermer"));
    // The same place as Annuler: the two buttons stand in for each other and are not shown
    // together.
    QCOMPARE(win.cmdClose()->geometry(), QRect(dx + 133, 56, 89, 25));
    // isHidden and not isVisible, because the window itself hasn't been shown: isVisible would be
    // false for all three buttons and prove nothing.
    QVERIFY(win.cmdMessage()->isHidden());
    QVERIFY(win.cmdClose()->isHidden());
    QVERIFY(!win.cmdCancel()->isHidden());
    // One tick a second, which is what makes the number in the countdown caption a number of
    // seconds.
    QCOMPARE(w.Controller().CountdownTimer().interval(), 1000);

    frmMessage m(&w);
    QCOMPARE(m.windowTitle(), QStringLiteral("Korvane"));
    QCOMPARE(m.size(), QSize(450, 294));
    QVERIFY(m.windowFlags() & Qt::Tool);
    // The hint is a mask of the minimize and maximize bits, so this fails if either of them is
    // set.
    QVERIFY(!(m.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(m.Dock()->geometry(), QRect(0, 0, 449, 257));
    QCOMPARE(m.Dock()->Caption(), QStringLiteral("Messages"));
    QVERIFY(!m.Dock()->IsTextLocked());
    QCOMPARE(m.CloseButton()->text(), QStringLiteral("Fermer"));
    QCOMPARE(m.CloseButton()->geometry(), QRect(176, 264, 105, 25));
    QVERIFY(m.CloseButton()->isDefault());
}

void tst_frmExecution::buttonsPerOutcome_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("buttons");
    // Whether the window closes by itself. The two rows where the run could not begin have no
    // countdown, so that window waits for the user.
    QTest::addColumn<bool>("countdown");
    QTest::newRow("done") << "done" << "Opération terminée." << QStringList{"cmdClose@133"} << true;
    QTest::newRow("nothing to back up") << "nothing" << "Aucune donnée à sauvegarder."
                                        << QStringList{"cmdClose@133"} << true;
    // The only row with something to read in the messages window, hence the second button and
    // Fermer moved left to 48.
    QTest::newRow("general error") << "error"
                                   << "Des erreurs ont été rencontrées lors de la compression des fichiers."
                                   << QStringList{"cmdMessage@192", "cmdClose@48"} << true;
    // The label is only the beginning here; the test adds the path of its set file.
    QTest::newRow("preparation failed") << "header" << "Erreur dans l'en-tête du fichier "
                                        << QStringList{"cmdClose@133"} << false;
    QTest::newRow("engine unreachable") << "engine" << "Impossible de démarrer le moteur de compression."
                                        << QStringList{"cmdClose@133"} << false;
}

void tst_frmExecution::buttonsPerOutcome()
{
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(QStringList, buttons);
    QFETCH(bool, countdown);
    brmtest::TempTree tree;
    QString set;
    if (kind == "nothing") {
        set = simpleSet(tree, {"B" + tree.path("src/*.rien")});
    } else if (kind == "error") {
        // Encrypted without a password: the job refuses to start.
        set = simpleSet(tree, {}, QStringLiteral("1"));
    } else if (kind == "header") {
        set = tree.path("Mauvais.ksv");
        QVERIFY(WriteRawSet(set, {"Set de sauvegarde", "2.0.0"}));
        // The whole path is expected, so the temporary folder must be short enough for the label
        // not to shorten it, as it does in longPathFitsAboveButtons.
        label += set;
    } else {
        set = simpleSet(tree);
    }
    // Declared outside the if so that the bus and the folder last until the window is gone; the
    // other rows never start this bus.
    brmtest::PrivateBus empty;
    QTemporaryDir noServer;
    if (kind == "engine") {
        // A bus that cannot activate Tarnel, and no tarnel beside the client.
        QVERIFY(empty.start(noServer.path() + QStringLiteral("/tarnel")));
        tarnel::Engine::SetBusAddress(empty.address());
        tarnel::Engine::SetServerFolder(noServer.path());
    }
    Window win(set);
    // Put back before the next check: a failing QVERIFY leaves the function at once, and the
    // following tests would otherwise be left on the empty bus. The window has been built by then,
    // with the other address in force.
    UseBus(m_bus);
    QVERIFY(win.runToEnd());
    QCOMPARE(win.info(), label);
    QCOMPARE(win.buttons(), buttons);
    for (QPushButton* b : {win.cmdClose(), win.cmdMessage()})
        QCOMPARE(b->y(), 56);
    if (buttons.size() == 2)
        QVERIFY(win.cmdMessage()->isDefault());
    QCOMPARE(win.w.Controller().CountdownTimer().isActive(), countdown);
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane"));

    QTest::mouseClick(win.cmdClose(), Qt::LeftButton);
    QVERIFY(!win.w.isVisible());
}

// The captions read 59 down to 0 seconds; the 61st tick closes the window.
void tst_frmExecution::countdownCaptions()
{
    brmtest::TempTree tree;
    Window win(simpleSet(tree));
    QVERIFY(win.runToEnd());
    RunController& c = win.w.Controller();
    QVERIFY(c.CountdownTimer().isActive());
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane"));
    // The ticks are called directly so as not to wait a minute. No events are processed between
    // them, so the real timer can't add one of its own. Tick n shows 60 - n: the first gives 59,
    // the loop below brings the total to 59 ticks and so to 1 s, and the 60th gives 0.
    c.CountdownTick();
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane (fermeture automatique dans 59 s)"));
    for (int i = 2; i <= 59; ++i)
        c.CountdownTick();
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane (fermeture automatique dans 1 s)"));
    c.CountdownTick();
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane (fermeture automatique dans 0 s)"));
    // At 0 s the window is still open; it takes one more tick to close it and stop the timer.
    QVERIFY(win.w.isVisible());
    c.CountdownTick();
    QVERIFY(!win.w.isVisible());
    QVERIFY(!c.CountdownTimer().isActive());
}

void tst_frmExecution::detailsStopCountdownForGood_data()
{
    // The messages window can be left in two ways, and both must bring the run window back to the
    // same state.
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("closed with its Fermer") << false;
    QTest::newRow("closed with its close box") << true;
}

// "Précisions..." stops the countdown, shows the messages modally; closing
// them puts "Fermer" back alone at 133 and the countdown stays stopped.
void tst_frmExecution::detailsStopCountdownForGood()
{
    QFETCH(bool, closeBox);
    brmtest::TempTree tree;
    Window win(simpleSet(tree, {}, QStringLiteral("1"))); // the job refuses to start
    QVERIFY(win.runToEnd());
    RunController& c = win.w.Controller();
    QCOMPARE(win.buttons(), (QStringList{"cmdMessage@192", "cmdClose@48"}));
    // Two ticks put a countdown in the title (60 - 2 = 58), so that its return to the plain
    // caption can be seen later.
    c.CountdownTick();
    c.CountdownTick();
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane (fermeture automatique dans 58 s)"));

    QString caption;
    bool timerStopped = false;
    QString panel;
    bool shown = false;
    ModalAnswers answers;
    // The handler only collects values, and the checks come after the click: a QVERIFY in here
    // would leave just the lambda, and the test would go on. It must be registered before the
    // click, which returns only when the messages are closed.
    answers.dialog([&](QWidget* modal) {
        auto* messages = qobject_cast<frmMessage*>(modal);
        if (!messages)
            return;
        // The parent matters: it keeps the messages above the run window they belong to.
        shown = messages->isVisible() && messages->parentWidget() == &win.w;
        caption = win.w.windowTitle();
        timerStopped = !c.CountdownTimer().isActive();
        panel = messages->Dock()->Text();
        if (closeBox)
            messages->close();
        else
            QTest::mouseClick(messages->CloseButton(), Qt::LeftButton);
    });
    QTest::mouseClick(win.cmdMessage(), Qt::LeftButton);
    // Stays false if no messages window came up, so the values compared below are known to have
    // been collected.
    QVERIFY(shown);
    QCOMPARE(caption, QStringLiteral("Korvane"));
    QVERIFY(timerStopped);
    QVERIFY2(!panel.trimmed().isEmpty(), qPrintable(panel));
    QCOMPARE(win.buttons(), QStringList{"cmdClose@133"});
    // Checked again after the closing, as the check made in the handler doesn't show that the
    // timer isn't started anew.
    QVERIFY(!c.CountdownTimer().isActive());
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Korvane"));
}

// The job's other messages reach the panel with its line ends; the ratio
// notes never do; the user may edit the text.
void tst_frmExecution::panelText()
{
    brmtest::TempTree tree;
    // Five thousand equal bytes compress very well, so the job has a ratio to report and its
    // absence from the panel means something.
    QVERIFY(tree.file("src/a.txt", QByteArray(5000, 'a')));
    // The second file doesn't exist: it gives the panel a message while the first one still lets
    // the job run.
    Window win(simpleSet(tree, {"X" + tree.path("src/a.txt"), "X" + tree.path("src/absent.txt")}));
    QVERIFY(win.runToEnd());
    frmMessage* messages = win.w.Messages();
    QVERIFY(messages);
    // The messages window is filled during the run without being shown; only "Précisions..." opens
    // it.
    QVERIFY(!messages->isVisible());
    const QString text = messages->Dock()->Text();
    // The name is followed by the end of its line and an empty line, which shows that line ends
    // arrive unchanged.
    QVERIFY2(text.contains(QStringLiteral("absent.txt\n\n")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("deflated")));
    QVERIFY(!text.contains(QStringLiteral("adding")));
    auto* edit = messages->Dock()->findChild<QPlainTextEdit*>("Text1");
    QVERIFY(edit);
    QVERIFY(!edit->isReadOnly());
}

void tst_frmExecution::cancelClickDuringLongRun_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Annuler clicked") << false;
    QTest::newRow("Escape pressed") << true;
}

void tst_frmExecution::cancelClickDuringLongRun()
{
    QFETCH(bool, escape);
    brmtest::TempTree tree;
    // Forty files of 1 << 20 bytes (1 MiB) make 40 MiB of noise that hardly shrinks, so that the
    // job is still busy when the cancel comes.
    for (int i = 0; i < 40; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i), Noise(1 << 20, i)));
    Window win(simpleSet(tree, {"A" + tree.path("src/*.*")}));
    win.w.show();
    // Waits until a file is being processed, so that the cancel reaches a working job and not the
    // preparation.
    QVERIFY(QTest::qWaitFor([&] { return win.info().startsWith(QStringLiteral("Traite\n")); }, 20000));
    // If the run had already ended, the cancel below would test nothing; a failure here means that
    // the data is too small for the machine.
    QVERIFY(!win.w.Controller().Finished());
    if (escape)
        QTest::keyClick(&win.w, Qt::Key_Escape);
    else
        QTest::mouseClick(win.cmdCancel(), Qt::LeftButton);
    // Compared with no wait in between: the title changes within the click or key press itself,
    // while the window stays open until the job has really stopped.
    QCOMPARE(win.w.windowTitle(), QStringLiteral("Annulation. Veuillez patienter..."));
    QVERIFY(win.w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(win.w.Controller().Finished(), 30000);
    QCOMPARE(win.info(), QStringLiteral("Opération annulée par l'utilisateur."));
    QCOMPARE(win.buttons(), QStringList{"cmdClose@133"});
    // No archive under the final name is left by a cancelled run.
    QVERIFY(!QFileInfo::exists(tree.path("dest/Travail01.zip")));
}

// Run mode shows the version conflict as the editor does, and goes on.
void tst_frmExecution::versionConflictBox()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Ancien.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", QString(),
                                      {"X" + tree.path("src/a.txt")}, "1.5.0")));
    Window win(set);
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalAnswers answers;
    // The box opens during runToEnd and holds up the run until it is answered; without the click
    // on OK the wait would run out.
    answers.dialog([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(win.runToEnd());
    // The title is still empty if the box never came, so this comparison also proves that it was
    // shown.
    QCOMPARE(title, QStringLiteral("Korvane"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(text, VersionConflictMessage(QStringLiteral("1.5.0")));
    QCOMPARE(win.info(), QStringLiteral("Opération terminée."));
    QVERIFY(QFileInfo::exists(tree.path("dest/Ancien01.zip")));
}

// A long path in the label is shortened in its middle so that nothing runs
// under the buttons.
void tst_frmExecution::longPathFitsAboveButtons()
{
    brmtest::TempTree tree;
    QString deep = QStringLiteral("src");
    // Twelve folders of 32 or 33 characters, slash included, add 10 * 32 + 2 * 33 = 386 characters
    // to the path, far more than the label can hold.
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("/un-dossier-au-nom-plutot-long-%1").arg(i);
    QVERIFY(tree.folder(deep));
    const QString set = tree.path(deep + "/Mauvais.ksv");
    // A wrong first line makes the run stop at the header, the error that puts the path of the set
    // in the label.
    QVERIFY(WriteRawSet(set, {"Pas un set"}));
    Window win(set);
    QVERIFY(win.runToEnd());
    // Kept with its wrap points, unlike info(), because the measurement below must break the lines
    // where the label does.
    const QString shown = win.lblInfo()->text();
    QVERIFY(win.info().startsWith(QStringLiteral("Erreur dans l'en-tête du fichier /")));
    QVERIFY(win.info().endsWith(QStringLiteral("Mauvais.ksv")));
    QVERIFY(win.info().contains(QChar(0x2026))); // shortened in the middle
    const QFontMetrics fm(win.lblInfo()->font());
    // The height of 10000 leaves the text free to take as many lines as it needs, so the result is
    // its true height at the label's width.
    const QRect needed = fm.boundingRect(QRect(0, 0, win.lblInfo()->width(), 10000),
                                         Qt::TextWordWrap | Qt::AlignHCenter, shown);
    QVERIFY2(win.lblInfo()->y() + needed.height() <= win.cmdClose()->y(), qPrintable(shown));
    // A piece with no wrap point would make the text wider than the label instead of higher.
    QVERIFY(needed.width() <= win.lblInfo()->width());
}

// Start-up's run hand-over: the window alone, and the call returns once it
// has closed.
void tst_frmExecution::startUpRunEndsWhenWindowCloses()
{
    brmtest::TempTree tree;
    const QString set = simpleSet(tree);
    bool sawWindow = false;
    QTimer poll;
    poll.setInterval(20);
    // RunInWindow doesn't return before the window closes, so the window can only be inspected and
    // closed from a timer that fires inside its event loop.
    connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<frmExecution*>(top);
            if (w && w->isVisible() && w->Controller().Finished()) {
                // Stored before the click, because the window may be gone once it has been closed.
                sawWindow = !w->parentWidget() && !w->isModal();
                w->findChild<QPushButton*>("cmdClose")->click();
            }
        }
    });
    poll.start();
    // If the run never finishes, closing every window after 30 s lets RunInWindow return, and the
    // checks fail instead of the test hanging.
    QTimer::singleShot(30000, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
    });
    QCOMPARE(RunMode::RunInWindow(set), 0);
    QVERIFY(sawWindow);
    QVERIFY(QFileInfo::exists(tree.path("dest/Travail01.zip")));
}

// The editor's hand-over: the set as shown, named after CurrentSetPath, in a
// window modal over the editor.
void tst_frmExecution::editorRunIsModalOverTheEditor()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    // The set exists only in memory: the run takes its lines from here and no .ksv file is
    // written.
    BackupSet set;
    set.Destination = tree.path("dest");
    set.Lines = {{"X", tree.path("src/a.txt")}};
    QWidget editor;
    editor.show();
    bool modalOverEditor = false;
    QString label;
    ModalAnswers answers;
    // Fermer shows only at the end of a run, so waiting for it is waiting for the run; the
    // callback reads the window before the button is pressed.
    answers.dialog(ModalAnswers::pressWhenVisible(QStringLiteral("cmdClose"), [&](QWidget* w) {
        auto* window = qobject_cast<frmExecution*>(w);
        modalOverEditor = window && window->Controller().Finished() && w->parentWidget() == &editor
                          && w->isModal();
        label = w->findChild<QLabel*>("lblInfo")->text();
    }), 30000);
    // A bare name with no folder: only its base is used, and the archive becomes "Sans
    // Titre01.zip".
    RunMode::RunFromEditor(&editor, set, QStringLiteral("Sans Titre.ksv"));
    QVERIFY(!answers.timedOut);
    QVERIFY(modalOverEditor);
    QCOMPARE(label, QStringLiteral("Opération terminée."));
    QVERIFY(Common::RunFromEditor);
    QCOMPARE(tree.entries("dest"), QStringList{"Sans Titre01.zip"});
}

void tst_frmExecution::qtTextsInFrench()
{
    QVERIFY(RunMode::InstallFrench(*qApp));
    QCOMPARE(QLocale().language(), QLocale::French);
    // Built after the translation is installed, because the standard buttons take their text when
    // they are created.
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    // The & that marks the keyboard shortcut isn't part of the word, and the translation is free
    // to put it on any letter.
    QCOMPARE(box.button(QDialogButtonBox::Yes)->text().remove(u'&'), QStringLiteral("Oui"));
    QCOMPARE(box.button(QDialogButtonBox::No)->text().remove(u'&'), QStringLiteral("Non"));
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Annuler"));
}

void tst_frmExecution::titleBars_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("flags");     // what the window asks of the window manager
    QTest::addColumn<QStringList>("captions");
    QStringList countdown;
    // All sixty captions are listed because the widest depends on the digits of the font.
    for (int s = 59; s >= 0; --s)
        countdown << RunController::CountdownCaption(s);
    // The run window: a title, no button, no system menu.
    QTest::newRow("run window")
        << "frmExecution"
        << int(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
        << (QStringList{RunController::Caption, RunController::CancelCaption} + countdown);
    // The messages window: a tool window with its close box only (Qt adds the
    // menu that goes with a close box).
    QTest::newRow("messages window")
        << "frmMessage"
        << int(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
               | Qt::WindowSystemMenuHint)
        << QStringList{QStringLiteral("Korvane")};
}

// Each window asks for the title-bar buttons it has and no others, and is
// wide enough for every caption it shows, in the desktop's bold title font,
// beside the icon and three buttons that some window managers draw anyway.
void tst_frmExecution::titleBars()
{
    QFETCH(QString, window);
    QFETCH(int, flags);
    QFETCH(QStringList, captions);
    brmtest::TempTree tree;
    Window win(simpleSet(tree));
    frmMessage messages(&win.w);
    // The cast gives both branches of the conditional one type, QWidget*; the two window classes
    // have no other in common here.
    QWidget* w = window == "frmMessage" ? static_cast<QWidget*>(&messages) : &win.w;
    // The whole value is compared, not single bits, so a flag too many fails as well as a missing
    // one.
    QCOMPARE(int(w->windowFlags()), flags);
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics fm(font);
    for (const QString& caption : std::as_const(captions))
        QVERIFY2(fm.horizontalAdvance(caption) + 4 * fm.height() <= w->width(),
                 qPrintable(QStringLiteral("%1: %2 px").arg(caption).arg(w->width())));
}

void tst_frmExecution::messagesOpenOnTheFirst_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length"); // characters of each message
    // The three rows differ in what could move the view: nothing to scroll, many short lines, and
    // fewer lines that each wrap over several rows.
    QTest::newRow("one message") << 1 << 40;
    QTest::newRow("more than the window shows") << 80 << 40;
    QTest::newRow("long lines that wrap") << 30 << 400;
}

// "Précisions..." opens the messages on the first one, the caret on it, however
// many came after.
void tst_frmExecution::messagesOpenOnTheFirst()
{
    QFETCH(int, count);
    QFETCH(int, length);
    brmtest::TempTree tree;
    // The job that refuses to start is used only because it brings up "Précisions...".
    Window win(simpleSet(tree, {}, QStringLiteral("1")));
    QVERIFY(win.runToEnd());
    QVERIFY(win.cmdMessage()->isVisible());
    // Removes the job's own messages, so that number 000 is the first in the window.
    win.w.ClearMessages();
    for (int i = 0; i < count; ++i)
        win.w.AppendMessage(QStringLiteral("message %1 ").arg(i, 3, 10, QLatin1Char('0')).leftJustified(length, u'x'));
    QString firstShown;
    // -1 can't be a real position, so a messages window that never opened fails the comparisons
    // with 0.
    int scroll = -1;
    int caret = -1;
    ModalAnswers answers;
    answers.dialog([&](QWidget* modal) {
        auto* messages = qobject_cast<frmMessage*>(modal);
        if (!messages)
            return;
        auto* text = messages->Dock()->findChild<QPlainTextEdit*>("Text1");
        scroll = text->verticalScrollBar()->value();
        caret = text->textCursor().position();
        // Reads the text actually drawn in the top left corner, which confirms the scroll value by
        // what the user sees.
        firstShown = text->cursorForPosition(QPoint(2, 2)).block().text();
        QTest::mouseClick(messages->CloseButton(), Qt::LeftButton);
    });
    QTest::mouseClick(win.cmdMessage(), Qt::LeftButton);
    QCOMPARE(scroll, 0);
    QCOMPARE(caret, 0);
    QVERIFY2(firstShown.startsWith(QStringLiteral("message 000 ")), qPrintable(firstShown));
}

QTEST_MAIN(tst_frmExecution)
#include "tst_frmexecution.moc"
