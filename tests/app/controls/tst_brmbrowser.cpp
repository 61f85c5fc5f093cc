/*
 * These tests drive the folder-browsing control through its real text box and button inside a
 * shown window. In all but the last test, a scripted chooser replaces the folder dialog and writes
 * each call made on it to the same log that receives the control's signals, so one list proves the
 * order of both. Setters can add to that log, so tests that compare it clear it after their setup
 * and before the user action. The last test keeps the default chooser and answers the real file
 * dialog. The others cover layout, keyboard handling, setters and saving properties to a bag and
 * back.
 */
#include "brmbrowser.h"
#include "modalanswers.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

// A chooser that answers as a user would and writes down how it was driven.
class ScriptedChooser : public brm::FolderChooser
{
public:
    // The log is borrowed, not owned, and the destructor still writes to it, so it has to outlive
    // the chooser. The answer is a private copy.
    ScriptedChooser(QStringList* log, QWidget* owner, QString answer)
        : m_log(log), m_answer(std::move(answer))
    {
        *m_log << QString("create owner=%1").arg(owner ? owner->objectName() : "none");
    }
    // Logging the destruction lets tests pin down which signals come while the chooser still
    // exists and which come after it is gone.
    ~ScriptedChooser() override { *m_log << "destroy"; }

    void SetCaption(const QString& caption) override { *m_log << "caption " + caption; }
    bool OpenAFolder(const QString& folder) override
    {
        // Accepts only an existing directory written without a final slash. The path
        // "sauvegardes/" is refused although the directory exists, which is what the "trailing
        // slash" row relies on.
        const bool ok = !folder.isEmpty() && QFileInfo(folder).isDir() && !folder.endsWith('/');
        *m_log << QString("open %1 %2").arg(folder, ok ? "true" : "false");
        return ok;
    }
    void Show() override { *m_log << "show"; }
    // Gives the scripted answer whatever was opened before; an empty string plays the part of a
    // user who cancels.
    QString Result() const override { return m_answer; }

private:
    QStringList* m_log;
    QString m_answer;
};

// One window with the control under test, its log and the answer the next chooser will give. The
// connected lambdas capture this, so the holder has to stay where it was built; its QWidget member
// already prevents copying.
struct BrowserHolder
{
    QWidget window;
    brmBrowser* browser;
    QStringList log;
    QString answer;

    BrowserHolder()
    {
        window.setObjectName("frmEdition");
        browser = new brmBrowser(&window);
        browser->setGeometry(10, 10, 300, 19);
        // The answer is read when the control asks for a chooser, not when the factory is
        // installed, so a test may set it at any time up to the click.
        browser->SetChooserFactory([this](QWidget* owner) {
            return std::make_unique<ScriptedChooser>(&log, owner, answer);
        });
        QObject::connect(browser, &brmBrowser::ButtonClick, &window, [this] { log << "ButtonClick"; });
        // The text is read while the signal is being delivered, so a logged "Change x" also proves
        // that Text() already returned x at that moment.
        QObject::connect(browser, &brmBrowser::Change, &window,
                         [this] { log << "Change " + browser->Text(); });
        QObject::connect(browser, &brmBrowser::OnSelectFolder, &window, [this] { log << "OnSelectFolder"; });
        window.resize(320, 40);
        // Qt holds back resize events for hidden widgets, so showing the window is what lets the
        // control lay out its parts before a test measures them.
        window.show();
    }

    // The inner parts are found by object name, so renaming them in the control makes these
    // lookups return null.
    QLineEdit* text() const { return browser->findChild<QLineEdit*>("Text1"); }
    QToolButton* button() const { return browser->findChild<QToolButton*>("cmdOpen"); }
};

class tst_brmBrowser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void layoutAndFixedHeight();
    void buttonRunsChooserProtocol();
    void unknownFolderOpensHome_data();
    void unknownFolderOpensHome();
    void cancelChangesNothing();
    void sameFolderStillSelects();
    void browseFolderFalseOnlyRaisesButtonClick();
    void altDownOpensChooser_data();
    void altDownOpensChooser();
    void typingRaisesChange();
    void passThroughProperties();
    void settersMarkChanged_data();
    void settersMarkChanged();
    void defaultsAreNotWritten();
    void missingPropertiesReadAsDefaults();
    void propertiesRoundTrip();
    void defaultChooserIsFolderDialog();

private:
    // Shared by all the tests and their data functions, and removed from disk when the test object
    // is destroyed.
    QTemporaryDir m_dir;
};

void tst_brmBrowser::initTestCase()
{
    // One call creates both levels: the outer folder serves as the starting point and the inner
    // one as the user's choice.
    QVERIFY(QDir(m_dir.path()).mkpath("sauvegardes/2024"));
}

void tst_brmBrowser::layoutAndFixedHeight()
{
    BrowserHolder h;
    // The holder asks for 19, but the font may need more. The measured height is therefore the
    // reference for the rest of the test, not a fixed number.
    const int height = h.browser->height();
    QVERIFY(height >= 19);
    QVERIFY(height >= h.text()->minimumSizeHint().height()); // the font is not clipped
    QCOMPARE(h.text()->geometry(), QRect(0, 0, 300, height));
    // The button sits inside the text box, 2 px from its top, right and bottom.
    QCOMPARE(h.button()->geometry(), QRect(300 - height - 2, 2, height, height - 4));
    QCOMPARE(h.button()->text(), QStringLiteral("..."));
    // A request that is too tall and then one that is too small must both return to the same
    // height, while the new width is kept and moves the button.
    h.browser->resize(250, 60);
    QCOMPARE(h.browser->height(), height);
    h.browser->setGeometry(0, 0, 200, 5);
    QCOMPARE(h.browser->height(), height);
    QCOMPARE(h.button()->geometry(), QRect(200 - height - 2, 2, height, height - 4));
    // A bigger font makes the control as tall as the font needs.
    h.browser->SetFontSize(30);
    QVERIFY(h.browser->height() > height);
    QVERIFY(h.browser->height() >= h.text()->minimumSizeHint().height());
    // The button has to follow a height change caused by the font, not only one caused by a
    // resize.
    QCOMPARE(h.button()->height(), h.browser->height() - 4);
}

void tst_brmBrowser::buttonRunsChooserProtocol()
{
    BrowserHolder h;
    const QString start = m_dir.filePath("sauvegardes");
    const QString chosen = m_dir.filePath("sauvegardes/2024");
    h.browser->SetText(start);
    h.browser->SetWindowCaption("Destination");
    // Drops the Change entry that SetText has just logged, so the list below starts at the click.
    h.log.clear();
    h.answer = chosen;
    QTest::mouseClick(h.button(), Qt::LeftButton);
    // The order is the contract here. ButtonClick comes before any chooser exists, Change comes
    // while the chooser is still alive, and OnSelectFolder comes only after it has been destroyed.
    QCOMPARE(h.log, (QStringList{"ButtonClick", "create owner=frmEdition", "caption Destination",
                                 "open " + start + " true", "show", "Change " + chosen, "destroy",
                                 "OnSelectFolder"}));
    QCOMPARE(h.browser->Text(), chosen);
}

void tst_brmBrowser::unknownFolderOpensHome_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("missing") << m_dir.filePath("absent");
    // With an empty path the logged line is "open  false" with two spaces, and the expected list
    // builds the same text.
    QTest::newRow("empty") << QString();
    QTest::newRow("trailing slash") << m_dir.filePath("sauvegardes/");
    // The running test program is a path that certainly exists but is no directory.
    QTest::newRow("a file") << QCoreApplication::applicationFilePath();
}

void tst_brmBrowser::unknownFolderOpensHome()
{
    QFETCH(QString, typed);
    BrowserHolder h;
    h.browser->SetText(typed);
    h.log.clear();
    QTest::mouseClick(h.button(), Qt::LeftButton);
    // Only the first five entries matter: the refused path, then the fallback to the home folder.
    // No caption was set, so the default one shows up. The last entry needs a home path that is an
    // existing directory without a final slash.
    QCOMPARE(h.log.mid(0, 5), (QStringList{"ButtonClick", "create owner=frmEdition",
                                           "caption Choisir un répertoire",
                                           "open " + typed + " false",
                                           "open " + QDir::homePath() + " true"}));
}

void tst_brmBrowser::cancelChangesNothing()
{
    BrowserHolder h;
    h.browser->SetText("/tmp");
    h.log.clear();
    // An empty result means the user cancelled.
    h.answer.clear();
    QTest::mouseClick(h.button(), Qt::LeftButton);
    // With "destroy" as the last entry, no signal can have followed the chooser's end.
    QCOMPARE(h.log.last(), QStringLiteral("destroy"));
    QVERIFY(!h.log.filter("Change").size());
    QVERIFY(!h.log.contains("OnSelectFolder"));
    QCOMPARE(h.browser->Text(), QStringLiteral("/tmp"));
}

void tst_brmBrowser::sameFolderStillSelects()
{
    BrowserHolder h;
    const QString folder = m_dir.filePath("sauvegardes");
    h.browser->SetText(folder);
    h.log.clear();
    h.answer = folder;
    QTest::mouseClick(h.button(), Qt::LeftButton);
    // The first four entries are ButtonClick, create, caption and a single successful open. After
    // them no Change appears, because the text stays the same, yet OnSelectFolder is still raised.
    QCOMPARE(h.log.mid(4), (QStringList{"show", "destroy", "OnSelectFolder"}));
}

void tst_brmBrowser::browseFolderFalseOnlyRaisesButtonClick()
{
    BrowserHolder h;
    h.browser->SetBrowseFolder(false);
    h.log.clear();
    h.answer = "/tmp";
    QTest::mouseClick(h.button(), Qt::LeftButton);
    // Both ways of opening the chooser are tried, the mouse and Alt+Down, which gives the two
    // ButtonClick entries. No "create" entry follows either of them, so the prepared answer is
    // never used.
    QTest::keyClick(h.text(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(h.log, (QStringList{"ButtonClick", "ButtonClick"}));
}

void tst_brmBrowser::altDownOpensChooser_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
    // The keypad flag tells where the key sits and is not a key held down, so it must not stop the
    // match. The rows below show that any additional Ctrl or Shift does.
    QTest::newRow("Alt+keypad Down") << int(Qt::Key_Down) << int(Qt::AltModifier | Qt::KeypadModifier) << true;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << false;
    QTest::newRow("Ctrl+Alt+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier | Qt::AltModifier) << false;
    QTest::newRow("Shift+Alt+Down") << int(Qt::Key_Down) << int(Qt::ShiftModifier | Qt::AltModifier) << false;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << false;
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << int(Qt::AltModifier) << false;
    QTest::newRow("Alt+Right") << int(Qt::Key_Right) << int(Qt::AltModifier) << false;
}

void tst_brmBrowser::altDownOpensChooser()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    BrowserHolder h;
    h.answer = "/tmp";
    h.log.clear();
    QTest::keyClick(h.text(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(h.log.contains("ButtonClick"), opens);
    QCOMPARE(h.log.contains("show"), opens);
    // The text starts empty, so it holds the answer exactly when the chooser ran.
    QCOMPARE(h.browser->Text(), opens ? QStringLiteral("/tmp") : QString());
}

void tst_brmBrowser::typingRaisesChange()
{
    BrowserHolder h;
    h.log.clear();
    QTest::keyClicks(h.text(), "/h");
    // Each key raises its own Change, and the text already includes the new character by then.
    QCOMPARE(h.log, (QStringList{"Change /", "Change /h"}));
    h.browser->SetText("/h"); // the same text: no change
    QCOMPARE(h.log.size(), 2);
}

void tst_brmBrowser::passThroughProperties()
{
    BrowserHolder h;
    // The lowest byte is red, the next green, the third blue. So 0x0000FFFF is red 255 and green
    // 255, which makes yellow, and 0x00FF0000 is pure blue.
    h.browser->SetBackColor(0x0000FFFF); // yellow
    QCOMPARE(h.text()->palette().color(QPalette::Base), QColor(Qt::yellow));
    h.browser->SetForeColor(0x00FF0000); // blue
    QCOMPARE(h.text()->palette().color(QPalette::Text), QColor(Qt::blue));
    h.browser->SetToolTipText("Choisir le répertoire destination");
    QCOMPARE(h.button()->toolTip(), QStringLiteral("Choisir le répertoire destination"));
    h.browser->SetBorderStyle(0);
    QVERIFY(!h.text()->hasFrame());
    h.browser->SetFontBold(true);
    h.browser->SetFontItalic(true);
    QVERIFY(h.text()->font().bold());
    QVERIFY(h.text()->font().italic());

    h.browser->SetLocked(true);
    // Locked stops typing, but the program could still set the text.
    QTest::keyClicks(h.text(), "abc");
    QCOMPARE(h.browser->Text(), QString());
    h.browser->SetLocked(false);
    h.browser->SetMaxLength(4);
    // The fifth character, "e", exceeds the limit of 4 and is dropped.
    QTest::keyClicks(h.text(), "/home");
    QCOMPARE(h.browser->Text(), QStringLiteral("/hom"));
    // The program's own text is never cut; the user may still shorten it.
    h.browser->SetText("/home/utilisateur");
    QCOMPARE(h.browser->Text(), QStringLiteral("/home/utilisateur"));
    // The text has 17 characters against a limit of 4. Backspace brings it to 16, still over the
    // limit, so the "r" typed next is refused.
    QTest::keyClick(h.text(), Qt::Key_Backspace);
    QCOMPARE(h.browser->Text(), QStringLiteral("/home/utilisateu"));
    QTest::keyClicks(h.text(), "r");
    QCOMPARE(h.browser->Text(), QStringLiteral("/home/utilisateu"));

    // Start 1 skips the slash and length 4 covers "home". Replacing it with the six letters of
    // "maison" leaves the caret at 1 + 6 = 7 with nothing selected.
    h.browser->SetSelStart(1);
    h.browser->SetSelLength(4);
    QCOMPARE(h.browser->SelText(), QStringLiteral("home"));
    h.browser->SetSelText("maison");
    QCOMPARE(h.browser->Text(), QStringLiteral("/maison/utilisateu"));
    QCOMPARE(h.browser->SelStart(), 7);
    QCOMPARE(h.browser->SelLength(), 0);

    h.browser->SetEnabled(false);
    QVERIFY(!h.text()->isEnabled());
    QVERIFY(!h.button()->isEnabled());
}

void tst_brmBrowser::settersMarkChanged_data()
{
    QTest::addColumn<QString>("name");
    // The values carry the exact type the property returns, such as uint for colours and double
    // for the font size, because the test compares the value read back with this one.
    QTest::addColumn<QVariant>("value");
    QTest::newRow("BackColor") << "BackColor" << QVariant(uint(0x80000005));
    QTest::newRow("ForeColor") << "ForeColor" << QVariant(uint(0));
    QTest::newRow("Enabled") << "Enabled" << QVariant(false);
    QTest::newRow("Font") << "Font" << QVariant(QFont("Serif", 14));
    QTest::newRow("BorderStyle") << "BorderStyle" << QVariant(0);
    QTest::newRow("Appearance") << "Appearance" << QVariant(0);
    QTest::newRow("FontUnderline") << "FontUnderline" << QVariant(true);
    QTest::newRow("FontStrikethru") << "FontStrikethru" << QVariant(true);
    QTest::newRow("FontSize") << "FontSize" << QVariant(14.0);
    QTest::newRow("FontName") << "FontName" << QVariant(QFont("Serif").family());
    QTest::newRow("FontItalic") << "FontItalic" << QVariant(true);
    QTest::newRow("FontBold") << "FontBold" << QVariant(true);
    QTest::newRow("Locked") << "Locked" << QVariant(true);
    QTest::newRow("MaxLength") << "MaxLength" << QVariant(10);
    QTest::newRow("MousePointer") << "MousePointer" << QVariant(2);
    QTest::newRow("SelStart") << "SelStart" << QVariant(2);
    QTest::newRow("Text") << "Text" << QVariant("/tmp");
    QTest::newRow("ToolTipText") << "ToolTipText" << QVariant("astuce");
    QTest::newRow("WindowCaption") << "WindowCaption" << QVariant("Destination");
    QTest::newRow("BrowseFolder") << "BrowseFolder" << QVariant(false);
}

void tst_brmBrowser::settersMarkChanged()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    BrowserHolder h;
    // Gives SelStart 2 a text to point into. It runs before the spy exists, so its own
    // PropertyChanged is not counted.
    h.browser->SetText("/home");
    QSignalSpy changed(h.browser, &brm::TextControlBase::PropertyChanged);
    // Setting by name also proves that the property is declared: setProperty returns false for a
    // name the class does not declare.
    QVERIFY(h.browser->setProperty(name.toLatin1(), value));
    // Exactly one report is expected, so FontBold, for example, must not report Font as well.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), name);
    QCOMPARE(h.browser->property(name.toLatin1()), value);
}

void tst_brmBrowser::defaultsAreNotWritten()
{
    BrowserHolder h;
    brm::PropertyBag bag;
    h.browser->WriteProperties(bag);
    // A new control differs from the saved defaults only where the defaults
    // are not a new control's values: enabled, font size and name.
    QCOMPARE(bag.Values().keys(), (QStringList{"Enabled", "FontName", "FontSize"}));
    // Enabled is written even when true, because a bag without it reads back as false.
    QCOMPARE(bag.ReadProperty("Enabled").toBool(), true);
}

void tst_brmBrowser::missingPropertiesReadAsDefaults()
{
    BrowserHolder h;
    // Moves the properties away from their defaults first, so that reading an empty bag has to
    // reset them and not merely leave them alone.
    h.browser->SetBackColor(brm::ColorWindow);
    h.browser->SetBorderStyle(0);
    h.browser->SetAppearance(0);
    h.browser->SetFont(QFont("Serif", 16));
    h.browser->SetLocked(true);
    h.browser->SetMaxLength(3);
    h.browser->SetText("/tmp");
    h.browser->SetToolTipText("astuce");
    h.browser->SetWindowCaption("Destination");
    h.browser->SetBrowseFolder(false);
    h.browser->ReadProperties(brm::PropertyBag());
    QCOMPARE(h.browser->BackColor(), brm::ColorWhite);
    QCOMPARE(h.browser->ForeColor(), brm::ColorWindowText);
    QVERIFY(!h.browser->Enabled()); // a missing "Enabled" reads as false
    // The default font is not a constant but the font of the containing window.
    QCOMPARE(h.browser->Font(), h.window.font());
    QCOMPARE(h.browser->BorderStyle(), 1);
    QCOMPARE(h.browser->Appearance(), 1);
    QVERIFY(!h.browser->Locked());
    QCOMPARE(h.browser->MaxLength(), 0);
    QCOMPARE(h.browser->Text(), QString());
    QCOMPARE(h.browser->ToolTipText(), QString());
    QCOMPARE(h.browser->WindowCaption(), QStringLiteral("Choisir un répertoire"));
    QVERIFY(h.browser->BrowseFolder());
}

void tst_brmBrowser::propertiesRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("frmEdition.ini");
    QFont font = QFont("Sans Serif");
    // A fractional size shows that the value survives being written as text in the INI file.
    font.setPointSizeF(8.25);
    {
        // The editor's instance.
        BrowserHolder h;
        h.browser->SetBackColor(brm::ColorWindow);
        h.browser->SetEnabled(true);
        h.browser->SetFont(font);
        h.browser->SetText(QDir::homePath());
        h.browser->SetWindowCaption("Répertoire destination");
        h.browser->SetBrowseFolder(false);
        h.browser->SetFontUnderline(true);
        brm::PropertyBag bag;
        h.browser->WriteProperties(bag);
        // The system colour is saved as its raw number, not as the colour it currently stands for,
        // so it can follow the palette after loading.
        QCOMPARE(bag.ReadProperty("BackColor").toUInt(), 0x80000005u);
        QVERIFY(!bag.Contains("ForeColor"));
        QVERIFY(!bag.Contains("Locked"));
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("brmBrowse");
        bag.Save(s);
    }
    // The block above has ended, so its QSettings has written the file and the first control is
    // gone. Whatever the new control shows can only come from the saved data.
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup("brmBrowse");
    BrowserHolder h;
    h.browser->ReadProperties(brm::PropertyBag::Load(s));
    QCOMPARE(h.browser->BackColor(), brm::ColorWindow);
    // ColorWindow is resolved against the application palette when it is applied to the text box.
    QCOMPARE(h.text()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    QVERIFY(h.browser->Enabled());
    QCOMPARE(h.browser->FontSize(), 8.25);
    QCOMPARE(h.browser->FontName(), font.family());
    QVERIFY(h.browser->FontUnderline());
    QCOMPARE(h.browser->Text(), QDir::homePath());
    QCOMPARE(h.browser->WindowCaption(), QStringLiteral("Répertoire destination"));
    QVERIFY(!h.browser->BrowseFolder());
}

void tst_brmBrowser::defaultChooserIsFolderDialog()
{
    // The shared holder is not used because it installs the scripted factory, and this test needs
    // the control's own default chooser.
    QWidget window;
    auto* browser = new brmBrowser(&window);
    window.show();
    const QString start = m_dir.filePath("sauvegardes");
    const QString chosen = m_dir.filePath("sauvegardes/2024");
    browser->SetText(start);
    QString seenTitle, seenFolder;
    QWidget* seenParent = nullptr;
    bool fileDialog = false;
    ModalAnswers answers;
    // The answer is prepared before the key press, because the dialog opens, is answered and
    // closes while keyClick is still running.
    answers.dialog([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // Recorded before the early return, so a dialog of another kind fails the check below.
        fileDialog = dialog;
        if (!dialog)
            return;
        seenTitle = dialog->windowTitle();
        seenFolder = dialog->directory().absolutePath();
        seenParent = dialog->parentWidget();
        dialog->selectFile(chosen);
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QSignalSpy selected(browser, &brmBrowser::OnSelectFolder);
    QTest::keyClick(browser->findChild<QLineEdit*>("Text1"), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(fileDialog);
    QVERIFY(!answers.timedOut);
    QCOMPARE(seenTitle, QStringLiteral("Choisir un répertoire"));
    QCOMPARE(seenFolder, start);
    QCOMPARE(seenParent, &window);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(browser->Text(), chosen);
}

// The moc output is included by hand because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(tst_brmBrowser)
#include "tst_brmbrowser.moc"
