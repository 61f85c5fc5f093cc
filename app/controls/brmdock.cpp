/*
 * Assembles a panel from a frame, a caption, a close picture and a multi-line text, and reports
 * what the user does there through the panel's signals. The text and close widgets hold a pointer
 * to the panel and call back into it; drags over the text and over the rest of the panel meet in
 * the same Raise functions. Several signals carry arguments the holder may change, and the code
 * reads them back after emitting to decide whether to insert a character, accept a drop or start a
 * drag. Layout places the parts from fixed design distances at each resize.
 */
#include "brmdock.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace brm {

namespace {

// Design places, in pixels at 96 dpi.
constexpr int kCaptionLeft = 8;        // 120 twips
constexpr int kCaptionTop = 11;        // 165
constexpr int kCaptionHeight = 13;     // 195
constexpr int kCloseTop = 8;           // 120
constexpr int kCloseSize = 16;
constexpr int kLineY = 30;             // 450
constexpr int kTextLeft = 8;           // 120
// 590 / 15 is 39.33, kept as a fraction and rounded only where it is used.
constexpr double kTextTop = 590 / 15.0;
constexpr int kTextMarginX = 16;       // 240
// Height taken by everything but the text: a panel 150 high leaves 102.67, rounded to 103. From y
// = 39 the text then ends at 142, 8 pixels above the bottom.
constexpr double kTextMarginY = 710 / 15.0;

// Maps Qt's actions to the bit mask used in the signals: 1 copy, 2 move, 3 both. Other actions,
// such as links, are dropped, so a drag offering nothing else gives 0.
int DropEffects(Qt::DropActions actions)
{
    int effects = 0;
    if (actions & Qt::CopyAction)
        effects |= 1;
    if (actions & Qt::MoveAction)
        effects |= 2;
    return effects;
}

Qt::DropActions DropActions(int effects)
{
    Qt::DropActions actions;
    if (effects & 1)
        actions |= Qt::CopyAction;
    if (effects & 2)
        actions |= Qt::MoveAction;
    return actions;
}

// Picks the single action Qt needs from a mask. Copy wins when both are allowed: 3 gives copy, and
// only 2 without 1 gives move.
Qt::DropAction DropAction(int effect)
{
    return (effect & 2) && !(effect & 1) ? Qt::MoveAction : Qt::CopyAction;
}

// Data of a drag from the panel; a format the holder has not given yet is
// asked for through OLESetData when a target wants it.
class DockMimeData : public QMimeData
{
public:
    explicit DockMimeData(brmDock* dock) : m_dock(dock) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        // The holder fills the missing format into this object during the signal, and the base
        // class then finds it. retrieveData is const, hence the cast. Once stored, the format is
        // served without asking again.
        if (!hasFormat(format) && m_dock) {
            auto* self = const_cast<DockMimeData*>(this);
            QString wanted = format;
            Q_EMIT m_dock->OLESetData(self, wanted);
        }
        return QMimeData::retrieveData(format, type);
    }

private:
    // A guarded pointer, because the data belongs to the drag rather than to the panel and may be
    // asked for after the panel is gone.
    QPointer<brmDock> m_dock;
};

} // namespace

// Frame1: the etched border and the two separator lines.
class DockFrame : public QFrame
{
public:
    explicit DockFrame(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("Frame1"));
        setFrameStyle(QFrame::Box | QFrame::Sunken);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        const int x1 = 2, x2 = width() - 2;
        // A frame less than 4 pixels wide has no room between its borders for the lines.
        if (x2 < x1)
            return;
        QPainter p(this);
        // A grey line with a white one just below it reads as an engraved groove.
        p.setPen(ToQColor(ColorGrey, palette()));
        p.drawLine(x1, kLineY, x2, kLineY);
        p.setPen(ToQColor(ColorWhite, palette()));
        p.drawLine(x1, kLineY + 1, x2, kLineY + 1);
    }
};

// picClose: a cross that shows a raised edge while the pointer is over it.
// Leaving is seen through the widget's leave event rather than a mouse grab,
// which would hold the pointer of the whole desktop.
class DockClose : public QWidget
{
public:
    explicit DockClose(brmDock* dock, QWidget* parent) : QWidget(parent), m_dock(dock)
    {
        setObjectName(QStringLiteral("picClose"));
        setFixedSize(kCloseSize, kCloseSize);
        setMouseTracking(true);
    }

    bool IsHot() const { return m_hot; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor face = ToQColor(ColorButtonFace, palette());
        p.fillRect(rect(), face);
        // The cross: white outline, black stroke.
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(5, 5, 10, 10);
        p.drawLine(10, 5, 5, 10);
        // The black strokes are 2 wide over white ones 4 wide, so a white rim stays visible around
        // the cross.
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(5, 5, 10, 10);
        p.drawLine(10, 5, 5, 10);
        // The edge: raised while hot, button face (no edge) otherwise.
        const int w = width(), h = height();
        p.setPen(QPen(m_hot ? ToQColor(ColorWhite, palette()) : face, 1));
        p.drawLine(0, 0, w, 0);
        p.drawLine(0, 0, 0, h);
        p.setPen(QPen(m_hot ? ToQColor(ColorGrey, palette()) : face, 1));
        p.drawLine(1, h - 1, w, h - 1);
        p.drawLine(w - 1, 1, w - 1, h);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF pos = event->position();
        // While a mouse button is held, Qt keeps sending moves from outside the widget, so the
        // position has to be tested and not taken to be inside.
        SetHot(pos.x() >= 0 && pos.x() <= width() && pos.y() >= 0 && pos.y() <= height());
    }

    void leaveEvent(QEvent*) override { SetHot(false); }

    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click needs the left button pressed here and released inside the picture; sliding off
        // before the release cancels it.
        const bool click = m_pressed && event->button() == Qt::LeftButton
                           && rect().contains(event->position().toPoint());
        // Cleared before the call, because OnClose handlers run inside it and no member is used
        // afterwards.
        m_pressed = false;
        if (click)
            m_dock->ClosePictureClicked();
    }

private:
    void SetHot(bool hot)
    {
        if (hot == m_hot)
            return; // drawn once per change
        m_hot = hot;
        update();
    }

    brmDock* m_dock;
    bool m_hot = false;
    bool m_pressed = false;
};

// Text1: reports its keys to the panel's holder and takes drops only through
// the panel's drag events.
class DockText : public QPlainTextEdit
{
public:
    explicit DockText(brmDock* dock, QWidget* parent) : QPlainTextEdit(parent), m_dock(dock)
    {
        setObjectName(QStringLiteral("Text1"));
        setFrameStyle(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setAcceptDrops(true);
    }

    void SetLocked(bool locked)
    {
        // setReadOnly resets the interaction flags, so the locked set has to be applied after it.
        // Unlocking needs nothing more, as it restores the editing flags.
        setReadOnly(locked);
        // A locked text can still be selected and copied from the keyboard.
        if (locked)
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }

    // The document counts a closing paragraph separator even when empty, hence the 1 taken off.
    int Length() const { return document()->characterCount() - 1; }

protected:
    // KeyDown comes first, then KeyPress for keys that have a character. The holder can leave the
    // character alone, replace it or set it to 0, and only the first case goes on to the normal
    // key handling with its length check.
    void keyPressEvent(QKeyEvent* event) override
    {
        int code = KeyCodeOf(event);
        int shift = ShiftOf(event->modifiers());
        Q_EMIT m_dock->KeyDown(code, shift);
        const int typed = KeyAsciiOf(event);
        if (typed != 0) {
            int ascii = typed;
            Q_EMIT m_dock->KeyPress(ascii);
            if (ascii == 0)
                return; // the holder swallowed the character
            // A replaced character is inserted here and the original key dropped: for "a" changed
            // to "A", only "A" appears. Codes below 32 insert nothing.
            if (ascii != typed) {
                if (!isReadOnly() && ascii >= 32 && Room(1))
                    insertPlainText(QString(QChar(char16_t(ascii))));
                return;
            }
            // Codes below 32 skip the length check, so Backspace still works in a full text.
            if (!isReadOnly() && typed >= 32 && !Room(int(event->text().size())))
                return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override
    {
        int code = KeyCodeOf(event);
        int shift = ShiftOf(event->modifiers());
        Q_EMIT m_dock->KeyUp(code, shift);
        QPlainTextEdit::keyReleaseEvent(event);
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        // Pasting stops at MaxLength, as typing does.
        QString text = source->text();
        const int limit = m_dock->MaxLength();
        if (limit > 0) {
            const QTextCursor cursor = textCursor();
            // The selection will be replaced, so it does not count: with a limit of 10, 8
            // characters present and 3 selected, 5 can be pasted. The result is negative when the
            // text is already over the limit, and nothing is pasted then. A limit of 0 means no
            // limit.
            const int room = limit - (Length() - (cursor.selectionEnd() - cursor.selectionStart()));
            text.truncate(qMax(0, room));
        }
        if (!text.isEmpty())
            insertPlainText(text);
    }

    // The base class is not called in these drag handlers, so the text box does not insert dropped
    // data by itself. The last argument tells the holder the phase: 0 entering, 2 moving, and 1
    // for leaving.
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        m_dock->RaiseDragOver(event, MapToDock(event->position()), 0);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        m_dock->RaiseDragOver(event, MapToDock(event->position()), 2);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_dock->RaiseDragLeave(); }
    void dropEvent(QDropEvent* event) override
    {
        m_dock->RaiseDragDrop(event, MapToDock(event->position()));
    }

private:
    // Counts the selected characters separately, since inserting replaces them.
    bool Room(int inserted) const
    {
        const QTextCursor cursor = textCursor();
        return m_dock->RoomFor(Length(), cursor.selectionEnd() - cursor.selectionStart(), inserted);
    }

    // Drag positions in a scroll area are relative to its viewport; converted to the panel's, they
    // match those of drags over the panel itself.
    QPointF MapToDock(QPointF viewportPos) const
    {
        return viewport()->mapTo(m_dock, viewportPos.toPoint());
    }

    brmDock* m_dock;
};

} // namespace brm

using namespace brm;

brmDock::brmDock(QWidget* parent)
    : TextControlBase(parent)
{
    m_frame = new DockFrame(this);
    m_label = new QLabel(QStringLiteral("Label1"), m_frame);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setMouseTracking(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_close = new DockClose(this, m_frame);
    m_textArea = new DockText(this, m_frame);
    m_textArea->SetLocked(true);
    m_label->setGeometry(kCaptionLeft, kCaptionTop, 100, kCaptionHeight);
    // Layout changes only the width and height of the text and keeps its top left corner, so the
    // position has to be set here.
    m_textArea->setGeometry(kTextLeft, qRound(kTextTop), 100, 100);
    SetTextWidget(m_textArea);
    SetBackColor(ColorWindow);
    setMouseTracking(true);
    setAcceptDrops(true);
    connect(m_textArea, &QPlainTextEdit::textChanged, this, &brmDock::Change);
    resize(sizeHint());
    Layout();
}

brmDock::~brmDock() = default;

QSize brmDock::sizeHint() const
{
    return QSize(200, 150);
}

void brmDock::InitProperties()
{
    // The object name becomes the caption, so it must be set before this runs; otherwise the
    // caption ends up empty.
    SetCaption(objectName());
    SetIsTextVisible(true);
}

QString brmDock::Caption() const
{
    return m_label->text();
}

void brmDock::SetCaption(const QString& caption)
{
    m_label->setText(caption);
    MarkChanged(QStringLiteral("Caption"));
}

QString brmDock::Text() const
{
    return m_textArea->toPlainText();
}

void brmDock::SetText(const QString& text)
{
    QString plain = text;
    // CR LF pairs are handled before single CRs, or each pair would become two line breaks:
    // "a\r\nb" would gain an empty line.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    // The document returns its text with "\n" breaks, so the comparison is made after the
    // conversion. An equal text is not set again, which keeps caret and scroll position and raises
    // no Change.
    if (plain != m_textArea->toPlainText())
        m_textArea->setPlainText(plain);
    MarkChanged(QStringLiteral("Text"));
}

void brmDock::AppendText(const QString& text)
{
    if (text.isEmpty())
        return;
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QScrollBar* bar = m_textArea->verticalScrollBar();
    // Read before the insertion, which can raise the maximum. A view at the bottom follows the new
    // text, while one the user has scrolled up stays where it is.
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of its own writes at the end wherever the caret is. It also works on a locked text,
    // since read-only bars the user's editing and not changes made through the document.
    QTextCursor end(m_textArea->document());
    end.movePosition(QTextCursor::End);
    end.insertText(plain);
    if (atEnd)
        bar->setValue(bar->maximum());
    MarkChanged(QStringLiteral("Text"));
}

void brmDock::SetIsTextLocked(bool locked)
{
    m_isTextLocked = locked;
    m_textArea->SetLocked(locked);
    MarkChanged(QStringLiteral("IsTextLocked"));
}

void brmDock::SetBorderStyle(int style)
{
    m_borderStyle = style;
    // The border belongs to the text area; the panel's etched frame is not affected.
    m_textArea->setFrameStyle(style == 0 ? QFrame::NoFrame : int(QFrame::StyledPanel | QFrame::Sunken));
    MarkChanged(QStringLiteral("BorderStyle"));
}

void brmDock::SetWhatsThisHelpID(int id)
{
    m_whatsThisHelpID = id;
    MarkChanged(QStringLiteral("WhatsThisHelpID"));
}

void brmDock::SetIsTextVisible(bool visible)
{
    m_isTextVisible = visible;
    m_textArea->setVisible(visible);
    MarkChanged(QStringLiteral("IsTextVisible"));
}

QString brmDock::ToolTipText() const
{
    return m_label->toolTip();
}

void brmDock::SetToolTipText(const QString& text)
{
    m_label->setToolTip(text);
    MarkChanged(QStringLiteral("ToolTipText"));
}

QList<TextControlBase::SavedProperty> brmDock::SavedProperties()
{
    // The caption listed here is the one the constructor gives the label, so the two have to stay
    // the same.
    return {
        Saved(QStringLiteral("BackColor"), QVariant::fromValue<uint>(ColorWindow)),
        Saved(QStringLiteral("ForeColor")),
        Saved(QStringLiteral("Enabled"), true),
        Saved(QStringLiteral("Font")),
        Saved(QStringLiteral("Caption"), QStringLiteral("Label1")),
        Saved(QStringLiteral("FontBold")),
        Saved(QStringLiteral("FontItalic")),
        Saved(QStringLiteral("FontSize")),
        Saved(QStringLiteral("MaxLength")),
        Saved(QStringLiteral("MouseIcon")),
        Saved(QStringLiteral("MousePointer")),
        Saved(QStringLiteral("SelText")),
        Saved(QStringLiteral("SelStart")),
        Saved(QStringLiteral("SelLength")),
        Saved(QStringLiteral("Text"), QString()),
        Saved(QStringLiteral("IsTextLocked"), true),
        Saved(QStringLiteral("BorderStyle"), 0),
        Saved(QStringLiteral("WhatsThisHelpID"), 0),
        Saved(QStringLiteral("IsTextVisible"), true),
        Saved(QStringLiteral("ToolTipText"), QString()),
    };
}

void brmDock::resizeEvent(QResizeEvent* event)
{
    TextControlBase::resizeEvent(event);
    Layout();
}

// Each step stands alone: one that cannot be carried out (the panel is too
// small for it) is skipped and the others still apply.
void brmDock::Layout()
{
    m_frame->setGeometry(rect());
    const int frameWidth = m_frame->width();
    const int frameHeight = m_frame->height();

    // At a width of 200 the picture, 16 wide, goes to x = 182, and the caption gets the 174 pixels
    // between x = 8 and there.
    m_close->move(frameWidth - 2 - m_close->width(), kCloseTop);

    const int captionWidth = m_close->x() - kCaptionLeft;
    // The design height is a minimum; a larger font makes the label taller so that it is not cut
    // off.
    const int captionHeight = qMax(kCaptionHeight, m_label->fontMetrics().height());
    // Below a width of 26 this is negative and the label keeps its last size.
    if (captionWidth >= 0)
        m_label->setGeometry(kCaptionLeft, kCaptionTop, captionWidth, captionHeight);

    // The separator lines are drawn by the frame from its width.
    m_frame->update();

    QRect text = m_textArea->geometry();
    // The width loses 8 pixels on each side, 200 giving 184; a negative width or height leaves
    // that dimension as it was.
    const int textWidth = frameWidth - kTextMarginX;
    const int textHeight = qRound(frameHeight - kTextMarginY);
    if (textWidth >= 0)
        text.setWidth(textWidth);
    if (textHeight >= 0)
        text.setHeight(textHeight);
    m_textArea->setGeometry(text);
}

void brmDock::ClosePictureClicked()
{
    // Hidden before the signal, so OnClose handlers find the panel already closed.
    hide();
    Q_EMIT OnClose();
}

void brmDock::RaiseDragOver(QDropEvent* event, QPointF pos, int state)
{
    int effect = DropEffects(event->possibleActions());
    int button = ButtonOf(event->buttons());
    int shift = ShiftOf(event->modifiers());
    float x = float(pos.x());
    float y = float(pos.y());
    // The holder sees the offered effects and narrows them: 0 refuses, 1 or 2 settles on copy or
    // move.
    Q_EMIT OLEDragOver(event->mimeData(), effect, button, shift, x, y, state);
    // With no listener the effect would come back unchanged and look like consent, so a connection
    // is required as well.
    if (isSignalConnected(QMetaMethod::fromSignal(&brmDock::OLEDragOver)) && effect != 0) {
        event->setDropAction(DropAction(effect));
        // Plain accept keeps the action just set; acceptProposedAction would put the source's
        // proposal back.
        event->accept();
    } else {
        event->ignore();
    }
}

void brmDock::RaiseDragLeave()
{
    int effect = 0, button = 0, shift = 0, state = 1;
    float x = 0, y = 0;
    // A leave event carries neither data nor position, so holders get a null data pointer and
    // zeros with state 1.
    Q_EMIT OLEDragOver(nullptr, effect, button, shift, x, y, state);
}

void brmDock::RaiseDragDrop(QDropEvent* event, QPointF pos)
{
    int effect = DropEffects(event->possibleActions());
    int button = ButtonOf(event->buttons());
    int shift = ShiftOf(event->modifiers());
    float x = float(pos.x());
    float y = float(pos.y());
    Q_EMIT OLEDragDrop(event->mimeData(), effect, button, shift, x, y);
    // The panel does nothing with dropped data itself: unless the holder took
    // it, the drop is refused so that a moving source keeps its data.
    if (isSignalConnected(QMetaMethod::fromSignal(&brmDock::OLEDragDrop)) && effect != 0) {
        // The action chosen here is reported back to the source: an effect left at 3 ends as a
        // copy, and only 2 alone makes it a move.
        event->setDropAction(DropAction(effect));
        event->accept();
    } else {
        event->ignore();
    }
}

void brmDock::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags over the panel outside the text arrive here, already in panel coordinates.
    RaiseDragOver(event, event->position(), 0);
}

void brmDock::dragMoveEvent(QDragMoveEvent* event)
{
    RaiseDragOver(event, event->position(), 2);
}

void brmDock::dragLeaveEvent(QDragLeaveEvent*)
{
    RaiseDragLeave();
}

void brmDock::dropEvent(QDropEvent* event)
{
    RaiseDragDrop(event, event->position());
}

void brmDock::OLEDrag()
{
    auto* data = new DockMimeData(this);
    int allowed = 1 | 2;
    Q_EMIT OLEStartDrag(data, allowed);
    // The holder has set the effects to 0, which calls the drag off. The data has no owner until
    // setMimeData, so it is deleted here.
    if (allowed == 0) {
        delete data;
        return;
    }
    // exec runs its own event loop until the drop, and the panel may be destroyed in the meantime;
    // the final signal is sent only if it still exists.
    QPointer<brmDock> self(this);
    // Created on the heap because Qt deletes the drag object itself once the drag is over; from
    // setMimeData on, it owns the data too.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
        int effect = DropEffects(action);
        bool defaultCursors = true;
        Q_EMIT OLEGiveFeedback(effect, defaultCursors);
    });
    // With both effects allowed, copy is the default action. A drag that is dropped nowhere
    // reports effect 0.
    int effect = DropEffects(drag->exec(DropActions(allowed), DropAction(allowed)));
    if (self)
        Q_EMIT OLECompleteDrag(effect);
}
