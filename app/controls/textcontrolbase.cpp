/*
 * Implements what controls built around one inner text widget have in common, whether that widget
 * is a QLineEdit or a QPlainTextEdit. SetTextWidget must run before the font and selection
 * methods, which use the inner widget without checking it. Setters apply their value and then
 * report it through MarkChanged, which stays silent while ReadProperties is loading. Saved pairs
 * each property name with a getter, a setter and a default, and WriteProperties and ReadProperties
 * run these against a PropertyBag. Key and mouse events that reach the control are raised as
 * signals in the holder's numbers.
 */
#include "textcontrolbase.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

namespace brm {

namespace {

// Limits what the user types into a line edit to MaxLength characters while
// leaving longer text set by the program alone (setText is never validated).
// The line edit holds the proposed text already while it validates, so the
// length before the edit is kept here.
class LengthValidator : public QValidator
{
public:
    // The line edit becomes the parent and so deletes the validator with itself.
    LengthValidator(QLineEdit* edit, const std::function<bool(int, int)>& room)
        : QValidator(edit), m_room(room), m_length(int(edit->text().size()))
    {
        // textChanged comes after an edit has been accepted and also after setText, so m_length is
        // the current length when the next edit is validated.
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_length = int(text.size()); });
    }

    State validate(QString& input, int&) const override
    {
        const int proposed = int(input.size());
        // An edit that does not lengthen the text passes without asking for room, so overlong text
        // can still be cut down. With 10 characters and a limit of 5, deleting to 9 is accepted
        // and typing an 11th is refused.
        return proposed <= m_length || m_room(m_length, proposed - m_length) ? Acceptable : Invalid;
    }

private:
    std::function<bool(int, int)> m_room;
    int m_length;
};

} // namespace

TextControlBase::TextControlBase(QWidget* parent)
    : QWidget(parent)
{
}

void TextControlBase::SetTextWidget(QWidget* widget)
{
    m_text = widget;
    m_text->installEventFilter(this);
    if (QLineEdit* edit = LineEdit())
        edit->setValidator(new LengthValidator(edit, [this](int current, int added) {
            // The validator passes the net growth, so nothing counts as replaced: typing 5
            // characters over 3 selected ones arrives as 2 added. The limit is looked up at each
            // edit, so a later SetMaxLength needs no new validator.
            return RoomFor(current, 0, added);
        }));
    setFocusProxy(m_text);
    ApplyColors();
}

QLineEdit* TextControlBase::LineEdit() const
{
    return qobject_cast<QLineEdit*>(m_text);
}

// The floor of 285 twips is 285 / 15 = 19 pixels; a line edit whose font needs more raises it, so
// that the text is not clipped.
int TextControlBase::OneLineHeight() const
{
    const QLineEdit* edit = LineEdit();
    return qMax(Twips(285), edit ? edit->minimumSizeHint().height() : 0);
}

int TextControlBase::FixOneLineHeight()
{
    const int h = OneLineHeight();
    if (minimumHeight() != h || maximumHeight() != h)
        setFixedHeight(h);
    return h;
}

QPlainTextEdit* TextControlBase::PlainTextEdit() const
{
    return qobject_cast<QPlainTextEdit*>(m_text);
}

void TextControlBase::MarkChanged(const QString& name)
{
    if (!m_reading)
        Q_EMIT PropertyChanged(name);
}

// A limit of 0 means no limit. With a limit of 10 and 9 characters present, replacing 2 by 3 gives
// 9 - 2 + 3 = 10 and still fits.
bool TextControlBase::RoomFor(int currentLength, int replaced, int inserted) const
{
    return m_maxLength <= 0 || currentLength - replaced + inserted <= m_maxLength;
}

// Does nothing until there is an inner widget, so colours may be set earlier; SetTextWidget
// applies them.
void TextControlBase::ApplyColors()
{
    if (!m_text)
        return;
    QPalette palette = m_text->palette();
    // System colours are resolved against the application's palette. The widget's own palette
    // already holds the colours set here, so looking them up there would return an earlier choice
    // instead of the desktop's.
    const QPalette system = QApplication::palette(m_text);
    palette.setColor(QPalette::Base, ToQColor(m_backColor, system));
    // Text is set for the Active and Inactive groups only, which leaves a disabled widget its
    // greyed text.
    palette.setColor(QPalette::Active, QPalette::Text, ToQColor(m_foreColor, system));
    palette.setColor(QPalette::Inactive, QPalette::Text, ToQColor(m_foreColor, system));
    m_text->setPalette(palette);
}

void TextControlBase::SetBackColor(OleColor color)
{
    m_backColor = color;
    ApplyColors();
    MarkChanged(QStringLiteral("BackColor"));
}

void TextControlBase::SetForeColor(OleColor color)
{
    m_foreColor = color;
    ApplyColors();
    MarkChanged(QStringLiteral("ForeColor"));
}

// Reads whether this control itself was disabled. isEnabled would also be false inside a disabled
// holder, and that passing state would then be saved as the control's own.
bool TextControlBase::Enabled() const
{
    return !testAttribute(Qt::WA_ForceDisabled);
}

void TextControlBase::SetEnabled(bool enabled)
{
    setEnabled(enabled);
    MarkChanged(QStringLiteral("Enabled"));
}

QFont TextControlBase::Font() const
{
    return m_text ? m_text->font() : font();
}

void TextControlBase::SetFont(const QFont& font)
{
    m_text->setFont(font);
    MarkChanged(QStringLiteral("Font"));
}

// Changes one attribute on a copy of the current font, so the others are kept; the font setters
// below work the same way.
void TextControlBase::SetFontBold(bool bold)
{
    QFont f = Font();
    f.setBold(bold);
    m_text->setFont(f);
    MarkChanged(QStringLiteral("FontBold"));
}

void TextControlBase::SetFontItalic(bool italic)
{
    QFont f = Font();
    f.setItalic(italic);
    m_text->setFont(f);
    MarkChanged(QStringLiteral("FontItalic"));
}

void TextControlBase::SetFontUnderline(bool underline)
{
    QFont f = Font();
    f.setUnderline(underline);
    m_text->setFont(f);
    MarkChanged(QStringLiteral("FontUnderline"));
}

void TextControlBase::SetFontStrikethru(bool strikethru)
{
    QFont f = Font();
    f.setStrikeOut(strikethru);
    m_text->setFont(f);
    MarkChanged(QStringLiteral("FontStrikethru"));
}

// A size of 0 or less leaves the font alone, though the change is still reported. Loading relies
// on this: a bag without FontSize yields the default 0.0, which must not disturb the font.
void TextControlBase::SetFontSize(double points)
{
    if (points > 0) {
        QFont f = Font();
        f.setPointSizeF(points);
        m_text->setFont(f);
    }
    MarkChanged(QStringLiteral("FontSize"));
}

// As with the size, an empty family changes nothing but is still reported.
void TextControlBase::SetFontName(const QString& family)
{
    if (!family.isEmpty()) {
        QFont f = Font();
        f.setFamily(family);
        m_text->setFont(f);
    }
    MarkChanged(QStringLiteral("FontName"));
}

// The font the control has around it. Saved takes it as the default for Font, so a control that
// merely follows its holder saves no font.
QFont TextControlBase::AmbientFont() const
{
    return parentWidget() ? parentWidget()->font() : QApplication::font();
}

// A negative length becomes 0, meaning no limit. Text already longer than the new limit is not
// cut.
void TextControlBase::SetMaxLength(int length)
{
    m_maxLength = qMax(0, length);
    MarkChanged(QStringLiteral("MaxLength"));
}

// Pointer 99 depends on both the number and the icon, so both setters call this and may be used in
// either order.
void TextControlBase::ApplyPointer()
{
    bool has = false;
    const QCursor cursor = CursorOf(m_mousePointer, m_mouseIcon, &has);
    if (has)
        setCursor(cursor);
    else
        unsetCursor();
}

void TextControlBase::SetMousePointer(int pointer)
{
    m_mousePointer = pointer;
    ApplyPointer();
    MarkChanged(QStringLiteral("MousePointer"));
}

void TextControlBase::SetMouseIcon(const QPixmap& icon)
{
    m_mouseIcon = icon;
    ApplyPointer();
    MarkChanged(QStringLiteral("MouseIcon"));
}

QString TextControlBase::SelText() const
{
    if (QLineEdit* edit = LineEdit())
        return edit->selectedText();
    // QTextCursor marks line ends in a selection with the paragraph separator U+2029, which is
    // turned into the "\n" used elsewhere.
    QString text = PlainTextEdit()->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// QLineEdit gives -1 as the selection start when nothing is selected, so the cursor position
// stands in for it.
int TextControlBase::SelStart() const
{
    if (QLineEdit* edit = LineEdit())
        return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    return PlainTextEdit()->textCursor().selectionStart();
}

int TextControlBase::SelLength() const
{
    if (QLineEdit* edit = LineEdit())
        return int(edit->selectedText().size());
    const QTextCursor cursor = PlainTextEdit()->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

// The start is bounded first and the length then bounded by what remains: on 10 characters, start
// 8 and length 5 select the last 2.
void TextControlBase::SetSelection(int start, int length)
{
    if (QLineEdit* edit = LineEdit()) {
        const int size = int(edit->text().size());
        start = qBound(0, start, size);
        length = qBound(0, length, size - start);
        if (length > 0)
            edit->setSelection(start, length);
        else
            edit->setCursorPosition(start);
        return;
    }
    QPlainTextEdit* edit = PlainTextEdit();
    QTextCursor cursor = edit->textCursor();
    // The end position of the document serves as its length, which avoids copying the whole text.
    cursor.movePosition(QTextCursor::End);
    const int size = cursor.position();
    start = qBound(0, start, size);
    length = qBound(0, length, size - start);
    // The first call moves both anchor and caret; the second keeps the anchor and moves only the
    // caret, which creates the selection.
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

// Collapses any selection, so a caller who wants a range sets the start first and the length
// afterwards.
void TextControlBase::SetSelStart(int start)
{
    SetSelection(start, 0);
    MarkChanged(QStringLiteral("SelStart"));
}

void TextControlBase::SetSelLength(int length)
{
    SetSelection(SelStart(), length);
    MarkChanged(QStringLiteral("SelLength"));
}

void TextControlBase::SetSelText(const QString& text)
{
    if (QLineEdit* edit = LineEdit()) {
        // Built by hand: QLineEdit::insert would apply the user's length limit.
        const int start = SelStart();
        // With "abcdef", start 2, length 3 and text "X", the result is "ab" + "X" + "f" and the
        // cursor lands at 3. SelLength is evaluated before setText runs, while the old selection
        // still exists.
        const QString old = edit->text();
        edit->setText(old.left(start) + text + old.mid(start + SelLength()));
        edit->setCursorPosition(start + int(text.size()));
    } else {
        // textCursor returns a copy: insertText replaces the selection in the document, but the
        // visible caret follows only once the copy is set back.
        QTextCursor cursor = PlainTextEdit()->textCursor();
        cursor.insertText(text);
        PlainTextEdit()->setTextCursor(cursor);
    }
    MarkChanged(QStringLiteral("SelText"));
}

// Looks up the default shared by the controls. A name missing from the table gets an invalid
// default, which the two property loops below treat as having no type to convert to.
TextControlBase::SavedProperty TextControlBase::Saved(const QString& name) const
{
    static const QHash<QString, QVariant> defaults = {
        {QStringLiteral("BackColor"), QVariant::fromValue<uint>(ColorWhite)},
        {QStringLiteral("ForeColor"), QVariant::fromValue<uint>(ColorWindowText)},
        {QStringLiteral("Enabled"), false},
        {QStringLiteral("FontBold"), false},
        {QStringLiteral("FontItalic"), false},
        {QStringLiteral("FontUnderline"), false},
        {QStringLiteral("FontStrikethru"), false},
        {QStringLiteral("FontSize"), 0.0},
        {QStringLiteral("FontName"), QString()},
        {QStringLiteral("MaxLength"), 0},
        {QStringLiteral("MousePointer"), 0},
        {QStringLiteral("SelText"), QString()},
        {QStringLiteral("SelStart"), 0},
        {QStringLiteral("SelLength"), 0},
    };
    return Saved(name, defaults.value(name));
}

// The getter and setter hold a plain pointer to the control, so the returned entry must not
// outlive it. The const_cast is there because the setter changes the control although this method
// is const.
TextControlBase::SavedProperty TextControlBase::Saved(const QString& name, const QVariant& defaultValue) const
{
    auto* self = const_cast<TextControlBase*>(this);
    SavedProperty p{name, defaultValue, {}, {}};
    if (name == QLatin1String("Font")) {
        // Saved as text; a missing font goes back to following the holder's.
        p.defaultValue = AmbientFont().toString();
        p.get = [self] { return QVariant(self->Font().toString()); };
        // A font equal to the surrounding one, or text that cannot be parsed, ends in a default
        // QFont. That has no attributes set, so the inner widget inherits again; setting the
        // ambient font itself would stop it following later changes.
        p.set = [self](const QVariant& v) {
            QFont f;
            if (v.toString() != self->AmbientFont().toString() && f.fromString(v.toString()))
                self->SetFont(f);
            else
                self->SetFont(QFont());
        };
    } else if (name == QLatin1String("MouseIcon")) {
        // No icon is an empty value: pixmaps cannot be compared.
        p.defaultValue = QVariant();
        p.get = [self]() -> QVariant {
            return self->m_mouseIcon.isNull() ? QVariant() : QVariant::fromValue(self->m_mouseIcon);
        };
        p.set = [self](const QVariant& v) { self->SetMouseIcon(v.value<QPixmap>()); };
    } else {
        // Every other saved property is a Q_PROPERTY of the same name.
        const QByteArray key = name.toLatin1();
        // key is captured by value because name is only a reference and may be gone when the
        // getter runs.
        p.get = [self, key] { return self->property(key.constData()); };
        p.set = [self, key](const QVariant& v) { self->setProperty(key.constData(), v); };
    }
    return p;
}

void TextControlBase::WriteProperties(PropertyBag& bag) const
{
    const QList<SavedProperty> properties = const_cast<TextControlBase*>(this)->SavedProperties();
    for (const SavedProperty& p : properties) {
        QVariant value = p.get();
        // The bag drops values equal to their default, so both sides are brought to the same type
        // before they are compared.
        if (value.metaType() != p.defaultValue.metaType() && p.defaultValue.isValid())
            value.convert(p.defaultValue.metaType());
        bag.WriteProperty(p.name, value, p.defaultValue);
    }
}

// A property absent from the bag is set to its default, so loading also resets what the control
// held before. Setters run in list order, and since SetSelStart clears the selection, SelStart has
// to be listed before SelLength.
void TextControlBase::ReadProperties(const PropertyBag& bag)
{
    m_reading = true;
    const QList<SavedProperty> properties = SavedProperties();
    for (const SavedProperty& p : properties) {
        QVariant value = bag.ReadProperty(p.name, p.defaultValue);
        // Values from a settings file come back as text: give them their type.
        if (p.defaultValue.isValid() && value.metaType() != p.defaultValue.metaType()
            && value.canConvert(p.defaultValue.metaType()))
            value.convert(p.defaultValue.metaType());
        p.set(value);
    }
    m_reading = false;
}

// Watching the event catches font changes inherited from the holder as well as those made by the
// setters. The event is then passed on, so the inner widget still handles it.
bool TextControlBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::FontChange)
        TextFontChanged();
    return QWidget::eventFilter(watched, event);
}

void TextControlBase::changeEvent(QEvent* event)
{
    // ApplyColors sets the palette of the inner widget, not of this one, so it does not trigger
    // this event again.
    if (event->type() == QEvent::PaletteChange)
        ApplyColors(); // system colours follow the desktop's
    QWidget::changeEvent(event);
}

// Keys reach the control itself only when it holds the focus; keys the inner
// widgets leave unhandled travel on to the holder unreported.
void TextControlBase::keyPressEvent(QKeyEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    int code = KeyCodeOf(event);
    int shift = ShiftOf(event->modifiers());
    Q_EMIT KeyDown(code, shift);
    // The character is taken from the event, not from code, so a handler that alters code in
    // KeyDown does not change what KeyPress reports.
    if (int ascii = KeyAsciiOf(event))
        Q_EMIT KeyPress(ascii);
}

void TextControlBase::keyReleaseEvent(QKeyEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    int code = KeyCodeOf(event);
    int shift = ShiftOf(event->modifiers());
    Q_EMIT KeyUp(code, shift);
}

// Takes the signal as a member pointer so that press, move and release share one conversion. The
// values are locals passed by reference; whatever a handler writes into them is dropped.
void TextControlBase::RaiseMouse(void (TextControlBase::*signal)(int&, int&, float&, float&), QMouseEvent* event)
{
    // A move event has no button of its own, so all held buttons are reported. Press and release
    // report just the button that changed: pressing right while left is held gives 2, not 3.
    int button = ButtonOf(event->type() == QEvent::MouseMove ? event->buttons() : event->button());
    int shift = ShiftOf(event->modifiers());
    float x = float(event->position().x());
    float y = float(event->position().y());
    (this->*signal)(button, shift, x, y);
}

void TextControlBase::mousePressEvent(QMouseEvent* event)
{
    RaiseMouse(&TextControlBase::MouseDown, event);
}

void TextControlBase::mouseMoveEvent(QMouseEvent* event)
{
    RaiseMouse(&TextControlBase::MouseMove, event);
}

void TextControlBase::mouseReleaseEvent(QMouseEvent* event)
{
    RaiseMouse(&TextControlBase::MouseUp, event);
    // Click follows MouseUp, and only if the left button is released inside the control, so
    // dragging off before releasing cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Click();
}

// Qt delivers the second press as this event instead of a press, so MouseDown is not raised for
// it. A left double click gives MouseDown, MouseUp, Click, DblClick, MouseUp, Click.
void TextControlBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT DblClick();
}

} // namespace brm
