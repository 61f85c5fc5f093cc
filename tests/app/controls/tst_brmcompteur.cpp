/*
 * These tests check a whole-number counter with a lower bound, an upper bound and a step, driven
 * by keys, two arrow buttons, setters and saved properties. The rule behind nearly all of them is
 * that the text box shows the current value and nothing else: an input whose result would be out
 * of range leaves the old number in place. Change must come only when the number really changes,
 * while PropertyChanged reports accepted settings. A holder builds a shown window with the counter
 * and a second field that can take the focus away. Setup goes through the checking setters,
 * whereas loading from a bag stores values unchecked.
 */
#include "brmcompteur.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

// Gives each test a counter with a known range and value in a shown window. The setters return an
// error object that converts to true on failure, hence the negated checks.
struct CounterHolder
{
    QWidget window;
    brmCompteur* counter;
    QLineEdit* other; // somewhere else for the focus to be

    CounterHolder(int min = 0, int max = 100, int value = 0)
    {
        counter = new brmCompteur(&window);
        counter->setGeometry(10, 10, 60, 19);
        other = new QLineEdit(&window);
        other->setGeometry(10, 40, 60, 20);
        // Each bound is checked against the current value of the other, starting from 0 to 100, so
        // the order matters. Raising Max first lets a range such as 200 to 300 through, where Min
        // 200 would be refused while Max is still 100.
        if (max <= counter->Min()) {
            QVERIFY2(!counter->SetMin(min), "SetMin");
            QVERIFY2(!counter->SetMax(max), "SetMax");
        } else {
            QVERIFY2(!counter->SetMax(max), "SetMax");
            QVERIFY2(!counter->SetMin(min), "SetMin");
        }
        // The value has to come last: SetMin replaces it with the new Min, and a value such as
        // 30000 would be refused before Max has been raised.
        QVERIFY2(!counter->SetValue(value), "SetValue");
        window.resize(100, 80);
        window.show();
    }

    QLineEdit* text() const { return counter->findChild<QLineEdit*>("Text1"); }
    // Index 0 is the left button, which steps down, and index 1 the right one, which steps up.
    QToolButton* button(int i) const { return counter->findChild<QToolButton*>(QString("cmdAction%1").arg(i)); }
};

class tst_brmCompteur : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newInstance();
    void layoutAndFixedHeight();
    void keyTable_data();
    void keyTable();
    void keyEventsFollowOwnHandling();
    void buttons_data();
    void buttons();
    void focusSelectsWholeText();
    void directEditingIsRefused();
    void setters_data();
    void setters();
    void settersRefuse_data();
    void settersRefuse();
    void selTextKeepsValueShown();
    void toolTipOnParts();
    void defaultsAreNotWritten();
    void missingPropertiesReadAsDefaults();
    void propertiesRoundTrip();
    void savedValuesTakenAsTheyAre();
};

void tst_brmCompteur::newInstance()
{
    // Built without a parent and never shown, so the defaults and the displayed "0" have to come
    // from construction alone.
    brmCompteur c;
    QCOMPARE(c.Min(), 0);
    QCOMPARE(c.Max(), 100);
    QCOMPARE(c.Pas(), 1);
    QCOMPARE(c.Value(), 0);
    QCOMPARE(c.findChild<QLineEdit*>("Text1")->text(), QStringLiteral("0"));
}

void tst_brmCompteur::layoutAndFixedHeight()
{
    CounterHolder h;
    const int height = h.counter->height();
    QVERIFY(height >= 19);
    QVERIFY(height >= h.text()->minimumSizeHint().height());
    h.counter->resize(80, 40);
    QCOMPARE(h.counter->height(), height);
    QCOMPARE(h.text()->geometry(), QRect(0, 0, 80, height));
    // B = 200 twips (13.3 px): left buttons at width - 2B - 2 and width - B - 2.
    QCOMPARE(h.button(0)->geometry(), QRect(80 - 29, 2, 13, height - 4));
    QCOMPARE(h.button(1)->geometry(), QRect(80 - 15, 2, 13, height - 4));
    // The triangles: 4 x 7 black, pointing left then right.
    const QImage left = h.button(0)->icon().pixmap(QSize(4, 7)).toImage();
    const QImage right = h.button(1)->icon().pixmap(QSize(4, 7)).toImage();
    QCOMPARE(left.size(), QSize(4, 7));
    // Row 3 is the middle of the 7 rows, so the tip of the left arrow is at column 0 and its full
    // edge at column 3. The corner beside the tip stays transparent. The right arrow is the mirror
    // image.
    QCOMPARE(left.pixelColor(0, 3), QColor(Qt::black));
    QCOMPARE(left.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(left.pixelColor(3, 0), QColor(Qt::black));
    QCOMPARE(right.pixelColor(3, 3), QColor(Qt::black));
    QCOMPARE(right.pixelColor(3, 0).alpha(), 0);
    QCOMPARE(right.pixelColor(0, 6), QColor(Qt::black));
}

void tst_brmCompteur::keyTable_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pas");
    QTest::addColumn<int>("value");
    // selStart and selLength describe the selection before the key. newValue, caret and changes
    // are what is expected after it.
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("newValue");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("changes");

    // Rows that type a character carry ch only as a filler: the test ignores the key column when a
    // character is given.
    const int up = Qt::Key_PageUp, down = Qt::Key_PageDown, del = Qt::Key_Delete,
              back = Qt::Key_Backspace, ch = Qt::Key_unknown;
    //                                   min max pas val  s  l  key   char  new caret changes
    QTest::newRow("PageUp")           << 1 << 9 << 1 << 3 << 0 << 0 << up << "" << 4 << 0 << 1;
    QTest::newRow("PageUp at Max")    << 1 << 9 << 1 << 9 << 1 << 0 << up << "" << 9 << 1 << 0;
    QTest::newRow("PageDown")         << 1 << 9 << 1 << 3 << 0 << 0 << down << "" << 2 << 0 << 1;
    QTest::newRow("PageDown at Min")  << 1 << 9 << 1 << 1 << 0 << 0 << down << "" << 1 << 0 << 0;
    QTest::newRow("PageUp Pas 3")     << 0 << 100 << 3 << 5 << 0 << 0 << up << "" << 8 << 0 << 1;
    // A step that would overshoot is dropped, not shortened: 9 + 3 = 12 exceeds 10, so the value
    // stays 9 and does not become 10.
    QTest::newRow("PageUp past Max")  << 0 << 10 << 3 << 9 << 0 << 0 << up << "" << 9 << 0 << 0;
    QTest::newRow("PageUp Pas 0")     << 0 << 10 << 0 << 4 << 0 << 0 << up << "" << 4 << 0 << 0;
    QTest::newRow("PageDown Pas 0")   << 0 << 10 << 0 << 4 << 0 << 0 << down << "" << 4 << 0 << 0;
    // The step is simply added, so a negative one makes PageUp go down: 4 + (-2) = 2.
    QTest::newRow("Pas -2 steps back")<< 0 << 10 << -2 << 4 << 0 << 0 << up << "" << 2 << 0 << 1;
    // 30000 + 30000 = 60000 fits neither Max nor a 16-bit number. It has to be refused without
    // wrapping or failing.
    QTest::newRow("PageUp past 16 bits") << 0 << 32767 << 30000 << 30000 << 0 << 0 << up << "" << 30000 << 0 << 0;

    QTest::newRow("digit over all")   << 1 << 9 << 1 << 3 << 0 << 1 << ch << "7" << 7 << 1 << 1;
    // The 5 goes after the 3 and would give 35, above Max 9, so value and caret both stay.
    QTest::newRow("digit after: 35")  << 1 << 9 << 1 << 3 << 1 << 0 << ch << "5" << 3 << 1 << 0;
    QTest::newRow("digit before")     << 0 << 100 << 1 << 5 << 0 << 0 << ch << "1" << 15 << 1 << 1;
    // The 0 lands between the digits of 15 and makes 105, with the caret right after it at 2.
    QTest::newRow("digit between")    << 0 << 999 << 1 << 15 << 1 << 0 << ch << "0" << 105 << 2 << 1;
    QTest::newRow("digit over part")  << 0 << 100 << 1 << 45 << 1 << 1 << ch << "2" << 42 << 2 << 1;
    // "05" is the number 5, so the value and the shown text stay the same and no Change is raised.
    // The caret still moves past the accepted digit.
    QTest::newRow("leading zero")     << 0 << 100 << 1 << 5 << 0 << 0 << ch << "0" << 5 << 1 << 0;
    // 3276 followed by 8 would be 32768, one more than the largest 16-bit value.
    QTest::newRow("digit past 16 bits") << 0 << 32767 << 1 << 3276 << 4 << 0 << ch << "8" << 3276 << 4 << 0;
    QTest::newRow("letter")           << 1 << 9 << 1 << 3 << 1 << 0 << ch << "a" << 3 << 1 << 0;
    QTest::newRow("minus")            << 0 << 100 << 1 << 3 << 0 << 0 << ch << "-" << 3 << 0 << 0;

    // Removing the only digit leaves an empty text, which counts as Min and not as zero or an
    // error. "Backspace all" shows the same with Min 2.
    QTest::newRow("Backspace to Min") << 1 << 9 << 1 << 3 << 1 << 0 << back << "" << 1 << 0 << 1;
    QTest::newRow("Backspace at 0")   << 1 << 9 << 1 << 3 << 0 << 0 << back << "" << 3 << 0 << 0;
    QTest::newRow("Backspace last")   << 0 << 100 << 1 << 45 << 2 << 0 << back << "" << 4 << 1 << 1;
    QTest::newRow("Backspace first")  << 0 << 100 << 1 << 45 << 1 << 0 << back << "" << 5 << 0 << 1;
    // The selected 5 goes, leaving 4. The caret ends one place before the start of the selection,
    // at 0, just as it does without a selection.
    QTest::newRow("Backspace selection") << 0 << 100 << 1 << 45 << 1 << 1 << back << "" << 4 << 0 << 1;
    QTest::newRow("Backspace all")    << 2 << 100 << 1 << 45 << 0 << 2 << back << "" << 2 << 0 << 1;
    // Removing the 4 would leave 5, below Min 10, so 45 stays. The caret moves from 1 to 0 all the
    // same.
    QTest::newRow("Backspace below Min") << 10 << 100 << 1 << 45 << 1 << 0 << back << "" << 45 << 0 << 0;

    QTest::newRow("Delete to Min")    << 1 << 9 << 1 << 3 << 0 << 0 << del << "" << 1 << 0 << 1;
    // Nothing stands after the caret, so nothing is removed, but the caret still goes from 1 to 0.
    // In all these Delete rows it ends at 0.
    QTest::newRow("Delete at end")    << 1 << 9 << 1 << 3 << 1 << 0 << del << "" << 3 << 0 << 0;
    QTest::newRow("Delete first")     << 0 << 100 << 1 << 45 << 0 << 0 << del << "" << 5 << 0 << 1;
    QTest::newRow("Delete second")    << 0 << 100 << 1 << 45 << 1 << 0 << del << "" << 4 << 0 << 1;
    QTest::newRow("Delete selection") << 0 << 999 << 1 << 345 << 1 << 2 << del << "" << 3 << 0 << 1;
    QTest::newRow("Delete all")       << 7 << 100 << 1 << 45 << 0 << 2 << del << "" << 7 << 0 << 1;
    // Without the 5 the text would be "0", below Min 10, so the value stays 50.
    QTest::newRow("Delete below Min") << 10 << 100 << 1 << 50 << 0 << 0 << del << "" << 50 << 0 << 0;
}

void tst_brmCompteur::keyTable()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, pas);
    QFETCH(int, value);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, key);
    QFETCH(QString, character);
    QFETCH(int, newValue);
    QFETCH(int, caret);
    QFETCH(int, changes);

    CounterHolder h(min, max, value);
    QVERIFY(!h.counter->SetPas(pas));
    // The focus has to come before the selection, because gaining the focus selects the whole text
    // and would overwrite the row's starting point.
    h.text()->setFocus();
    h.counter->SetSelStart(selStart);
    h.counter->SetSelLength(selLength);
    // Confirms the starting selection, so a failure further down can be blamed on the key and not
    // on the setup.
    QCOMPARE(h.counter->SelStart(), selStart);
    QCOMPARE(h.counter->SelLength(), selLength);
    // Created after the setup so that only changes caused by the key are counted.
    QSignalSpy change(h.counter, &brmCompteur::Change);
    if (character.isEmpty())
        QTest::keyClick(h.text(), Qt::Key(key));
    else
        QTest::keyClick(h.text(), character.at(0).toLatin1());
    QCOMPARE(h.counter->Value(), newValue);
    QCOMPARE(h.text()->text(), QString::number(newValue)); // never a refused text
    QCOMPARE(h.counter->SelStart(), caret);
    QCOMPARE(h.counter->SelLength(), 0);
    QCOMPARE(change.count(), changes);
}

void tst_brmCompteur::keyEventsFollowOwnHandling()
{
    CounterHolder h(1, 9, 3);
    h.text()->setFocus();
    QStringList seen;
    // Each handler notes the value at the moment it runs, which shows whether the counter acted
    // before or after raising the event.
    connect(h.counter, &brm::TextControlBase::KeyDown, this, [&](int& code, int& shift) {
        seen << QString("KeyDown %1 %2 value %3").arg(code).arg(shift).arg(h.counter->Value());
    });
    connect(h.counter, &brm::TextControlBase::KeyPress, this, [&](int& ascii) {
        seen << QString("KeyPress %1 value %2").arg(ascii).arg(h.counter->Value());
    });
    connect(h.counter, &brm::TextControlBase::KeyUp, this,
            [&](int& code, int&) { seen << QString("KeyUp %1").arg(code); });
    connect(h.counter, &brmCompteur::Change, this, [&] { seen << "Change"; });
    QTest::keyClick(h.text(), Qt::Key_PageUp);
    // Selects the shown 4 so that the 8 replaces it. Inserted beside it, the digit would give 84
    // or 48, both above Max 9.
    h.counter->SetSelStart(0);
    h.counter->SetSelLength(1);
    QTest::keyClick(h.text(), '8');
    QTest::keyClick(h.text(), 'x');
    // PageUp is handled before KeyDown is raised, so the handler sees 4 already, and it raises no
    // KeyPress. A digit is handled between KeyDown and KeyPress. The refused x still raises all
    // three events, with key code 88 for KeyDown and KeyUp and character code 120 for KeyPress.
    QCOMPARE(seen, (QStringList{"Change", "KeyDown 33 0 value 4", "KeyUp 33",
                                "KeyDown 56 0 value 4", "Change", "KeyPress 56 value 8", "KeyUp 56",
                                "KeyDown 88 0 value 8", "KeyPress 120 value 8", "KeyUp 88"}));
}

void tst_brmCompteur::buttons_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("newValue");
    QTest::newRow("right") << 3 << 1 << 4;
    QTest::newRow("left") << 3 << 0 << 2;
    QTest::newRow("right at Max") << 9 << 1 << 9;
    QTest::newRow("left at Min") << 1 << 0 << 1;
}

void tst_brmCompteur::buttons()
{
    QFETCH(int, value);
    QFETCH(int, index);
    QFETCH(int, newValue);
    CounterHolder h(1, 9, value);
    // Focus can move only in a window that is really on screen, so the test waits before relying
    // on it.
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    // Puts the focus elsewhere first, so that finding it in the text box later proves the click
    // moved it.
    h.other->setFocus();
    QSignalSpy change(h.counter, &brmCompteur::Change);
    QTest::mouseClick(h.button(index), Qt::LeftButton);
    QCOMPARE(h.counter->Value(), newValue);
    QCOMPARE(h.text()->text(), QString::number(newValue));
    // A click at a bound changes nothing and must stay silent, yet it still moves the focus as
    // checked below.
    QCOMPARE(change.count(), newValue == value ? 0 : 1);
    // Then the focus goes to the text box, whose whole text is selected.
    QTRY_VERIFY(h.text()->hasFocus());
    QCOMPARE(h.counter->SelText(), QString::number(newValue));
}

void tst_brmCompteur::focusSelectsWholeText()
{
    CounterHolder h(0, 1000, 250);
    QVERIFY(QTest::qWaitForWindowExposed(&h.window));
    h.window.activateWindow();
    h.other->setFocus();
    // Starts from a caret in the middle, so the full selection found later must come from gaining
    // the focus.
    h.counter->SetSelStart(1);
    // The focus is given to the counter itself, which has to pass it on to its text box.
    h.counter->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(h.text()->hasFocus());
    QCOMPARE(h.counter->SelStart(), 0);
    QCOMPARE(h.counter->SelLength(), 3);
    // Typing a digit now replaces the whole value.
    QTest::keyClick(h.text(), '7');
    // Appending would give 2507, above Max 1000, and leave 250. Only a replacement yields 7.
    QCOMPARE(h.counter->Value(), 7);
}

void tst_brmCompteur::directEditingIsRefused()
{
    CounterHolder h(0, 100, 42);
    h.text()->setFocus();
    QSignalSpy change(h.counter, &brmCompteur::Change);
    QGuiApplication::clipboard()->setText("99");
    h.counter->SetSelStart(2);
    // These are editing shortcuts a plain line edit would act on by itself, such as paste, undo
    // and cut. Each would change the text without going through the counter's own rules.
    QTest::keyClick(h.text(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(h.text(), Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(h.text(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(h.text(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(h.text(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(h.text()->text(), QStringLiteral("42"));
    // Whatever else reaches the text box as an edit is undone.
    h.text()->selectAll();
    // 77 lies within 0 to 100 and is still undone, so the refusal depends on how the text arrived
    // and not on its value.
    h.text()->insert("77"); // as an input method would
    QCOMPARE(h.text()->text(), QStringLiteral("42"));
    QMimeData data;
    data.setText("1");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Sent straight to the text box, which stands in for a real drag and needs no mouse movement.
    QCoreApplication::sendEvent(h.text(), &drop);
    QCOMPARE(h.text()->text(), QStringLiteral("42"));
    QCOMPARE(h.counter->Value(), 42);
    // Undoing an edit must not be visible to listeners, even though the text box changed for a
    // moment.
    QCOMPARE(change.count(), 0);
    // Moving the caret still works.
    h.counter->SetSelStart(2);
    QTest::keyClick(h.text(), Qt::Key_Left);
    QCOMPARE(h.counter->SelStart(), 1);
    QTest::keyClick(h.text(), Qt::Key_Home, Qt::ShiftModifier);
    // The caret went from 2 to 1, and Shift+Home then selects back to 0, which covers just the 4.
    QCOMPARE(h.counter->SelText(), QStringLiteral("4"));
}

void tst_brmCompteur::setters_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("changes");
    // Starting from Min 1, Max 9, Value 7.
    QTest::newRow("Min 4") << "Min" << 4 << 4 << 9 << 4 << 1;
    QTest::newRow("Min 0") << "Min" << 0 << 0 << 9 << 0 << 1;
    QTest::newRow("Min 7 keeps text") << "Min" << 7 << 7 << 9 << 7 << 0;
    // Max treats the value differently from Min: it pulls it down only when it lies above the new
    // bound. So 7 becomes 5 here but stays 7 with Max 8.
    QTest::newRow("Max 5") << "Max" << 5 << 1 << 5 << 5 << 1;
    QTest::newRow("Max 8") << "Max" << 8 << 1 << 8 << 7 << 0;
    QTest::newRow("Max 2") << "Max" << 2 << 1 << 2 << 2 << 1;
    QTest::newRow("Value 9") << "Value" << 9 << 1 << 9 << 9 << 1;
    QTest::newRow("Value 1") << "Value" << 1 << 1 << 9 << 1 << 1;
    // Setting the same value again raises no Change, but the test still expects the property to be
    // reported as set.
    QTest::newRow("Value 7") << "Value" << 7 << 1 << 9 << 7 << 0;
}

void tst_brmCompteur::setters()
{
    QFETCH(QString, setter);
    QFETCH(int, arg);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, value);
    QFETCH(int, changes);
    CounterHolder h(1, 9, 7);
    QSignalSpy change(h.counter, &brmCompteur::Change);
    QSignalSpy marked(h.counter, &brm::TextControlBase::PropertyChanged);
    const brm::Error e = setter == "Min" ? h.counter->SetMin(arg)
                         : setter == "Max" ? h.counter->SetMax(arg)
                                           : h.counter->SetValue(arg);
    QVERIFY(!e);
    QCOMPARE(h.counter->Min(), min);
    QCOMPARE(h.counter->Max(), max);
    QCOMPARE(h.counter->Value(), value);
    QCOMPARE(h.text()->text(), QString::number(value));
    QCOMPARE(change.count(), changes);
    // One report only, under the name of the property that was set, even when a new bound moved
    // the value along with it.
    QCOMPARE(marked.count(), 1);
    QCOMPARE(marked.at(0).at(0).toString(), setter);
}

void tst_brmCompteur::settersRefuse_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    // Both numbers have the top bit set, so as int they are negative. The cast makes them
    // comparable with the signed error number.
    const int range = int(0x80040201u), value = int(0x80040202u);
    // Starting from Min 1, Max 9, Value 7.
    QTest::newRow("Min below 0") << "Min" << -1 << range
                                 << "La propriété Min doit être supérieure ou égale à 0";
    QTest::newRow("Min equal to Max") << "Min" << 9 << range
                                      << "La propriété Min doit être inférieure à la propriété Max";
    QTest::newRow("Min above Max") << "Min" << 12 << range
                                   << "La propriété Min doit être inférieure à la propriété Max";
    // 0 is also below Min 1, but the comparison with zero wins and decides the message.
    QTest::newRow("Max 0") << "Max" << 0 << range << "La propriété Max doit être supérieure à 0";
    QTest::newRow("Max below 0") << "Max" << -5 << range << "La propriété Max doit être supérieure à 0";
    // Equal bounds are refused from this side too, with the same text that SetMin gives.
    QTest::newRow("Max equal to Min") << "Max" << 1 << range
                                      << "La propriété Min doit être inférieure à la propriété Max";
    QTest::newRow("Value below Min") << "Value" << 0 << value
                                     << "Value doit être supérieure ou égale à Min et inférieure ou égale à Max";
    QTest::newRow("Value above Max") << "Value" << 12 << value
                                     << "Value doit être supérieure ou égale à Min et inférieure ou égale à Max";
    // 70000 is above Max as well, but the 16-bit check comes first, so the overflow error is
    // returned and not the range error.
    QTest::newRow("Value past 16 bits") << "Value" << 70000 << int(brm::ErrOverflow)
                                        << "Dépassement de capacité";
    // The step may be negative but has to fit in 16 bits, and -40000 is below -32768.
    QTest::newRow("Pas past 16 bits") << "Pas" << -40000 << int(brm::ErrOverflow)
                                      << "Dépassement de capacité";
}

void tst_brmCompteur::settersRefuse()
{
    QFETCH(QString, setter);
    QFETCH(int, arg);
    QFETCH(int, number);
    QFETCH(QString, description);
    CounterHolder h(1, 9, 7);
    QSignalSpy change(h.counter, &brmCompteur::Change);
    QSignalSpy marked(h.counter, &brm::TextControlBase::PropertyChanged);
    const brm::Error e = setter == "Min" ? h.counter->SetMin(arg)
                         : setter == "Max" ? h.counter->SetMax(arg)
                         : setter == "Pas" ? h.counter->SetPas(arg)
                                           : h.counter->SetValue(arg);
    QCOMPARE(e.number, number);
    QCOMPARE(e.source, QStringLiteral("brmCompteur"));
    QCOMPARE(e.description, description);
    // A refused setting changes nothing.
    QCOMPARE(h.counter->Min(), 1);
    QCOMPARE(h.counter->Max(), 9);
    QCOMPARE(h.counter->Value(), 7);
    QCOMPARE(h.counter->Pas(), 1);
    QCOMPARE(h.text()->text(), QStringLiteral("7"));
    QCOMPARE(change.count(), 0);
    QCOMPARE(marked.count(), 0);
}

void tst_brmCompteur::selTextKeepsValueShown()
{
    CounterHolder h(0, 100, 42);
    h.counter->SetSelStart(0);
    h.counter->SetSelLength(1);
    h.counter->SetSelText("9"); // "92": in range
    QCOMPARE(h.counter->Value(), 92);
    // Selects the 9 of "92", so the next replacement would produce "abc2".
    h.counter->SetSelStart(0);
    h.counter->SetSelLength(1);
    h.counter->SetSelText("abc"); // not a number in range: refused
    QCOMPARE(h.counter->Value(), 92);
    QCOMPARE(h.text()->text(), QStringLiteral("92"));
}

void tst_brmCompteur::toolTipOnParts()
{
    CounterHolder h;
    // Unlike in the folder-browsing control, a new tool tip is not reported as a property change
    // here. That fits with its absence from the saved properties.
    QSignalSpy marked(h.counter, &brm::TextControlBase::PropertyChanged);
    h.counter->SetToolTipText("Nombre de sauvegardes");
    QCOMPARE(h.counter->ToolTipText(), QStringLiteral("Nombre de sauvegardes"));
    QCOMPARE(h.text()->toolTip(), QStringLiteral("Nombre de sauvegardes"));
    QCOMPARE(h.button(1)->toolTip(), QStringLiteral("Nombre de sauvegardes"));
    brm::PropertyBag bag;
    h.counter->WriteProperties(bag);
    QVERIFY(!bag.Contains("ToolTipText")); // not saved
    QCOMPARE(marked.count(), 0);
}

void tst_brmCompteur::defaultsAreNotWritten()
{
    brmCompteur c;
    brm::PropertyBag bag;
    c.WriteProperties(bag);
    // Min, Max, Pas and Value of a new counter equal their saved defaults and are left out.
    QCOMPARE(bag.Values().keys(), (QStringList{"Enabled", "FontName", "FontSize"}));
}

void tst_brmCompteur::missingPropertiesReadAsDefaults()
{
    // Bounds, value and step all start away from their defaults, so the empty bag has to reset
    // each of them.
    CounterHolder h(1, 9, 3);
    QVERIFY(!h.counter->SetPas(2));
    h.counter->SetBackColor(brm::ColorWindow);
    h.counter->SetBorderStyle(0);
    h.counter->SetFontItalic(true);
    QSignalSpy change(h.counter, &brmCompteur::Change);
    h.counter->ReadProperties(brm::PropertyBag());
    QCOMPARE(h.counter->Min(), 0);
    QCOMPARE(h.counter->Max(), 100);
    QCOMPARE(h.counter->Pas(), 1);
    QCOMPARE(h.counter->Value(), 0);
    QCOMPARE(h.text()->text(), QStringLiteral("0"));
    // Several properties are reset, but the number shown changes once, from 3 to 0, so a single
    // Change is expected.
    QCOMPARE(change.count(), 1); // loading changed the text
    QCOMPARE(h.counter->BackColor(), brm::ColorWhite);
    QCOMPARE(h.counter->BorderStyle(), 1);
    QVERIFY(!h.counter->FontItalic());
    QVERIFY(!h.counter->Enabled());
}

void tst_brmCompteur::propertiesRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("frmEdition.ini");
    {
        // The editor's instance.
        CounterHolder h(1, 9, 3);
        h.counter->SetBackColor(brm::ColorWindow);
        h.counter->SetEnabled(true);
        QVERIFY(!h.counter->SetPas(2));
        // The caret position is saved along with the other properties and is checked again after
        // loading.
        h.counter->SetSelStart(1);
        brm::PropertyBag bag;
        h.counter->WriteProperties(bag);
        QCOMPARE(bag.ReadProperty("Min").toInt(), 1);
        QCOMPARE(bag.ReadProperty("Max").toInt(), 9);
        QCOMPARE(bag.ReadProperty("Value").toInt(), 3);
        // The selected text is left out of the bag; only the caret position is kept.
        QVERIFY(!bag.Contains("SelText"));
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("brmCompte");
        bag.Save(s);
    }
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup("brmCompte");
    // The new counter starts with the range 0 to 100 and the value 0, so the loaded 1, 9 and 3 can
    // only come from the file.
    CounterHolder h;
    h.counter->ReadProperties(brm::PropertyBag::Load(s));
    QCOMPARE(h.counter->Min(), 1);
    QCOMPARE(h.counter->Max(), 9);
    QCOMPARE(h.counter->Pas(), 2);
    QCOMPARE(h.counter->Value(), 3);
    QCOMPARE(h.text()->text(), QStringLiteral("3"));
    QCOMPARE(h.counter->SelStart(), 1);
    QVERIFY(h.counter->Enabled());
    QCOMPARE(h.counter->BackColor(), brm::ColorWindow);
}

void tst_brmCompteur::savedValuesTakenAsTheyAre()
{
    CounterHolder h;
    // A selection saved with its text must not be pasted over the value.
    h.counter->ReadProperties(brm::PropertyBag(QVariantMap{
        {"Min", 5}, {"Max", 3}, {"Value", 12}, {"SelText", "12"}, {"Enabled", true}}));
    // SetMin and SetMax would refuse bounds that are the wrong way round, and SetValue a 12 above
    // Max 3. Loading applies none of these checks and keeps all three numbers.
    QCOMPARE(h.counter->Min(), 5);
    QCOMPARE(h.counter->Max(), 3);
    QCOMPARE(h.counter->Value(), 12);
    QCOMPARE(h.text()->text(), QStringLiteral("12"));
    // No user action can change a value out of every range; nothing breaks.
    h.text()->setFocus();
    // PageUp would give 13, above Max 3. Delete would leave a single digit below Min 5, or an
    // empty text that counts as 5, which is itself above Max. So both are refused and 12 stays.
    QTest::keyClick(h.text(), Qt::Key_PageUp);
    QTest::keyClick(h.text(), Qt::Key_Delete);
    QCOMPARE(h.counter->Value(), 12);
}

QTEST_MAIN(tst_brmCompteur)
#include "tst_brmcompteur.moc"
