/*
 * Splits a window between two panes by filtering events: the holder's filter catches resizes, the
 * bar's the mouse, and the application's Escape while a drag lasts. The layout rests on m_Left,
 * the bar's left edge, and m_proportion, its share of the holder's width, where 0 means it must be
 * taken again from m_Left. LayoutPanes turns the proportion into a clamped edge and PlacePanes
 * applies it; a drag runs beginSplit, moveSplit, then endSplit or CancelSplit. SetControls has to
 * come first, since nothing is laid out without its widgets.
 */
#include "cvsplitter.h"

#include "itemviewcontrolbase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include <cmath>

namespace {

// The frame a pane draws around itself: its own, or its inner view's.
const QFrame* paneFrame(const QWidget* pane)
{
    // The control's frame belongs to its inner view. A pane that is neither such a control nor a
    // QFrame gives null, and InitMetrics then leaves the border adjustment at 0.
    if (const auto* control = qobject_cast<const brm::ItemViewControlBase*>(pane))
        return control->InnerView();
    return qobject_cast<const QFrame*>(pane);
}

} // namespace

cVSplitter::cVSplitter(QObject* parent) : QObject(parent) {}

cVSplitter::~cVSplitter()
{
    releaseScreen();
    // The ghost is a child of the holder; if the holder was destroyed first, the QPointer is null
    // and this does nothing.
    delete m_ghost;
}

bool cVSplitter::SetControls(QWidget* holder, QWidget* left, QWidget* right, QFrame* bar)
{
    if (!holder || !left || !right || !bar)
        return false;
    m_holder = holder;
    m_left = left;
    m_right = right;
    m_bar = bar;
    holder->installEventFilter(this);
    bar->installEventFilter(this);

    bar->setFrameShape(QFrame::NoFrame);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Button);
    bar->setCursor(Qt::SplitHCursor);
    bar->raise();

    InitMetrics();
    return true;
}

void cVSplitter::InitMetrics()
{
    const QStyle* style = m_holder->style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, m_holder);
    const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_holder);
    const int minTrack = style->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth, nullptr, m_holder);
    // 0 means no width was chosen, so one set before SetControls survives; the bounds keep the
    // style's value nonzero and within a byte. m_minPane below depends on it.
    if (m_Width == 0)
        m_Width = std::uint8_t(qBound(1, frame - border, 255));
    m_borderAdjust = 0;
    if (const QFrame* f = paneFrame(m_left);
        f && f->frameShape() != QFrame::NoFrame && f->frameShadow() == QFrame::Sunken)
        m_borderAdjust = border;
    m_minPane = (minTrack - (2 * frame + m_Width)) / 2;
}

// LayoutPanes reads an m_Left of 0 as unset and falls back to the bar's x, so the bar is moved
// first to make both agree.
void cVSplitter::SetLeft(int left)
{
    if (left < 0 || !m_bar)
        return;
    // The new place holds: the proportion is taken again from it.
    m_bar->move(left, m_bar->y());
    m_Left = left;
    m_proportion = 0;
    LayoutPanes();
}

void cVSplitter::SetWidth(std::uint8_t width)
{
    if (width == 0)
        return;
    m_Width = width;
    LayoutPanes();
}

void cVSplitter::SetTop(int top)
{
    if (top < 0)
        return;
    m_Top = top;
    LayoutPanes();
}

void cVSplitter::SetHeightOffset(int offset)
{
    if (offset < 0)
        return;
    m_HeightOffset = offset;
    LayoutPanes();
}

int cVSplitter::clamped(int left) const
{
    // With a holder 600 wide, a bar of 3 and a minimum of 92, the edge stays within 92 to 505. The
    // upper bound is applied last, so it wins when the holder is too narrow for both.
    left = qMax(left, m_minPane);
    return qMin(left, m_clientWidth - int(m_Width) - m_minPane);
}

void cVSplitter::LayoutPanes()
{
    if (!m_holder || !m_bar || !m_left || !m_right)
        return;
    const QRect client = m_holder->rect();
    // An edge of 200 in a width of 600 gives 1/3, so a holder widened to 900 puts the bar at 300.
    // Later resizes start from the proportion, not the rounded edge, so rounding does not add up.
    if (m_proportion == 0) {
        if (m_Left == 0)
            m_Left = m_bar->x();
        if (m_scaleWidth == 0)
            m_scaleWidth = client.width();
        m_proportion = m_scaleWidth > 0 ? double(m_Left) / m_scaleWidth : 0;
    }
    m_clientWidth = client.width();
    m_paneBottom = client.height() - m_HeightOffset;
    if (m_paneBottom < m_Top)
        return;
    // Halves go to the even pixel.
    m_Left = clamped(int(std::nearbyint(m_proportion * m_clientWidth)));
    PlacePanes(true);
}

void cVSplitter::PlacePanes(bool repaint)
{
    if (!m_left || !m_right || !m_bar)
        return;
    const int height = qMax(0, m_paneBottom - m_Top);
    // Each pane reaches m_borderAdjust pixels under the bar: with a client width of 600, edge 200,
    // bar 3 and adjustment 1, the left pane covers 0 to 200, the bar 200 to 202 and the right pane
    // 202 to 599.
    const QRect left(0, m_Top, qMax(0, m_Left + m_borderAdjust), height);
    const QRect right(m_Left + m_Width - m_borderAdjust, m_Top,
                      qMax(0, m_clientWidth + m_borderAdjust - m_Left - m_Width), height);
    const QRect bar(m_Left, m_Top, m_Width, height);
    auto place = [repaint](QWidget* w, const QRect& r) {
        w->setGeometry(r);
        if (repaint && w->isVisible())
            w->repaint();
    };
    // The pane that shrinks goes first, so that the two never overlap.
    if (m_Left < m_lastPlaced) {
        place(m_left, left);
        place(m_bar, bar);
        place(m_right, right);
    } else {
        place(m_right, right);
        place(m_bar, bar);
        place(m_left, left);
    }
    m_lastPlaced = m_Left;
}

int cVSplitter::mouseLeft(int xInBar) const
{
    return m_bar->x() + xInBar;
}

void cVSplitter::InvertBar()
{
    if (!m_holder)
        return;
    if (!m_ghost) {
        m_ghost = new QWidget(m_holder);
        m_ghost->setAutoFillBackground(true);
        m_ghost->setBackgroundRole(QPalette::WindowText);
        m_ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Drawn twice, the bar leaves the window as it was.
    if (m_ghostShown) {
        m_ghost->hide();
        m_ghostShown = false;
    } else {
        m_ghost->setGeometry(m_Left, m_Top, m_Width, qMax(0, m_paneBottom - m_Top));
        m_ghost->raise();
        m_ghost->show();
        m_ghostShown = true;
    }
}

void cVSplitter::beginSplit(int xInBar)
{
    m_splitting = true;
    qApp->installEventFilter(this); // Escape, before any widget sees it
    m_scaleWidth = m_holder->width();
    if (m_clientWidth == 0)
        m_clientWidth = m_holder->width();
    if (m_paneBottom == 0)
        m_paneBottom = m_holder->height() - m_HeightOffset;
    m_proportionAtStart = m_proportion;
    // Stays 0 if the button is released without a move, so the next layout takes the proportion
    // from m_Left again.
    m_proportion = 0;
    m_Left = clamped(mouseLeft(xInBar));
    if (m_TrackSplit)
        m_dragStart = m_Left;
    else
        InvertBar();
}

void cVSplitter::moveSplit(int xInBar)
{
    // InvertBar toggles, so the ghost is hidden here and shown again once m_Left has its new
    // value.
    if (!m_TrackSplit)
        InvertBar();
    m_Left = clamped(mouseLeft(xInBar));
    m_proportion = m_clientWidth > 0 ? double(m_Left) / m_clientWidth : 0;
    if (m_TrackSplit)
        PlacePanes(true);
    else
        InvertBar();
}

void cVSplitter::endSplit(int xInBar)
{
    if (!m_TrackSplit && m_ghostShown)
        InvertBar();
    releaseScreen();
    m_Left = clamped(mouseLeft(xInBar));
    PlacePanes(true);
}

void cVSplitter::CancelSplit()
{
    if (!m_splitting)
        return;
    if (m_bar && QWidget::mouseGrabber() == m_bar)
        m_bar->releaseMouse();
    if (m_TrackSplit) {
        m_Left = m_dragStart;
        // The proportion goes back with the panes, so that a resize keeps them there.
        m_proportion = m_clientWidth > 0 ? double(m_Left) / m_clientWidth : 0;
        PlacePanes(true);
    } else {
        if (m_ghostShown)
            InvertBar();
        m_proportion = m_proportionAtStart;
    }
    // Clears m_splitting, so further moves and the release of a button still held down are
    // ignored.
    releaseScreen();
}

void cVSplitter::releaseScreen()
{
    if (m_splitting)
        qApp->removeEventFilter(this);
    m_splitting = false;
}

bool cVSplitter::eventFilter(QObject* watched, QEvent* event)
{
    // The application filter sees the events of other widgets too, so Escape works wherever the
    // focus is. ShortcutOverride comes first: accepting it keeps a shortcut from taking the key,
    // and the KeyPress that follows does the cancelling.
    if (m_splitting && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (event->type() == QEvent::KeyPress)
                CancelSplit();
            event->accept();
            return true; // swallowed: nothing else sees it
        }
        return false;
    }
    if (watched == m_holder && event->type() == QEvent::Resize) {
        // A minimized holder's size must not reach the scale or the layout.
        if (!m_holder->isMinimized()) {
            m_scaleWidth = m_holder->width();
            LayoutPanes();
        }
        return false;
    }
    if (watched != m_bar)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || m_splitting)
            return false;
        beginSplit(int(me->position().x()));
        return true;
    }
    case QEvent::MouseMove:
        if (!m_splitting)
            return false;
        moveSplit(int(static_cast<QMouseEvent*>(event)->position().x()));
        return true;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || !m_splitting)
            return false;
        endSplit(int(me->position().x()));
        return true;
    }
    default:
        return false;
    }
}
