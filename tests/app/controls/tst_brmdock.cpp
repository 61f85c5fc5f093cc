/*
 * Checks a dockable message panel from the outside: its geometry, its painted pixels, the signals
 * it raises and the way it saves its settings. Each test builds its own DockHolder, finds the
 * child widgets by object name, sends them simulated mouse, key or drop events, and compares what
 * the panel reports with literal values. Many signals pass their arguments by reference, so
 * several handlers here also answer the panel, for instance to swallow a key or to accept a drop.
 * Functions ending in _data supply the rows for the test of the same name.
 */
#include "brmdock.h"

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QtTest>

// A holder window with one panel, as the run messages window has it.
struct DockHolder
{
    // The window is the panel's Qt parent and deletes it, so the raw pointer below is valid as
    // long as the holder lives and must not be deleted here.
    QWidget window;
    brmDock* dock;

    // Leaves a margin of 10 px on each side: a 300x200 panel sits at (10, 10) in a 320x220 window.
    // The object name matters to initPropertiesTakesName, which expects it back as the caption.
    explicit DockHolder(QSize size = QSize(300, 200))
    {
        dock = new brmDock(&window);
        dock->setObjectName("dckMessages");
        window.resize(size + QSize(20, 20));
        dock->setGeometry(QRect(QPoint(10, 10), size));
        // Qt reports a child as visible only when its ancestors are shown too, so the isVisible()
        // checks in the tests depend on this call.
        window.show();
    }

    // These lookups search the panel's children at every depth by type and object name. They give
    // null when nothing matches, and the tests use the result unchecked, so renaming a child in
    // the panel breaks them.
    QWidget* picClose() const { return dock->findChild<QWidget*>("picClose"); }
    QLabel* label() const { return dock->findChild<QLabel*>("Label1"); }
    QPlainTextEdit* text() const { return dock->findChild<QPlainTextEdit*>("Text1"); }
    QWidget* frame() const { return dock->findChild<QWidget*>("Frame1"); }
};

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    // The filter sees events before the widget does. Grabbing the widget also sends it a paint
    // event, so a grab raises the count as well.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on. With true the widget would never paint, and the
        // edge colours could not be checked.
        return false;
    }
};

// Qt Test runs the private slots in the order they are declared, and calls a test once for each
// row of its _data function. A new test has to be declared here to be run.
class tst_brmDock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void tooSmallSkipsOnlyImpossibleSteps();
    void separatorLines();
    void closeHidesThenRaisesOnClose();
    void pressOutsideIsNoClose();
    void hoverDrawsRaisedEdgeOnce();
    void textVisibleKeepsCaptionBar();
    void setTextRaisesChange_data();
    void setTextRaisesChange();
    void appendTextKeepsTextAndRaisesChangeOnce();
    void keysForwardedInOrder();
    void keyPressAnswerIsUsed_data();
    void keyPressAnswerIsUsed();
    void lockedTextRefusesTyping();
    void maxLengthLimitsTypingOnly();
    void surfaceMouseEvents();
    void clickInTextIsNotSurface();
    void settersMarkChanged_data();
    void settersMarkChanged();
    void initPropertiesTakesName();
    void defaultsAreNotWritten();
    void missingPropertiesReadAsDefaults();
    void propertiesRoundTrip();
    void dropsOnlyThroughHolder();
    void dragCancelledByHolder();
};

// Expected places for two sizes, worked out by hand. At 300 wide the picture starts at 300 - 2 -
// 16 = 282, and the text is 300 - 2 * 8 = 284 wide and 200 - 47 = 153 high. Starting at y 39, it
// ends 8 px above the lower edge.
void tst_brmDock::layout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("close");
    QTest::addColumn<QRect>("text");
    // Close picture 2 px from the right, text 8 px in and 47 px shorter.
    QTest::newRow("300x200") << QSize(300, 200) << QRect(282, 8, 16, 16) << QRect(8, 39, 284, 153);
    QTest::newRow("150x100") << QSize(150, 100) << QRect(132, 8, 16, 16) << QRect(8, 39, 134, 53);
}

void tst_brmDock::layout()
{
    QFETCH(QSize, size);
    QFETCH(QRect, close);
    QFETCH(QRect, text);
    DockHolder h(size);
    QCOMPARE(h.frame()->geometry(), QRect(QPoint(0, 0), size));
    QCOMPARE(h.picClose()->geometry(), close);
    QCOMPARE(h.text()->geometry(), text);
    const QRect label = h.label()->geometry();
    QCOMPARE(label.topLeft(), QPoint(8, 11));
    // The caption starts at x 8 and runs right up to the close picture: 282 - 8 = 274 px in the
    // larger row.
    QCOMPARE(label.width(), close.left() - 8);
    QVERIFY(label.height() >= 13);
    QVERIFY(label.height() >= h.label()->fontMetrics().height()); // nothing clipped
    // QRect::bottom() is the last row inside the rectangle. From y 11 the label can be at most 19
    // px high, ending at row 29, because the separator is drawn at row 30.
    QVERIFY(label.bottom() < 30);                                  // above the separator
}

// Each size step of the layout stands alone: one that would give a negative size is skipped and
// keeps its old value, while the others are still applied.
void tst_brmDock::tooSmallSkipsOnlyImpossibleSteps()
{
    DockHolder h(QSize(300, 200));
    const int labelWidth = h.label()->width();
    const int textWidth = h.text()->width();
    // At 12 px wide the caption would get -6 - 8 = -14 and the text 12 - 16 = -4, so both widths
    // stay. The height is possible: 120 - 47 = 73.
    h.dock->resize(12, 120);
    // Caption and text widths would be negative: kept; the rest still applies.
    QCOMPARE(h.frame()->size(), QSize(12, 120));
    // This gives -6. A negative position is valid, unlike a negative size, so the picture still
    // moves.
    QCOMPARE(h.picClose()->x(), 12 - 2 - 16);
    QCOMPARE(h.label()->width(), labelWidth);
    QCOMPARE(h.text()->width(), textWidth);
    QCOMPARE(h.text()->height(), 73);
    // Now the height is the impossible one, 20 - 47 = -27, so the 73 from the previous step stays
    // while both widths follow the new size.
    h.dock->resize(100, 20);
    QCOMPARE(h.text()->height(), 73);
    QCOMPARE(h.text()->width(), 84);
    QCOMPARE(h.label()->width(), 100 - 2 - 16 - 8);
}

// The separator is a grey line at row 30 with a white one under it at row 31. In a 200 px panel
// the grey is sampled from x 2 to x 197, so it must reach to within 2 px of both sides.
void tst_brmDock::separatorLines()
{
    DockHolder h(QSize(200, 120));
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    const QImage image = h.dock->grab().toImage();
    QCOMPARE(image.pixelColor(2, 30), QColor(0x80, 0x80, 0x80));
    QCOMPARE(image.pixelColor(100, 30), QColor(0x80, 0x80, 0x80));
    QCOMPARE(image.pixelColor(197, 30), QColor(0x80, 0x80, 0x80));
    QCOMPARE(image.pixelColor(100, 31), QColor(Qt::white));
    // The rows just above and below must differ, which proves that each line is one pixel thick.
    QVERIFY(image.pixelColor(100, 29) != QColor(0x80, 0x80, 0x80));
    QVERIFY(image.pixelColor(100, 32) != QColor(Qt::white));
}

void tst_brmDock::closeHidesThenRaisesOnClose()
{
    DockHolder h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QStringList seen;
    // The handler runs directly inside the signal, so it records the panel's state at that very
    // moment. A holder can therefore rely on the panel being hidden already when OnClose arrives.
    connect(h.dock, &brmDock::OnClose, this, [&] {
        seen << (h.dock->isHidden() ? "OnClose after hide" : "OnClose while shown");
    });
    // Recorded to prove that a click on the picture does not also count as a click on the panel's
    // surface.
    connect(h.dock, &brm::TextControlBase::Click, this, [&] { seen << "Click"; });
    QTest::mouseClick(h.picClose(), Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(seen, QStringList{"OnClose after hide"});
    QVERIFY(h.dock->isHidden());
    QVERIFY(h.window.isVisible());
}

// Closing takes a left press and a release that are both on the picture. The second attempt
// releases at x 40, beyond the 16 px wide picture, and so counts as a change of mind.
void tst_brmDock::pressOutsideIsNoClose()
{
    DockHolder h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QSignalSpy closed(h.dock, &brmDock::OnClose);
    QTest::mouseClick(h.picClose(), Qt::RightButton, {}, QPoint(8, 8));
    QTest::mousePress(h.picClose(), Qt::LeftButton, {}, QPoint(8, 8));
    QTest::mouseRelease(h.picClose(), Qt::LeftButton, {}, QPoint(40, 8));
    QCOMPARE(closed.count(), 0);
    QVERIFY(h.dock->isVisible());
}

void tst_brmDock::hoverDrawsRaisedEdgeOnce()
{
    DockHolder h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QWidget* pic = h.picClose();
    const QColor face = pic->palette().color(QPalette::Button);
    const QColor white(Qt::white), grey(0x80, 0x80, 0x80);

    // Samples seven points around the border of the 16x16 picture: first four on the top and left
    // sides, then three on the bottom and right sides.
    auto edge = [&] {
        const QImage i = pic->grab().toImage();
        return QList<QColor>{i.pixelColor(0, 0), i.pixelColor(8, 0), i.pixelColor(0, 15),
                             i.pixelColor(15, 0), i.pixelColor(8, 15), i.pixelColor(15, 8),
                             i.pixelColor(15, 15)};
    };
    // Without the pointer over it the picture has no edge, and all seven points show the plain
    // button colour.
    QCOMPARE(edge(), QList<QColor>(7, face));

    PaintCounter counter(pic);
    // The pointer has to start outside the picture, or the next move would not enter it. Paints
    // still pending are processed before the count is set to zero.
    QTest::mouseMove(h.dock, QPoint(100, 100)); // over the panel, not the picture
    QCoreApplication::processEvents();
    counter.paints = 0;
    QTest::mouseMove(pic, QPoint(5, 5));
    // Repaints arrive through the event loop, so the check waits for the count. It has to come
    // before edge(), whose grab adds a paint of its own.
    QTRY_COMPARE(counter.paints, 1);
    // The corners (0, 15) and (15, 0) are expected white, so the light lines own them and grey
    // gets just the last corner, (15, 15). Drawing the lines in another order could change this.
    QCOMPARE(edge(), (QList<QColor>{white, white, white, white, grey, grey, grey}));

    // Clears the paint that the grab in edge() has just caused.
    counter.paints = 0;
    QTest::mouseMove(pic, QPoint(9, 10));
    QTest::mouseMove(pic, QPoint(12, 3));
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0); // drawn once, not at every move

    QTest::mouseMove(h.dock, QPoint(100, 100));
    QTRY_COMPARE(counter.paints, 1);
    QCOMPARE(edge(), QList<QColor>(7, face));
}

// Hiding the text affects the text area alone. The caption and the close picture must stay, so
// that the panel can still be recognised and closed.
void tst_brmDock::textVisibleKeepsCaptionBar()
{
    DockHolder h;
    h.dock->SetIsTextVisible(false);
    QVERIFY(!h.text()->isVisible());
    QVERIFY(h.label()->isVisible());
    QVERIFY(h.picClose()->isVisible());
    QVERIFY(!h.dock->IsTextVisible());
    h.dock->SetIsTextVisible(true);
    QVERIFY(h.text()->isVisible());
}

// The lock concerns the user's typing and not the program, so SetText must behave the same in both
// rows.
void tst_brmDock::setTextRaisesChange_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("locked") << true;
    QTest::newRow("unlocked") << false;
}

void tst_brmDock::setTextRaisesChange()
{
    QFETCH(bool, locked);
    DockHolder h;
    h.dock->SetIsTextLocked(locked);
    QSignalSpy change(h.dock, &brmDock::Change);
    // Covers three rules at once: leading spaces are kept, "\r\n" becomes a single "\n", and a
    // lone "\r" becomes "\n" too.
    h.dock->SetText("  zip warning: name not matched: a\r\nsecond\rthird");
    QCOMPARE(change.count(), 1);
    QCOMPARE(h.dock->Text(), QStringLiteral("  zip warning: name not matched: a\nsecond\nthird"));
    h.dock->SetText(h.dock->Text());
    QCOMPARE(change.count(), 1); // the same text changes nothing
    // A null string empties the text, and that counts as a change like any other.
    h.dock->SetText(QString());
    QCOMPARE(change.count(), 2);
    QCOMPARE(h.dock->Text(), QString());
}

void tst_brmDock::appendTextKeepsTextAndRaisesChangeOnce()
{
    DockHolder h;
    h.dock->SetText("un\n");
    QSignalSpy change(h.dock, &brmDock::Change);
    // The added text joins exactly where the old text ends. QPlainTextEdit's own appendPlainText
    // would start a new paragraph instead. Several lines added together still raise a single
    // Change, and adding nothing raises none.
    h.dock->AppendText("deux\r\ntrois\n");
    QCOMPARE(change.count(), 1);
    QCOMPARE(h.dock->Text(), QStringLiteral("un\ndeux\ntrois\n"));
    h.dock->AppendText(QString());
    QCOMPARE(change.count(), 1);
}

// For a character the order is KeyDown, KeyPress, KeyUp. Delete produces no KeyPress. The shift
// argument is 1 while Shift is held and already 0 when Shift itself (code 16) is released.
void tst_brmDock::keysForwardedInOrder()
{
    DockHolder h;
    h.dock->SetIsTextLocked(false);
    QStringList seen;
    connect(h.dock, &brm::TextControlBase::KeyDown, this,
            [&](int& code, int& shift) { seen << QString("KeyDown %1 %2").arg(code).arg(shift); });
    connect(h.dock, &brm::TextControlBase::KeyPress, this,
            [&](int& ascii) { seen << QString("KeyPress %1").arg(ascii); });
    connect(h.dock, &brm::TextControlBase::KeyUp, this,
            [&](int& code, int& shift) { seen << QString("KeyUp %1 %2").arg(code).arg(shift); });
    QTest::keyClick(h.text(), 'A', Qt::ShiftModifier);
    QTest::keyClick(h.text(), Qt::Key_Delete);
    // The shift key itself is a key too.
    QCOMPARE(seen, (QStringList{"KeyDown 16 1", "KeyDown 65 1", "KeyPress 65", "KeyUp 65 1",
                                "KeyUp 16 0", "KeyDown 46 0", "KeyUp 46 0"}));
}

// The answer -1 is this test's own mark for a handler that leaves the key alone. An answer of 0
// drops the key, and any other code replaces it, so "ab" typed with the answer 'Z' gives "ZZ".
void tst_brmDock::keyPressAnswerIsUsed_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("typed");
    QTest::newRow("kept") << -1 << "ab";
    QTest::newRow("swallowed") << 0 << "";
    QTest::newRow("replaced") << int('Z') << "ZZ";
}

void tst_brmDock::keyPressAnswerIsUsed()
{
    QFETCH(int, answer);
    QFETCH(QString, typed);
    DockHolder h;
    h.dock->SetIsTextLocked(false);
    connect(h.dock, &brm::TextControlBase::KeyPress, this, [&](int& ascii) {
        if (answer >= 0)
            ascii = answer;
    });
    QTest::keyClicks(h.text(), "ab");
    QCOMPARE(h.dock->Text(), typed);
}

void tst_brmDock::lockedTextRefusesTyping()
{
    DockHolder h;
    QVERIFY(h.dock->IsTextLocked()); // a new panel is locked
    h.dock->SetText("message");
    int presses = 0;
    connect(h.dock, &brm::TextControlBase::KeyPress, this, [&](int&) { ++presses; });
    QSignalSpy change(h.dock, &brmDock::Change);
    QTest::keyClicks(h.text(), "xy");
    QTest::keyClick(h.text(), Qt::Key_Backspace);
    QCOMPARE(h.dock->Text(), QStringLiteral("message"));
    // A locked panel still reports the keys: x, y and Backspace make three, since Backspace raises
    // KeyPress as well. Just their effect on the text is blocked.
    QCOMPARE(presses, 3);
    QCOMPARE(change.count(), 0);
    h.dock->SetIsTextLocked(false);
    // Moves the caret to the end so that the typed letter follows "message".
    QTest::keyClick(h.text(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(h.text(), "s");
    QCOMPARE(h.dock->Text(), QStringLiteral("messages"));
    QCOMPARE(change.count(), 1);
}

void tst_brmDock::maxLengthLimitsTypingOnly()
{
    DockHolder h;
    h.dock->SetIsTextLocked(false);
    // With a limit of 3, the letters d and e are refused once "abc" is there.
    h.dock->SetMaxLength(3);
    QTest::keyClicks(h.text(), "abcde");
    QCOMPARE(h.dock->Text(), QStringLiteral("abc"));
    h.dock->SetText("longer than three"); // the program's text is never cut
    QCOMPARE(h.dock->Text(), QStringLiteral("longer than three"));
    h.dock->SetText("ab");
    QTest::keyClick(h.text(), Qt::Key_End, Qt::ControlModifier);
    // Pasting counts as typing, but text that is too long is cut instead of refused: "ab" leaves
    // room for one character, so just the x of "xyz" goes in.
    QGuiApplication::clipboard()->setText("xyz");
    QTest::keyClick(h.text(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(h.dock->Text(), QStringLiteral("abx"));
}

void tst_brmDock::surfaceMouseEvents()
{
    DockHolder h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QStringList seen;
    // Makes a handler that writes its name, button, shift state and position into the list. The
    // name is captured by value because the returned handler outlives this call.
    auto record = [&](const char* name) {
        return [&seen, name](int& button, int& shift, float& x, float& y) {
            seen << QString("%1 %2 %3 %4,%5").arg(name).arg(button).arg(shift).arg(x).arg(y);
        };
    };
    connect(h.dock, &brm::TextControlBase::MouseDown, this, record("MouseDown"));
    connect(h.dock, &brm::TextControlBase::MouseUp, this, record("MouseUp"));
    connect(h.dock, &brm::TextControlBase::Click, this, [&] { seen << "Click"; });
    connect(h.dock, &brm::TextControlBase::DblClick, this, [&] { seen << "DblClick"; });
    // Between the separator and the text area: the panel's own surface.
    QTest::mouseClick(h.frame(), Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 35));
    // Frame1 fills the panel from (0, 0), so its coordinates are the panel's too. The left button
    // is reported as 1, and Click comes last, after MouseUp.
    QCOMPARE(seen, (QStringList{"MouseDown 1 1 50,35", "MouseUp 1 1 50,35", "Click"}));
    seen.clear();
    // The caption belongs to the surface as well. Looking for one entry is enough, because a
    // simulated double click also brings ordinary presses and releases.
    QTest::mouseDClick(h.label(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(seen.contains("DblClick"));
    seen.clear();
    QTest::mouseClick(h.frame(), Qt::RightButton, {}, QPoint(50, 35));
    // The right button is reported as 2 and raises no Click.
    QCOMPARE(seen, (QStringList{"MouseDown 2 0 50,35", "MouseUp 2 0 50,35"}));
}

void tst_brmDock::clickInTextIsNotSurface()
{
    DockHolder h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    QSignalSpy click(h.dock, &brm::TextControlBase::Click);
    int downs = 0;
    connect(h.dock, &brm::TextControlBase::MouseDown, this, [&](int&, int&, float&, float&) { ++downs; });
    // In a QPlainTextEdit the viewport receives the mouse, not the editor itself, so the click has
    // to be sent there.
    QTest::mouseClick(h.text()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(h.picClose(), Qt::RightButton, {}, QPoint(8, 8));
    QCOMPARE(click.count(), 0);
    QCOMPARE(downs, 0);
}

// The names must match the panel's declared Qt properties. Enabled, IsTextLocked and IsTextVisible
// are set to false because their default is true.
void tst_brmDock::settersMarkChanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("BackColor") << "BackColor" << QVariant(uint(0x00C0C0C0));
    QTest::newRow("ForeColor") << "ForeColor" << QVariant(uint(0x000000FF));
    QTest::newRow("Enabled") << "Enabled" << QVariant(false);
    QTest::newRow("Font") << "Font" << QVariant(QFont("Serif", 14));
    QTest::newRow("Caption") << "Caption" << QVariant("Messages");
    QTest::newRow("FontBold") << "FontBold" << QVariant(true);
    QTest::newRow("FontItalic") << "FontItalic" << QVariant(true);
    QTest::newRow("FontSize") << "FontSize" << QVariant(12.0);
    QTest::newRow("MaxLength") << "MaxLength" << QVariant(10);
    QTest::newRow("MousePointer") << "MousePointer" << QVariant(11);
    QTest::newRow("SelText") << "SelText" << QVariant("x");
    QTest::newRow("SelStart") << "SelStart" << QVariant(1);
    QTest::newRow("SelLength") << "SelLength" << QVariant(1);
    QTest::newRow("Text") << "Text" << QVariant("abc");
    QTest::newRow("IsTextLocked") << "IsTextLocked" << QVariant(false);
    QTest::newRow("BorderStyle") << "BorderStyle" << QVariant(1);
    QTest::newRow("WhatsThisHelpID") << "WhatsThisHelpID" << QVariant(42);
    QTest::newRow("IsTextVisible") << "IsTextVisible" << QVariant(false);
    QTest::newRow("ToolTipText") << "ToolTipText" << QVariant("Messages du moteur");
}

void tst_brmDock::settersMarkChanged()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    DockHolder h;
    // Set before the spies exist, so that its signals are not counted, and so that the selection
    // rows have some text to work on.
    h.dock->SetText("texte");
    QSignalSpy changed(h.dock, &brm::TextControlBase::PropertyChanged);
    QSignalSpy textChange(h.dock, &brmDock::Change);
    // setProperty() returns false for a name that is not declared as a property, so this also
    // catches a missing or misspelt one.
    QVERIFY(h.dock->setProperty(name.toLatin1(), value));
    QCOMPARE(changed.count(), 1);
    // Only the text's own properties change the text.
    QCOMPARE(textChange.count(), name == "Text" || name == "SelText" ? 1 : 0);
    QCOMPARE(changed.at(0).at(0).toString(), name);
    // SelText and SelLength are left out of the read-back; for them just the signals are checked.
    if (name != "SelText" && name != "SelLength")
        QCOMPARE(h.dock->property(name.toLatin1()), value);
}

// A panel that has not been initialised carries the caption "Label1". InitProperties replaces it
// with the object name given by the holder and shows the text again.
void tst_brmDock::initPropertiesTakesName()
{
    DockHolder h;
    QCOMPARE(h.dock->Caption(), QStringLiteral("Label1"));
    h.dock->SetIsTextVisible(false);
    h.dock->InitProperties();
    QCOMPARE(h.dock->Caption(), QStringLiteral("dckMessages"));
    QVERIFY(h.dock->IsTextVisible());
}

// Goes together with missingPropertiesReadAsDefaults: a value left out when saving comes back as
// the default when loading, so both sides must agree on every default.
void tst_brmDock::defaultsAreNotWritten()
{
    DockHolder h;
    brm::PropertyBag bag;
    h.dock->WriteProperties(bag);
    // Only the font size differs from its default (0) on a new panel.
    QCOMPARE(bag.Values().keys(), QStringList{"FontSize"});
    QCOMPARE(bag.ReadProperty("FontSize").toDouble(), h.dock->Font().pointSizeF());
}

void tst_brmDock::missingPropertiesReadAsDefaults()
{
    DockHolder h;
    // Everything is first moved away from its default, so that the read has to reset each value
    // and cannot pass by leaving it alone.
    h.dock->SetBackColor(0x000000FF);
    h.dock->SetEnabled(false);
    h.dock->SetFont(QFont("Serif", 15));
    h.dock->SetCaption("Messages");
    h.dock->SetMaxLength(5);
    h.dock->SetMousePointer(11);
    h.dock->SetText("texte");
    h.dock->SetIsTextLocked(false);
    h.dock->SetBorderStyle(1);
    h.dock->SetWhatsThisHelpID(7);
    h.dock->SetIsTextVisible(false);
    h.dock->SetToolTipText("astuce");
    // Created after the setters, whose own signals would otherwise be counted.
    QSignalSpy changed(h.dock, &brm::TextControlBase::PropertyChanged);
    h.dock->ReadProperties(brm::PropertyBag());
    QCOMPARE(changed.count(), 0); // loading is not a change of design
    QCOMPARE(h.dock->BackColor(), brm::ColorWindow);
    QCOMPARE(h.dock->ForeColor(), brm::ColorWindowText);
    QVERIFY(h.dock->Enabled());
    QCOMPARE(h.dock->Font(), h.window.font());
    // Loading falls back to "Label1" and not to the object name, which InitProperties alone uses.
    QCOMPARE(h.dock->Caption(), QStringLiteral("Label1"));
    QCOMPARE(h.dock->MaxLength(), 0);
    QCOMPARE(h.dock->MousePointer(), 0);
    QCOMPARE(h.dock->Text(), QString());
    QVERIFY(h.dock->IsTextLocked());
    QCOMPARE(h.dock->BorderStyle(), 0);
    QCOMPARE(h.dock->WhatsThisHelpID(), 0);
    QVERIFY(h.dock->IsTextVisible());
    QCOMPARE(h.dock->ToolTipText(), QString());
    // A missing font follows the holder's from then on.
    QFont bigger = h.window.font();
    // A copy of the window's font would pass the earlier comparison but fail here. The panel must
    // give up its own font so that Qt passes the window's on to it.
    bigger.setPointSize(bigger.pointSize() + 6);
    h.window.setFont(bigger);
    QCOMPARE(h.dock->Font(), bigger);
}

// The first panel and its settings object live in an inner scope. Leaving it writes the values to
// the file, so the second panel can get them from nowhere else.
void tst_brmDock::propertiesRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("frmMessage.ini");
    {
        DockHolder h;
        h.dock->SetFont(QFont("Serif", 11));
        h.dock->SetCaption("Messages");
        h.dock->SetIsTextLocked(false);
        h.dock->SetBackColor(0x00E0FFFF);
        h.dock->SetFontBold(true);
        h.dock->SetText("ligne 1\nligne 2");
        h.dock->SetSelStart(2);
        h.dock->SetBorderStyle(1);
        h.dock->SetIsTextVisible(false);
        h.dock->SetToolTipText("Messages du moteur");
        brm::PropertyBag bag;
        h.dock->WriteProperties(bag);
        QVERIFY(!bag.Contains("IsTextVisible") || !bag.ReadProperty("IsTextVisible").toBool());
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("dckMessages");
        bag.Save(s);
    }
    QSettings s(file, QSettings::IniFormat);
    // Load reads from the group that is open, so it has to be the one used for saving.
    s.beginGroup("dckMessages");
    DockHolder h;
    h.dock->ReadProperties(brm::PropertyBag::Load(s));
    QCOMPARE(h.dock->FontName(), QFont("Serif").family());
    QCOMPARE(h.dock->FontSize(), 11.0);
    QVERIFY(h.dock->FontBold());
    QCOMPARE(h.dock->Caption(), QStringLiteral("Messages"));
    QVERIFY(!h.dock->IsTextLocked());
    QCOMPARE(h.dock->BackColor(), brm::OleColor(0x00E0FFFF));
    // The colour number holds blue, green and red from high to low byte, the reverse of QColor's
    // argument order: 0x00E0FFFF is red 0xFF, green 0xFF and blue 0xE0.
    QCOMPARE(h.text()->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xE0));
    QCOMPARE(h.dock->Text(), QStringLiteral("ligne 1\nligne 2"));
    QCOMPARE(h.dock->BorderStyle(), 1);
    QVERIFY(!h.dock->IsTextVisible());
    QVERIFY(!h.text()->isVisible());
    QCOMPARE(h.dock->ToolTipText(), QStringLiteral("Messages du moteur"));
    // The tip has to reach the child widgets too, since the pointer rests on them and not on the
    // panel beneath.
    QCOMPARE(h.label()->toolTip(), QStringLiteral("Messages du moteur"));
}

// The holder decides about drops. Its handler receives the offered actions as a number, copy 1
// plus move 2 making 3, and answers by changing it; without a handler the drop is refused.
void tst_brmDock::dropsOnlyThroughHolder()
{
    DockHolder h;
    h.dock->SetIsTextLocked(false);
    h.dock->SetText("avant");
    QMimeData data;
    data.setText("déposé");
    // Drag events are sent to the viewport, which is the widget that receives them in a scroll
    // area.
    QWidget* target = h.text()->viewport();
    const QPoint at(10, 10);

    // Without a handler the panel takes nothing.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(h.dock->Text(), QStringLiteral("avant"));

    QStringList seen;
    connect(h.dock, &brmDock::OLEDragOver, this,
            [&](const QMimeData* d, int& effect, int&, int&, float& x, float& y, int& state) {
                seen << QString("Over %1 %2 %3,%4 %5").arg(d->text()).arg(effect).arg(x).arg(y).arg(state);
                effect = 1;
            });
    connect(h.dock, &brmDock::OLEDragDrop, this,
            [&](const QMimeData* d, int& effect, int&, int&, float&, float&) {
                seen << QString("Drop %1 %2").arg(d->text()).arg(effect);
                effect = 1;
            });
    QDragEnterEvent enter2(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter2);
    QVERIFY(enter2.isAccepted());
    QCOMPARE(enter2.dropAction(), Qt::CopyAction);
    QDropEvent drop2(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop2);
    QVERIFY(drop2.isAccepted());
    // Positions are reported in the panel's coordinates, so the viewport point is converted before
    // comparing. Computing it avoids relying on the width of the editor's border.
    const QPoint inDock = target->mapTo(h.dock, at);
    // The drop is offered 3 again: the answer 1 given to the drag-over does not narrow what the
    // drop handler sees.
    QCOMPARE(seen, (QStringList{QString("Over déposé 3 %1,%2 0").arg(inDock.x()).arg(inDock.y()),
                                "Drop déposé 3"}));
    // Manual mode: the text area inserts nothing by itself.
    QCOMPARE(h.dock->Text(), QStringLiteral("avant"));
}

void tst_brmDock::dragCancelledByHolder()
{
    DockHolder h;
    QStringList seen;
    connect(h.dock, &brmDock::OLEStartDrag, this, [&](QMimeData* data, int& allowed) {
        seen << QString("Start %1").arg(allowed);
        data->setText("x");
        // Allowing no action calls the drag off, even though data has been supplied. OLEDrag must
        // then return without starting a drag and without raising OLECompleteDrag.
        allowed = 0;
    });
    connect(h.dock, &brmDock::OLECompleteDrag, this, [&](int&) { seen << "Complete"; });
    h.dock->OLEDrag();
    QCOMPARE(seen, QStringList{"Start 3"});
}

// Supplies main() with the application object that widgets need. The include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_brmDock)
#include "tst_brmdock.moc"
