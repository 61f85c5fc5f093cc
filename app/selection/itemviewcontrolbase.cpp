/*
 * Gives a widget that holds one or more Qt item views a common set of properties, and turns the
 * views' key, mouse and drag events into signals of its own. AttachView installs the event filter;
 * eventFilter then sends keys to filterKey and viewport events to filterMouse and filterDrop.
 * Several signals hand over variables that are read again after the emit, so a slot can change or
 * cancel what happens next, which needs slots that run directly within the emit. Setters apply a
 * value to the attached views where it concerns them and then call MarkChanged.
 */
#include "itemviewcontrolbase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

namespace {

// A drag's data that tells the host when a drop target asks for a format.
class ControlMimeData : public QMimeData
{
public:
    explicit ControlMimeData(brm::ItemViewControlBase* owner) : m_owner(owner) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        // A slot may read from the same data object while answering, which would lead back here;
        // m_asking stops that recursion. The QPointer covers data that outlives the control.
        // Whatever the slot stores is picked up by the base call below.
        if (m_owner && !m_asking) {
            m_asking = true;
            QString f = format;
            Q_EMIT m_owner->OLESetData(const_cast<ControlMimeData*>(this), f);
            m_asking = false;
        }
        return QMimeData::retrieveData(format, type);
    }

private:
    QPointer<brm::ItemViewControlBase> m_owner;
    mutable bool m_asking = false;
};

} // namespace

brm::ItemViewControlBase::ItemViewControlBase(QWidget* parent, int defaultBorderStyle)
    : QWidget(parent), m_defaultBorderStyle(defaultBorderStyle), m_BorderStyle(defaultBorderStyle)
{
}

brm::ItemViewControlBase::~ItemViewControlBase() = default;

// The first view attached becomes the current one. Drop mode, frame and selection colours set
// earlier are applied here, so a view may be attached after those were chosen.
void brm::ItemViewControlBase::AttachView(QAbstractItemView* view)
{
    m_views.append(view);
    if (!m_current)
        m_current = view;
    // Key events reach the view itself while mouse and drop events reach its viewport, so both
    // need the filter.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    view->viewport()->setAcceptDrops(m_OLEDropMode == 1);
    view->setAcceptDrops(m_OLEDropMode == 1);
    applyFrame(view);
    applySelectionPalette(view);
}

void brm::ItemViewControlBase::SetCurrentView(QAbstractItemView* view)
{
    m_current = view;
}

QFont brm::ItemViewControlBase::Font() const
{
    return font();
}

void brm::ItemViewControlBase::SetFont(const QFont& f)
{
    setFont(f);
    MarkChanged(QStringLiteral("Font"));
}

bool brm::ItemViewControlBase::Enabled() const
{
    return isEnabled();
}

void brm::ItemViewControlBase::SetEnabled(bool enabled)
{
    setEnabled(enabled);
    MarkChanged(QStringLiteral("Enabled"));
}

QString brm::ItemViewControlBase::ToolTipText() const
{
    return toolTip();
}

void brm::ItemViewControlBase::SetToolTipText(const QString& text)
{
    setToolTip(text);
    for (QAbstractItemView* v : m_views)
        v->setToolTip(text);
    MarkChanged(QStringLiteral("ToolTipText"));
}

void brm::ItemViewControlBase::SetBorderStyle(int style)
{
    m_BorderStyle = style;
    for (QAbstractItemView* v : m_views)
        applyFrame(v);
    MarkChanged(QStringLiteral("BorderStyle"));
}

void brm::ItemViewControlBase::SetAppearance(int appearance)
{
    m_Appearance = appearance;
    for (QAbstractItemView* v : m_views)
        applyFrame(v);
    MarkChanged(QStringLiteral("Appearance"));
}

void brm::ItemViewControlBase::SetHideSelection(bool hide)
{
    m_HideSelection = hide;
    for (QAbstractItemView* v : m_views)
        applySelectionPalette(v);
    MarkChanged(QStringLiteral("HideSelection"));
}

void brm::ItemViewControlBase::SetHotTracking(bool on)
{
    m_HotTracking = on;
    for (QAbstractItemView* v : m_views) {
        v->viewport()->setAttribute(Qt::WA_Hover, on);
        // Switching hot tracking off leaves mouse tracking as it is, so a view that needs it for
        // other reasons does not lose its move events.
        v->setMouseTracking(on || v->hasMouseTracking());
    }
    MarkChanged(QStringLiteral("HotTracking"));
}

void brm::ItemViewControlBase::SetOLEDropMode(int mode)
{
    m_OLEDropMode = mode;
    for (QAbstractItemView* v : m_views) {
        v->setAcceptDrops(mode == 1);
        v->viewport()->setAcceptDrops(mode == 1);
    }
    MarkChanged(QStringLiteral("OLEDropMode"));
}

void brm::ItemViewControlBase::SetOLEDragMode(int mode)
{
    m_OLEDragMode = mode;
    MarkChanged(QStringLiteral("OLEDragMode"));
}

void brm::ItemViewControlBase::Refresh()
{
    if (m_current)
        m_current->viewport()->repaint();
}

WId brm::ItemViewControlBase::hWnd() const
{
    // Unlike winId(), internalWinId() does not force a native window into being; it gives 0 while
    // there is none.
    return m_current ? m_current->internalWinId() : 0;
}

void brm::ItemViewControlBase::applyFrame(QAbstractItemView* view) const
{
    view->setFrameShape(m_BorderStyle == 0 ? QFrame::NoFrame : QFrame::StyledPanel);
    view->setFrameShadow(m_Appearance == 0 ? QFrame::Plain : QFrame::Sunken);
}

// A hidden selection is still there: its inactive colours are made equal to the normal background
// and text, so it vanishes when the window is inactive. Turning this off takes the inactive
// colours back from the application's palette, since the view's own were overwritten.
void brm::ItemViewControlBase::applySelectionPalette(QAbstractItemView* view) const
{
    QPalette p = view->palette();
    const QPalette base = QApplication::palette(view);
    if (m_HideSelection) {
        p.setBrush(QPalette::Inactive, QPalette::Highlight, p.brush(QPalette::Inactive, QPalette::Base));
        p.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                   p.brush(QPalette::Inactive, QPalette::Text));
    } else {
        p.setBrush(QPalette::Inactive, QPalette::Highlight, base.brush(QPalette::Inactive, QPalette::Highlight));
        p.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                   base.brush(QPalette::Inactive, QPalette::HighlightedText));
    }
    view->setPalette(p);
}

void brm::ItemViewControlBase::WriteProperties(brm::PropertyBag& bag) const
{
    // An unset font is inherited from the parent, so the parent's font is the default to compare
    // with.
    const QFont holderFont = parentWidget() ? parentWidget()->font() : QApplication::font();
    bag.WriteProperty(QStringLiteral("Font"), font(), holderFont);
    bag.WriteProperty(QStringLiteral("BorderStyle"), m_BorderStyle, m_defaultBorderStyle);
    // The defaults given here must stay equal to those in ReadProperties, or a property missing
    // from the bag would come back with another value. Enabled defaults to false in both.
    bag.WriteProperty(QStringLiteral("Appearance"), m_Appearance, 1);
    bag.WriteProperty(QStringLiteral("ToolTipText"), toolTip(), QString());
    bag.WriteProperty(QStringLiteral("HideSelection"), m_HideSelection, false);
    bag.WriteProperty(QStringLiteral("HotTracking"), m_HotTracking, false);
    bag.WriteProperty(QStringLiteral("OLEDropMode"), m_OLEDropMode, 0);
    bag.WriteProperty(QStringLiteral("OLEDragMode"), m_OLEDragMode, 0);
    bag.WriteProperty(QStringLiteral("Enabled"), isEnabled(), false);
}

void brm::ItemViewControlBase::ReadProperties(const brm::PropertyBag& bag)
{
    // The setters below report changes, and loading stored values should not raise this control's
    // signals.
    const QSignalBlocker quiet(this);
    if (bag.Contains(QStringLiteral("Font")))
        SetFont(bag.ReadProperty(QStringLiteral("Font")).value<QFont>());
    else
        setFont(QFont()); // back to the holder's
    SetBorderStyle(bag.ReadProperty(QStringLiteral("BorderStyle"), m_defaultBorderStyle).toInt());
    SetAppearance(bag.ReadProperty(QStringLiteral("Appearance"), 1).toInt());
    SetToolTipText(bag.ReadProperty(QStringLiteral("ToolTipText")).toString());
    SetHideSelection(bag.ReadProperty(QStringLiteral("HideSelection"), false).toBool());
    SetHotTracking(bag.ReadProperty(QStringLiteral("HotTracking"), false).toBool());
    SetOLEDropMode(bag.ReadProperty(QStringLiteral("OLEDropMode"), 0).toInt());
    SetOLEDragMode(bag.ReadProperty(QStringLiteral("OLEDragMode"), 0).toInt());
    SetEnabled(bag.ReadProperty(QStringLiteral("Enabled"), false).toBool());
}

// The caller takes ownership of the returned object; OLEDrag copies its formats and deletes it.
// The base version offers no formats.
QMimeData* brm::ItemViewControlBase::DragData() const
{
    return new QMimeData;
}

void brm::ItemViewControlBase::OLEDrag()
{
    // exec() below runs its own event loop, so another call can arrive while a drag is still going
    // on; m_dragging turns it away.
    if (m_dragging || !m_current)
        return;
    auto* data = new ControlMimeData(this);
    if (QMimeData* own = DragData()) {
        // The formats are copied into the ControlMimeData because only that class raises
        // OLESetData when a target asks for one.
        for (const QString& format : own->formats())
            data->setData(format, own->data(format));
        delete own;
    }
    // Bit 1 is copy and bit 2 is move, the same values as Qt::CopyAction and Qt::MoveAction, so
    // masking with 3 converts between them. A slot that sets allowed to 1 permits copying only,
    // and 0 calls the drag off.
    int allowed = 1 | 2;
    Q_EMIT OLEStartDrag(data, allowed);
    if ((allowed & 3) == 0) {
        // Until setMimeData hands it to the QDrag, the data belongs to this method and must be
        // deleted here.
        delete data;
        return;
    }
    m_dragging = true;
    auto* drag = new QDrag(m_current);
    drag->setMimeData(data);
    connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
        int effect = int(action) & 3;
        bool defaultCursors = true;
        Q_EMIT OLEGiveFeedback(effect, defaultCursors);
    });
    Qt::DropActions actions;
    if (allowed & 1)
        actions |= Qt::CopyAction;
    if (allowed & 2)
        actions |= Qt::MoveAction;
    // Blocks until the drag ends; a drag that is dropped nowhere returns Qt::IgnoreAction, which
    // gives effect 0.
    int effect = int(drag->exec(actions)) & 3;
    m_dragging = false;
    Q_EMIT OLECompleteDrag(effect);
}

bool brm::ItemViewControlBase::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(watched, event);
    default:
        break;
    }
    for (QAbstractItemView* v : m_views) {
        if (watched != v->viewport())
            continue;
        if (filterMouse(v, event) || filterDrop(v, event))
            return true;
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Raises KeyDown and then KeyPress for a press, or KeyUp for a release. Returning true keeps the
// event from the view; false lets the original through.
bool brm::ItemViewControlBase::filterKey(QObject* watched, QEvent* event)
{
    // The replacement event sent further down passes through this filter again, and m_resending
    // lets it reach the view without raising the signals twice.
    if (m_resending || !m_views.contains(qobject_cast<QAbstractItemView*>(watched)))
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    const int code = brm::KeyCodeOf(ke);
    const int shift = brm::ShiftOf(ke->modifiers());
    int newCode = code, newShift = shift;
    if (event->type() == QEvent::KeyRelease) {
        if (code != 0)
            Q_EMIT KeyUp(newCode, newShift);
        // A slot can swallow a release by setting its code to 0; no replacement event is built for
        // releases.
        if (code != 0 && newCode == 0)
            return true;
        return false;
    }
    if (code != 0) {
        Q_EMIT KeyDown(newCode, newShift);
        if (newCode == 0)
            return true;
    }
    QString text = ke->text();
    // KeyPress is raised only for keys that yield a character. A slot that turns 97 into 65 makes
    // the view receive "A" instead of "a", and 0 drops the key.
    if (const int before = brm::KeyAsciiOf(ke)) {
        int ascii = before;
        Q_EMIT KeyPress(ascii);
        if (ascii == 0)
            return true;
        if (ascii != before)
            text = QString(QChar(ascii));
    }
    if (newCode == code && newShift == shift && text == ke->text())
        return false;
    // The host changed the key: the view gets the changed one instead.
    const int key = newCode != code && brm::QtKeyOf(newCode) ? brm::QtKeyOf(newCode) : ke->key();
    // A new code that QtKeyOf cannot map keeps the original key. The event can live on the stack
    // because sendEvent returns only after it has been handled.
    QKeyEvent changed(ke->type(), key, brm::ModifiersOf(newShift), text, ke->isAutoRepeat(),
                      ushort(ke->count()));
    m_resending = true;
    QCoreApplication::sendEvent(watched, &changed);
    m_resending = false;
    return true;
}

bool brm::ItemViewControlBase::filterMouse(QAbstractItemView* view, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    // Events carry viewport coordinates, while the signals report positions relative to this
    // control.
    const QPointF at = view->viewport()->mapTo(this, me->position());
    int shift = brm::ShiftOf(me->modifiers());
    float x = float(at.x()), y = float(at.y());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        m_pressPos = me->position().toPoint();
        m_dragArmed = me->button() == Qt::LeftButton;
        int button = brm::ButtonOf(me->button());
        Q_EMIT MouseDown(button, shift, x, y);
        break;
    }
    case QEvent::MouseMove: {
        int buttons = brm::ButtonOf(me->buttons());
        Q_EMIT MouseMove(buttons, shift, x, y);
        // A drag starts once the pointer has moved far enough with the left button held. With a
        // start distance of 10, going from (20, 20) to (26, 24) gives 6 + 4 = 10 and is enough.
        if (m_dragArmed && m_OLEDragMode == 1 && (me->buttons() & Qt::LeftButton)
            && (me->position().toPoint() - m_pressPos).manhattanLength()
                   >= QApplication::startDragDistance()) {
            // Disarmed before the call because the drag may consume the button release that would
            // otherwise do it. Returning true keeps the view from also acting on this move.
            m_dragArmed = false;
            OLEDrag();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        m_dragArmed = false;
        int button = brm::ButtonOf(me->button());
        Q_EMIT MouseUp(button, shift, x, y);
        // Click follows MouseUp for whichever button was released, but not when the pointer has
        // left the viewport.
        if (view->viewport()->rect().contains(me->position().toPoint()))
            Q_EMIT Click();
        break;
    }
    // Qt sends this in place of the second press, so DblClick comes without a MouseDown and is
    // followed by MouseUp and Click on the second release.
    case QEvent::MouseButtonDblClick:
        Q_EMIT DblClick();
        break;
    default:
        break;
    }
    return false;
}

bool brm::ItemViewControlBase::filterDrop(QAbstractItemView* view, QEvent* event)
{
    // In other modes the view handles the drop events itself.
    if (m_OLEDropMode != 1)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(event);
        const QPointF at = view->viewport()->mapTo(this, de->position());
        // Starts as the actions the source permits, for the slot to narrow. If it leaves 3, move
        // wins because bit 2 is tested first; 0 refuses the drop.
        int effect = int(de->possibleActions()) & 3;
        const int buttons = brm::ButtonOf(de->buttons());
        const int shift = brm::ShiftOf(de->modifiers());
        if (event->type() == QEvent::Drop)
            Q_EMIT OLEDragDrop(de->mimeData(), effect, buttons, shift, float(at.x()), float(at.y()));
        else
            Q_EMIT OLEDragOver(de->mimeData(), effect, buttons, shift, float(at.x()), float(at.y()),
                               event->type() == QEvent::DragEnter ? 0 : 2);
        if (effect & 2)
            de->setDropAction(Qt::MoveAction);
        else if (effect & 1)
            de->setDropAction(Qt::CopyAction);
        if (effect & 3)
            de->accept();
        else
            de->ignore();
        // In this mode the view's own drop handling is bypassed, whether the drop was accepted or
        // not.
        return true;
    }
    case QEvent::DragLeave: {
        int effect = 0;
        // A leave event has no position, so the cursor's is used. The last argument of OLEDragOver
        // is 0 on entering, 2 while moving and 1 on leaving.
        const QPointF at = mapFromGlobal(QCursor::pos());
        Q_EMIT OLEDragOver(nullptr, effect, 0, 0, float(at.x()), float(at.y()), 1);
        return true;
    }
    default:
        return false;
    }
}
