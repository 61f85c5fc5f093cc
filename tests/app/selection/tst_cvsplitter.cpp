/*
 * Drives a splitter that places two panes and a thin bar between them, using hand-built mouse
 * events sent to the bar. Each test that needs a working layout builds its own Holder, whose
 * constructor shows the window before handing the controls to the splitter. The tests then press,
 * move and release the bar, or resize the window, and compare the splitter's position with the
 * resulting widget geometry. Both drag styles are covered: panes that follow the pointer, and a
 * separate overlay with the panes waiting for the release.
 */
#include "cvsplitter.h"
#include "selectiontest.h"

#include <QFrame>
#include <QLineEdit>
#include <QStyleFactory>

namespace {

// The add-data dialog's layout: client 588 x 428, panes from 64 down to 35
// above the bottom, bar designed at 240.
struct Holder
{
    // Declared first so that it is destroyed last: the splitter goes while the panes still exist,
    // and the window then deletes its child widgets.
    QWidget window;
    QWidget* left;
    QLineEdit* right; // a pane that takes keys
    QFrame* bar;
    cVSplitter splitter;
    QStringList keys;

    // A pane passed in becomes a child of the window, so it must be on the heap and the caller
    // must not delete it. The panes start at 217 and 224, off the final layout, so a splitter that
    // places nothing is noticed.
    explicit Holder(bool track = true, QWidget* leftPane = nullptr)
    {
        window.resize(588, 428);
        left = leftPane ? leftPane : new QWidget;
        left->setParent(&window);
        left->setGeometry(0, 64, 217, 329);
        right = new QLineEdit(&window);
        right->setGeometry(224, 64, 361, 329);
        bar = new QFrame(&window);
        bar->setGeometry(240, 64, 3, 329);
        QObject::connect(right, &QLineEdit::textEdited, [this](const QString& t) { keys << t; });
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        splitter.SetControls(&window, left, right, bar);
        splitter.SetTop(64);
        splitter.SetHeightOffset(35);
        splitter.SetTrackSplit(track);
    }
};

void mouse(QWidget* bar, QEvent::Type type, int holderX, Qt::MouseButton button = Qt::LeftButton)
{
    // Positions are given in the holder's coordinates, sent in the bar's.
    const QPointF local(holderX - bar->x(), 10);
    // Qt keeps apart the button that caused an event and the buttons still held. A move has no
    // causing button but reports the held one, while a release reports the causing button and none
    // held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, local, bar->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
}

// The overlay a non-tracking drag shows, if any.
QWidget* shownGhost(Holder& h)
{
    // Looks only at direct children of the window and skips the three known widgets, so what is
    // left and visible must have been added during the drag. A hidden overlay counts as absent.
    for (QWidget* w : h.window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != h.left && w != h.right && w != h.bar && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// No fixture members are shared, so the tests can run in any order once the style is set.
class tst_cVSplitter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void metricsFromTheStyle();
    void firstLayoutUsesTheBarPlace();
    void sunkenLeftPaneGetsTheBorderAdjustment();
    void dragStopsAtBothMinimums();
    void clickWithoutMovingMovesByTheOffset();
    void theShrinkingPaneMovesFirst();
    void escapeCancelsATrackingDragAndIsSwallowed();
    void escapeWhenIdleIsPassedOn();
    void rightButtonStartsNothing();
    void nonTrackingDragShowsABarAndMovesOnRelease();
    void nonTrackingCancelLeavesThePanes();
    void resizeKeepsTheProportion();
    void narrowHolderClampsToTheUpperLimit();
    void propertyGuards();
    void missingPaneIsRefused();
};

void tst_cVSplitter::initTestCase()
{
    // The expected pixel values depend on the style's metrics, so the style is fixed before the
    // first Holder exists.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

void tst_cVSplitter::metricsFromTheStyle()
{
    Holder h;
    // Fusion at 96 dpi: frame 4, border 1, minimum tracking width 196.
    QCOMPARE(int(h.splitter.Width()), 3);
    // Works out to (196 - 11) / 2 = 92 in whole numbers; the drag and narrow-window tests read
    // this minimum from the splitter.
    QCOMPARE(h.splitter.MinimumPane(), (196 - (2 * 4 + 3)) / 2);
    QCOMPARE(h.bar->cursor().shape(), Qt::SplitHCursor);
}

// The bar's x before SetControls gives the first split. The left pane grows from 217 to 240, and
// the right one starts at 240 + 3 = 243 and runs to the window's edge.
void tst_cVSplitter::firstLayoutUsesTheBarPlace()
{
    Holder h;
    QCOMPARE(h.splitter.Left(), 240);
    QCOMPARE(h.left->geometry(), QRect(0, 64, 240, 329));
    QCOMPARE(h.bar->geometry(), QRect(240, 64, 3, 329));
    QCOMPARE(h.right->geometry(), QRect(243, 64, 588 - 243, 329));
}

void tst_cVSplitter::sunkenLeftPaneGetsTheBorderAdjustment()
{
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    Holder h(true, frame);
    QCOMPARE(h.splitter.BorderAdjustment(), 1);
    // With an adjustment of 1, both panes reach one pixel under the bar: the left is 240 + 1 wide
    // and the right starts at 243 - 1.
    QCOMPARE(h.left->geometry(), QRect(0, 64, 241, 329));
    QCOMPARE(h.right->geometry(), QRect(242, 64, 588 - 242, 329));
}

void tst_cVSplitter::dragStopsAtBothMinimums()
{
    Holder h;
    const int minimum = h.splitter.MinimumPane();
    mouse(h.bar, QEvent::MouseButtonPress, 241);
    QVERIFY(h.splitter.Splitting());
    mouse(h.bar, QEvent::MouseMove, -400);
    QCOMPARE(h.splitter.Left(), minimum);
    QCOMPARE(h.left->width(), minimum); // panes follow live
    mouse(h.bar, QEvent::MouseMove, 2000);
    // With a minimum of 92 the bar stops at 588 - 3 - 92 = 493, which leaves the right pane 496 to
    // 587, exactly 92 wide.
    QCOMPARE(h.splitter.Left(), 588 - 3 - minimum);
    QCOMPARE(h.right->width(), minimum);
    QCOMPARE(h.right->geometry().right(), 587);
    mouse(h.bar, QEvent::MouseButtonRelease, 2000);
    QVERIFY(!h.splitter.Splitting());
    QCOMPARE(h.right->width(), minimum);
}

// The split goes to the pointer's own x; the distance between pointer and bar edge at the press is
// not kept. Pressing at 242 on a bar at 240 therefore shifts it by 2, even without a move.
void tst_cVSplitter::clickWithoutMovingMovesByTheOffset()
{
    Holder h;
    mouse(h.bar, QEvent::MouseButtonPress, 242);
    mouse(h.bar, QEvent::MouseButtonRelease, 242);
    QCOMPARE(h.splitter.Left(), 242);
    QCOMPARE(h.bar->x(), 242);
    QCOMPARE(h.left->width(), 242);
}

void tst_cVSplitter::theShrinkingPaneMovesFirst()
{
    Holder h;
    QStringList order;
    // Notes each widget's name at its first move or resize only, so the list shows who was touched
    // first. Returning false lets the events through, and the layout still happens.
    struct Recorder : QObject
    {
        QStringList* order = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if ((e->type() == QEvent::Resize || e->type() == QEvent::Move)
                && !order->contains(o->objectName()))
                order->append(o->objectName());
            return false;
        }
    } recorder;
    recorder.order = &order;
    h.left->setObjectName("left");
    h.right->setObjectName("right");
    h.bar->setObjectName("bar");
    for (QWidget* w : QList<QWidget*>{h.left, h.right, h.bar})
        w->installEventFilter(&recorder);

    mouse(h.bar, QEvent::MouseButtonPress, 241);
    mouse(h.bar, QEvent::MouseMove, 300); // to the right: the right pane shrinks
    QCOMPARE(order, (QStringList{"right", "bar", "left"}));
    // Cleared so that the second drag is recorded afresh; otherwise the names already noted would
    // hide the new order.
    order.clear();
    mouse(h.bar, QEvent::MouseMove, 200); // to the left: the left pane shrinks
    QCOMPARE(order, (QStringList{"left", "bar", "right"}));
    mouse(h.bar, QEvent::MouseButtonRelease, 200);
    // Never an overlap on the way.
    QCOMPARE(h.left->geometry().right() + 1, h.bar->x());
    QCOMPARE(h.bar->geometry().right() + 1, h.right->x());
}

void tst_cVSplitter::escapeCancelsATrackingDragAndIsSwallowed()
{
    Holder h;
    h.right->setFocus();
    mouse(h.bar, QEvent::MouseButtonPress, 241);
    mouse(h.bar, QEvent::MouseMove, 400);
    QCOMPARE(h.left->width(), 400);
    QTest::keyClick(h.right, Qt::Key_Escape);
    QVERIFY(!h.splitter.Splitting());
    // Cancelling goes back to where the press put the split, 241, and not to the 240 from before
    // the press.
    QCOMPARE(h.splitter.Left(), 241);
    QCOMPARE(h.left->width(), 241);
    QCOMPARE(h.bar->x(), 241);
    // The release after a cancel moves nothing; a later resize keeps the place.
    mouse(h.bar, QEvent::MouseButtonRelease, 450);
    QCOMPARE(h.left->width(), 241);
    // One pixel is enough to force a new layout, and in proportion 241 * 589 / 588 still rounds
    // down to 241. A leftover 400 or 450 would show up here.
    h.window.resize(589, 428);
    QCOMPARE(h.splitter.Left(), 241);

    // What the Escape would have done to the pane: nothing reached it.
    int escapes = 0;
    struct Filter : QObject
    {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                ++*n;
            return false;
        }
    } filter;
    filter.n = &escapes;
    // Qt runs the filter installed last first. For the count to stay 0, the splitter has to take
    // the key before this filter sees it; a filter put on the pane back in SetControls would come
    // too late.
    h.right->installEventFilter(&filter);
    mouse(h.bar, QEvent::MouseButtonPress, 241);
    QTest::keyClick(h.right, Qt::Key_Escape);
    QCOMPARE(escapes, 0);
    QTest::keyClick(h.right, Qt::Key_Escape); // idle now: passed on
    QCOMPARE(escapes, 1);
    h.right->removeEventFilter(&filter);
}

// Without a drag, a typed key must reach the line edit, which records it through textEdited, and
// CancelSplit must leave the position at 240.
void tst_cVSplitter::escapeWhenIdleIsPassedOn()
{
    Holder h;
    h.right->setFocus();
    QTest::keyClicks(h.right, "a");
    QCOMPARE(h.keys, QStringList{"a"});
    QVERIFY(!h.splitter.Splitting());
    h.splitter.CancelSplit(); // nothing to cancel
    QCOMPARE(h.splitter.Left(), 240);
}

void tst_cVSplitter::rightButtonStartsNothing()
{
    Holder h;
    mouse(h.bar, QEvent::MouseButtonPress, 241, Qt::RightButton);
    QVERIFY(!h.splitter.Splitting());
    mouse(h.bar, QEvent::MouseMove, 400, Qt::RightButton);
    mouse(h.bar, QEvent::MouseButtonRelease, 400, Qt::RightButton);
    QCOMPARE(h.splitter.Left(), 240);
    QCOMPARE(h.left->width(), 240);
}

void tst_cVSplitter::nonTrackingDragShowsABarAndMovesOnRelease()
{
    Holder h(false);
    mouse(h.bar, QEvent::MouseButtonPress, 241);
    QWidget* ghost = shownGhost(h);
    QVERIFY(ghost);
    // The overlay appears at the press already, at the pointer's x and with the bar's size.
    QCOMPARE(ghost->geometry(), QRect(241, 64, 3, 329));
    mouse(h.bar, QEvent::MouseMove, 300);
    QCOMPARE(h.left->width(), 240); // the panes wait for the release
    QCOMPARE(ghost->x(), 300);
    QVERIFY(ghost->isVisible());
    mouse(h.bar, QEvent::MouseButtonRelease, 300);
    QVERIFY(!shownGhost(h));
    QCOMPARE(h.splitter.Left(), 300);
    QCOMPARE(h.left->width(), 300);
}

void tst_cVSplitter::nonTrackingCancelLeavesThePanes()
{
    Holder h(false);
    mouse(h.bar, QEvent::MouseButtonPress, 241);
    mouse(h.bar, QEvent::MouseMove, 350);
    h.splitter.CancelSplit();
    QVERIFY(!shownGhost(h));
    QVERIFY(!h.splitter.Splitting());
    QCOMPARE(h.left->width(), 240);
    // Only the height changes, so the width must stay 240. The resize forces a layout that would
    // reveal a position kept from the cancelled drag.
    h.window.resize(588, 430);
    QCOMPARE(h.left->width(), 240);
}

void tst_cVSplitter::resizeKeepsTheProportion()
{
    Holder h;
    h.window.resize(1176, 428);
    // The share of the width is kept: 240 / 588 of 1176 is 480.
    QCOMPARE(h.splitter.Left(), 480);
    QCOMPARE(h.right->geometry().right(), 1175);
    h.window.resize(1176, 600);
    QCOMPARE(h.left->height(), 600 - 35 - 64);
}

void tst_cVSplitter::narrowHolderClampsToTheUpperLimit()
{
    Holder h;
    const int minimum = h.splitter.MinimumPane();
    h.window.resize(150, 428);
    // Both limits cross: the upper one wins.
    QCOMPARE(h.splitter.Left(), 150 - 3 - minimum);
    // Too short for the band: nothing moves.
    const QRect before = h.left->geometry();
    // The band's height would be 80 - 35 - 64 = -19, so the layout is skipped altogether,
    // including the change of width to 600.
    h.window.resize(600, 80);
    QCOMPARE(h.left->geometry(), before);
}

void tst_cVSplitter::propertyGuards()
{
    Holder h;
    // Zero width and negative positions are ignored and the old values stay, whereas valid values
    // lay the panes out at once: a width of 6 puts the right pane at 240 + 6.
    h.splitter.SetWidth(0);
    QCOMPARE(int(h.splitter.Width()), 3);
    h.splitter.SetTop(-1);
    QCOMPARE(h.splitter.Top(), 64);
    h.splitter.SetHeightOffset(-5);
    QCOMPARE(h.splitter.HeightOffset(), 35);
    h.splitter.SetLeft(-3);
    QCOMPARE(h.splitter.Left(), 240);
    h.splitter.SetWidth(6);
    QCOMPARE(h.bar->width(), 6);
    QCOMPARE(h.right->x(), 246);
    h.splitter.SetLeft(300); // the new place holds
    QCOMPARE(h.left->width(), 300);
    h.window.resize(588, 429);
    QCOMPARE(h.splitter.Left(), 300);
}

void tst_cVSplitter::missingPaneIsRefused()
{
    QWidget window;
    QWidget left(&window);
    QFrame bar(&window);
    cVSplitter splitter;
    // With a null pane SetControls returns false, and the splitter stays unattached with its
    // position at 0.
    QVERIFY(!splitter.SetControls(&window, &left, nullptr, &bar));
    splitter.SetTop(10); // does nothing, breaks nothing
    QCOMPARE(splitter.Left(), 0);
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here after
// it.
KORVANE_FRENCH_GUI_TEST_MAIN(tst_cVSplitter)
#include "tst_cvsplitter.moc"
