/*
 * Keeps a 16-bit number and a line edit in step, with the number as the master and the text
 * rewritten from it. Keys reach the event filter before the line edit does; KeyPressed works out
 * the text an edit would give, and ApplyText and ApplyValue turn it into a number or drop it.
 * ShowValue then refreshes the box and raises Change. The property setters check their argument,
 * return an Error on refusal and otherwise use the same ShowValue. Loading saved properties
 * bypasses those checks and writes the fields directly.
 */
#include "brmcompteur.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>

#include <cmath>

using namespace brm;

namespace {

constexpr double kButtonWidth = 200 / 15.0; // 200 twips

// Builds the error the setters return, with the control's name as its source. The descriptions
// hold accented letters, so they are decoded as UTF-8.
Error Refused(int number, const char* description)
{
    return Error{number, QStringLiteral("brmCompteur"), QString::fromUtf8(description)};
}

// Takes 64 bits so that a sum or a parsed number is tested before it is narrowed to qint16, where
// it would wrap.
bool Fits16(qint64 v)
{
    return v >= -32768 && v <= 32767;
}

// A small black triangle 4 x 7 pixels, its tip to the left or to the right.
QPixmap Triangle(bool right)
{
    QImage image(4, 7, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Column 0 is the tip, the single pixel y = 3; column 3 is the base, y = 0 to 6. For the
    // right-hand arrow the columns are mirrored, which puts the tip at x = 3.
    for (int col = 0; col < 4; ++col) {
        const int x = right ? 3 - col : col;
        for (int y = 3 - col; y <= 3 + col; ++y)
            image.setPixelColor(x, y, Qt::black);
    }
    return QPixmap::fromImage(image);
}

// The numeric value of a text, read as far as it is a number ("" and "-"
// give 0), rounded to a whole number.
double NumericValue(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t.at(end) == u'-' || t.at(end) == u'+'))
        ++end;
    // isDigit also accepts digits of other scripts, so the code is limited to ASCII. Reading stops
    // at the first other character: "12a" gives 12.
    while (end < t.size() && t.at(end).isDigit() && t.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    // A double takes a digit string too long for any integer type; ApplyText then rejects it by
    // its size.
    const double v = t.left(end).toDouble(&ok);
    return ok ? std::nearbyint(v) : 0.0;
}

// Keys the text box may still act on: they move the caret or the selection,
// copy, or travel on to the holder; none of them edits the text.
bool IsNonEditingKey(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Escape: case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt:
    case Qt::Key_AltGr: case Qt::Key_Meta: case Qt::Key_CapsLock: case Qt::Key_NumLock:
        return true;
    default:
        break;
    }
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35)
        return true;
    // Copy and Select All pass as they leave the text alone; Cut and Paste are not listed, so the
    // text box never gets them.
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll);
}

} // namespace

brmCompteur::brmCompteur(QWidget* parent)
    : TextControlBase(parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Text1"));
    // Every edit goes through the key handling below: nothing else may
    // write into the text box.
    m_edit->setAcceptDrops(false);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    // textEdited is emitted for user edits but not for setText, so putting the value back here
    // does not call itself again. An edit that slips past the key handling is undone at once.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { m_edit->setText(QString::number(m_value)); });
    for (int i = 0; i < 2; ++i) {
        // Index 0 is the left arrow and lowers the value, index 1 is the right arrow and raises
        // it; ButtonClicked relies on this order.
        m_action[i] = new QToolButton(this);
        m_action[i]->setObjectName(QStringLiteral("cmdAction%1").arg(i));
        m_action[i]->setIcon(Triangle(i == 1));
        m_action[i]->setIconSize(QSize(4, 7));
        m_action[i]->setFocusPolicy(Qt::NoFocus);
        m_action[i]->raise();
        connect(m_action[i], &QToolButton::clicked, this, [this, i] { ButtonClicked(i); });
    }
    SetTextWidget(m_edit);
    m_edit->setText(QStringLiteral("0"));
    m_edit->setCursorPosition(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resize(sizeHint());
    Layout();
}

brmCompteur::~brmCompteur() = default;

QSize brmCompteur::sizeHint() const
{
    return QSize(60, OneLineHeight());
}

QSize brmCompteur::minimumSizeHint() const
{
    // Two buttons of 13.33 pixels round to 27, plus 12 for the digits: 39 pixels.
    return QSize(qRound(2 * kButtonWidth) + 12, OneLineHeight());
}

void brmCompteur::TextFontChanged()
{
    Layout();
}

void brmCompteur::resizeEvent(QResizeEvent* event)
{
    TextControlBase::resizeEvent(event);
    Layout();
}

void brmCompteur::Layout()
{
    const int h = FixOneLineHeight();
    m_edit->setGeometry(0, 0, width(), h);
    const int w = m_edit->width();
    const int b = qRound(kButtonWidth);
    // Positions are rounded from the exact width rather than added up from rounded ones. At a
    // width of 60 the buttons, 13 wide, start at 31 and 45, leaving one pixel between them and 2
    // at the right.
    m_action[0]->setGeometry(qRound(w - 2 * kButtonWidth - 2), 2, b, h - 4);
    m_action[1]->setGeometry(qRound(w - kButtonWidth - 2), 2, b, h - 4);
    m_edit->setTextMargins(0, 0, qRound(2 * kButtonWidth), 0); // digits stay clear of the buttons
}

void brmCompteur::ShowValue()
{
    const QString text = QString::number(m_value);
    // When the text is already right nothing is touched: the caret stays where it is and Change is
    // not raised.
    if (text == m_edit->text())
        return;
    m_edit->setText(text);
    m_edit->setCursorPosition(0); // as a text box whose text is set
    // Raised last, when both the number and the text are new, so a handler reads a consistent
    // state.
    Q_EMIT Change();
}

void brmCompteur::ApplyValue(qint64 value)
{
    // A refused value leaves number and text as they were, which is how an unacceptable key stroke
    // comes to have no effect.
    if (!Fits16(value) || value > m_max || value < m_min)
        return;
    m_value = qint16(value);
    ShowValue();
}

void brmCompteur::ApplyText(const QString& text)
{
    const double v = NumericValue(text);
    // The range is tested while the value is still a double, because converting one that does not
    // fit the integer type is undefined.
    if (v >= -32768 && v <= 32767)
        ApplyValue(qint64(v));
}

// Compared with the current Max, so moving the range upwards needs SetMax first: from 0..100 to
// 200..300, SetMin(200) alone is refused. Value drops or rises to the new Min even if it was
// already inside the new range.
Error brmCompteur::SetMin(int min)
{
    if (!Fits16(min))
        return Refused(ErrOverflow, "Dépassement de capacité");
    if (min < 0)
        return Refused(ErrRange, "La propriété Min doit être supérieure ou égale à 0");
    if (min >= m_max)
        return Refused(ErrRange, "La propriété Min doit être inférieure à la propriété Max");
    m_min = qint16(min);
    m_value = qint16(min);
    ShowValue();
    MarkChanged(QStringLiteral("Min"));
    return {};
}

// The mirror case of SetMin: to move the range down from 200..300 to 0..100, Min has to be set
// first. Value is touched only when it lies above the new Max.
Error brmCompteur::SetMax(int max)
{
    if (!Fits16(max))
        return Refused(ErrOverflow, "Dépassement de capacité");
    if (max < 1)
        return Refused(ErrRange, "La propriété Max doit être supérieure à 0");
    if (max <= m_min)
        return Refused(ErrRange, "La propriété Min doit être inférieure à la propriété Max");
    m_max = qint16(max);
    if (m_value > max) {
        m_value = qint16(max);
        ShowValue();
    }
    MarkChanged(QStringLiteral("Max"));
    return {};
}

// Zero and negative steps are allowed: with 0 the buttons do nothing, and with -5 the right arrow
// lowers the value by 5.
Error brmCompteur::SetPas(int pas)
{
    if (!Fits16(pas))
        return Refused(ErrOverflow, "Dépassement de capacité");
    m_pas = qint16(pas);
    MarkChanged(QStringLiteral("Pas"));
    return {};
}

// Unlike ApplyValue, this reports a refusal to the caller and marks the property as changed.
Error brmCompteur::SetValue(int value)
{
    if (!Fits16(value))
        return Refused(ErrOverflow, "Dépassement de capacité");
    if (value < m_min || value > m_max)
        return Refused(ErrValue, "Value doit être supérieure ou égale à Min et inférieure ou égale à Max");
    m_value = qint16(value);
    ShowValue();
    MarkChanged(QStringLiteral("Value"));
    return {};
}

void brmCompteur::SetBorderStyle(int style)
{
    m_borderStyle = style;
    m_edit->setFrame(style != 0);
    Layout();
    MarkChanged(QStringLiteral("BorderStyle"));
}

void brmCompteur::SetAppearance(int appearance)
{
    m_appearance = appearance;
    MarkChanged(QStringLiteral("Appearance"));
}

QString brmCompteur::ToolTipText() const
{
    return m_edit->toolTip();
}

void brmCompteur::SetToolTipText(const QString& text)
{
    m_edit->setToolTip(text);
    m_action[0]->setToolTip(text);
    m_action[1]->setToolTip(text);
}

void brmCompteur::SetSelText(const QString& text)
{
    const QString old = m_edit->text();
    const int start = SelStart();
    bool isNumber = false;
    // The whole candidate text must be a number: in "150" with "5" selected, "2" gives 120, while
    // "x" gives "1x0" and is refused. This is stricter than ApplyText, which would read the
    // leading 1.
    const int value = QString(old.left(start) + text + old.mid(start + SelLength())).toInt(&isNumber);
    if (isNumber)
        ApplyValue(value);
    MarkChanged(QStringLiteral("SelText"));
}

void brmCompteur::MoveCaret(int position)
{
    // The position is clamped because the rewritten text may be shorter than the caller expects,
    // as when a leading zero disappears.
    m_edit->setCursorPosition(qBound(0, position, int(m_edit->text().size())));
}

void brmCompteur::Step(int direction)
{
    // A step past a limit is dropped, not cut to the limit: at 95 with Pas 10 and Max 100, 105 is
    // refused and the value stays 95.
    ApplyValue(qint64(m_value) + direction * qint64(m_pas));
}

void brmCompteur::ButtonClicked(int index)
{
    Step(index == 0 ? -1 : 1);
    // The buttons take no focus themselves, so it is given to the text box. This comes after the
    // step, so the selection made on FocusIn covers the new text.
    m_edit->setFocus(Qt::OtherFocusReason);
}

void brmCompteur::DeleteKey()
{
    const QString text = m_edit->text();
    const int s = SelStart();
    const int l = SelLength();
    // With no selection and the caret at the end there is nothing to delete. Otherwise the
    // selection goes, or the one character after the caret: "123" with the caret at 1 becomes
    // "13".
    if (!(l == 0 && s >= text.size())) {
        QString next = text.left(s) + text.mid(s + (l == 0 ? 1 : l));
        // An empty text would read as 0, which is refused when Min is above 0; Min is used
        // instead.
        if (next.isEmpty())
            next = QString::number(m_min);
        ApplyText(next);
    }
    if (s > 0)
        MoveCaret(s - 1);
}

void brmCompteur::BackspaceKey()
{
    const QString text = m_edit->text();
    const int s = SelStart();
    const int l = SelLength();
    // This test also guarantees s > 0 in the branch without a selection, where s - 1 is used:
    // "123" with the caret at 2 becomes "13".
    if (!(l == 0 && s == 0)) {
        QString next = l == 0 ? text.left(s - 1) + text.mid(s) : text.left(s) + text.mid(s + l);
        if (next.isEmpty())
            next = QString::number(m_min);
        ApplyText(next);
    }
    if (s > 0)
        MoveCaret(s - 1);
}

// The digit replaces the selection or goes in at the caret. Typing 5 after "0" gives "05", read as
// 5 and shown as "5"; the caret position 2 is then clamped to 1. After "100" with Max 100, "1005"
// is refused and the text stays.
void brmCompteur::DigitKey(QChar digit)
{
    const QString text = m_edit->text();
    const int s = SelStart();
    const int l = SelLength();
    ApplyText(text.left(s) + digit + text.mid(s + l));
    MoveCaret(s + 1);
}

// The control's own handling first, then the holder's events; true when the
// text box must not see the key.
bool brmCompteur::KeyPressed(QKeyEvent* event)
{
    int code = KeyCodeOf(event);
    int shift = ShiftOf(event->modifiers());
    switch (code) {
    case KeyPageUp: Step(1); break;
    case KeyPageDown: Step(-1); break;
    case KeyDelete: DeleteKey(); break;
    default: break;
    }
    Q_EMIT KeyDown(code, shift);

    int ascii = KeyAsciiOf(event);
    if (ascii != 0) {
        // Digits pressed with Ctrl are left out, so a shortcut is not taken for typing. The edit
        // is done before KeyPress is raised, so a holder that changes the code does not alter it.
        if (ascii == KeyBack)
            BackspaceKey();
        else if (ascii >= '0' && ascii <= '9' && !(event->modifiers() & Qt::ControlModifier))
            DigitKey(QChar(ascii));
        Q_EMIT KeyPress(ascii);
    }
    // Keys that edit are kept from the text box because they have been applied above; it would
    // otherwise insert or delete a second time.
    return !IsNonEditingKey(event);
}

bool brmCompteur::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (KeyPressed(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            int code = KeyCodeOf(key);
            int shift = ShiftOf(key->modifiers());
            Q_EMIT KeyUp(code, shift);
            break;
        }
        case QEvent::FocusIn:
            // With the whole text selected, the next digit replaces the value: 7 typed over 42
            // gives 7.
            m_edit->selectAll();
            break;
        default:
            break;
        }
    }
    return TextControlBase::eventFilter(watched, event);
}

QList<TextControlBase::SavedProperty> brmCompteur::SavedProperties()
{
    // Min, Max, Pas and Value are read as saved, without the setters' tests.
    auto number = [this](const char* name, qint16 def, qint16 brmCompteur::*field) {
        // One helper serves the four 16-bit fields through a member pointer. The setters would get
        // in the way here: a saved Min of 200 would be refused while Max is still 100, and SetMin
        // would also overwrite Value.
        return SavedProperty{QString::fromLatin1(name), int(def),
                             [this, field] { return QVariant(int(this->*field)); },
                             [this, field](const QVariant& v) {
                                 const int n = v.toInt();
                                 // Clamped before narrowing, so a saved 40000 becomes 32767
                                 // instead of wrapping to a negative number.
                                 this->*field = qint16(qBound(-32768, n, 32767));
                             }};
    };
    SavedProperty value = number("Value", 0, &brmCompteur::m_value);
    const auto setValue = value.set;
    // Value alone has a text to refresh, so its plain setter is wrapped. The inner setter is
    // captured by copy because the local it comes from is gone when this one runs.
    value.set = [this, setValue](const QVariant& v) {
        setValue(v);
        ShowValue();
    };
    // The saved selected text would be pasted over the value: it is only the
    // record of a selection, which SelStart and SelLength restore.
    SavedProperty selText = Saved(QStringLiteral("SelText"));
    selText.set = [](const QVariant&) {};
    return {
        Saved(QStringLiteral("BackColor")),
        Saved(QStringLiteral("ForeColor")),
        Saved(QStringLiteral("Enabled")),
        Saved(QStringLiteral("Font")),
        Saved(QStringLiteral("BorderStyle"), 1),
        Saved(QStringLiteral("Appearance"), 1),
        Saved(QStringLiteral("FontUnderline")),
        Saved(QStringLiteral("FontStrikethru")),
        Saved(QStringLiteral("FontSize")),
        Saved(QStringLiteral("FontName")),
        Saved(QStringLiteral("FontItalic")),
        Saved(QStringLiteral("FontBold")),
        Saved(QStringLiteral("MaxLength")),
        Saved(QStringLiteral("MousePointer")),
        Saved(QStringLiteral("MouseIcon")),
        number("Min", 0, &brmCompteur::m_min),
        number("Max", 100, &brmCompteur::m_max),
        number("Pas", 1, &brmCompteur::m_pas),
        value,
        selText,
        Saved(QStringLiteral("SelStart")),
        Saved(QStringLiteral("SelLength")),
    };
}
