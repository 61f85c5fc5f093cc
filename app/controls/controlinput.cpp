/*
 * Translates between Qt's input types and the numbers the holders use. Key events become key
 * codes, character codes and shift bits, and a code with its shift bits can be turned back into a
 * Qt key and modifiers; mouse buttons, OLE colours and pointer numbers are converted one way. The
 * functions keep no state between calls and do not call each other. KeyCodeOf works from a switch
 * and QtKeyOf from the table kKeys, so a key that must survive the round trip needs an entry in
 * both.
 */
#include "controlinput.h"

#include <QKeyEvent>
#include <QPalette>
#include <QPixmap>

namespace brm {

namespace {

// One row of the table QtKeyOf searches from the top. Several rows share a vk and the first one
// wins, so the order matters: 9 gives Key_Tab rather than Key_Backtab, and 13 gives Key_Return
// rather than Key_Enter.
struct KeyPair
{
    int qt;
    int vk;
};

// The keys a host may turn a key into; letters and digits share their codes.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},  {Qt::Key_Tab, 9},      {Qt::Key_Backtab, 9},   {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},     {Qt::Key_Shift, 16},   {Qt::Key_Control, 17},  {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},     {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27},  {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},    {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},     {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},      {Qt::Key_Up, 38},      {Qt::Key_Right, 39},    {Qt::Key_Down, 40},
    {Qt::Key_Insert, 45},    {Qt::Key_Delete, 46},  {Qt::Key_Menu, 93},     {Qt::Key_Plus, 107},
    {Qt::Key_Minus, 109},    {Qt::Key_Asterisk, 106}, {Qt::Key_Slash, 111},
};

} // namespace

// Ranges are computed first and the remaining keys looked up. Qt names a key by the symbol it
// produces, so two symbols can lead to one code: both ";" and ":" give 186.
int KeyCodeOf(const QKeyEvent* event)
{
    const int key = event->key();
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key; // same codes as the letters
    // Keypad digits have a range of their own: 5 on the keypad gives 96 + 5 = 101, while 5 on the
    // main row gives 53.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 96 + (key - Qt::Key_0) : key;
    // Qt numbers the function keys consecutively, so F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    // For the operator keys the keypad flag chooses the code: plus is 107 on the keypad and 187
    // elsewhere.
    case Qt::Key_Asterisk: return keypad ? 106 : 220;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 188;
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Greater: return 190;
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

// The order of the tests matters: Backspace is answered before the Alt test and before the text is
// looked at, so it gives 8 whatever the modifiers are.
int KeyAsciiOf(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace)
        return 8;
    if (event->modifiers() & Qt::AltModifier)
        return 0; // a menu or shortcut key, not typing
    const QString text = event->text();
    if (text.isEmpty())
        return 0;
    // Only the first UTF-16 unit is reported, even when the event carries more text.
    const char16_t c = text.at(0).unicode();
    // Keys that carry a control character but type nothing into a text box.
    if (c == 0x7F || (c < 0x20 && c != 8 && c != 13 && c != 27 && !(event->modifiers() & Qt::ControlModifier)))
        return 0;
    // Control characters get this far when Ctrl is held, so Ctrl+C gives 3, while a plain Tab (9)
    // was dropped above. Backspace, Return and Escape pass without Ctrl; 0x7F is dropped even with
    // it.
    return c;
}

// The bits add up, so Ctrl+Shift gives 2 + 1 = 3. Other modifiers, such as Meta or the keypad
// flag, leave no trace.
int ShiftOf(Qt::KeyboardModifiers modifiers)
{
    int shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        shift |= CtrlMask;
    if (modifiers & Qt::AltModifier)
        shift |= AltMask;
    return shift;
}

// Buttons held together are combined: left and middle give 1 + 4 = 5. Further buttons, such as
// back and forward, add nothing.
int ButtonOf(Qt::MouseButtons buttons)
{
    int button = 0;
    if (buttons & Qt::LeftButton)
        button |= LeftButton;
    if (buttons & Qt::RightButton)
        button |= RightButton;
    if (buttons & Qt::MiddleButton)
        button |= MiddleButton;
    return button;
}

// The top bit tells the two forms apart. For a system colour only the low byte is read, so
// 0x8000000F is number 15 and gives the palette's Button colour; a number without a case falls
// back to Window.
QColor ToQColor(OleColor color, const QPalette& palette)
{
    if (color & 0x80000000u) {
        switch (color & 0xFF) {
        case 1: return palette.color(QPalette::Window);          // desktop
        case 4: return palette.color(QPalette::Window);          // menu
        case 5: return palette.color(QPalette::Base);            // window
        case 7: return palette.color(QPalette::Text);            // menu text
        case 8: return palette.color(QPalette::Text);            // window text
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);         // button face
        case 16: return palette.color(QPalette::Dark);           // button shadow
        // The Disabled group is named explicitly, so the greyed text colour is found whatever
        // group the palette currently has selected.
        case 17: return palette.color(QPalette::Disabled, QPalette::Text);
        case 18: return palette.color(QPalette::ButtonText);
        case 20: return palette.color(QPalette::Light);          // button highlight
        case 21: return palette.color(QPalette::Shadow);         // dark shadow
        case 22: return palette.color(QPalette::Midlight);       // light 3-D
        case 23: return palette.color(QPalette::ToolTipText);
        case 24: return palette.color(QPalette::ToolTipBase);
        default: return palette.color(QPalette::Window);
        }
    }
    // Red sits in the lowest byte, the reverse of the usual RGB order: 0x00FF8000 gives red 0,
    // green 128, blue 255.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// hasCursor is written on every path, so it must not be null.
QCursor CursorOf(int mousePointer, const QPixmap& mouseIcon, bool* hasCursor)
{
    *hasCursor = true;
    switch (mousePointer) {
    case 1: return Qt::ArrowCursor;
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 4: return Qt::ArrowCursor;
    case 5: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case 11: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case 13: return Qt::BusyCursor;
    case 14: return Qt::WhatsThisCursor;
    case 15: return Qt::SizeAllCursor;
    case 99:
        if (!mouseIcon.isNull())
            return QCursor(mouseIcon);
        // A missing icon ends like an unknown number: the flag is cleared, and the default cursor
        // returned is only a filler for the caller to ignore.
        break;
    default:
        break;
    }
    *hasCursor = false;
    return QCursor();
}

// Letters and digits have the same values in Qt, so they pass unchanged. Codes absent from kKeys
// give 0 even where KeyCodeOf can produce them, for example 186 or the keypad digits 96 to 105.
int QtKeyOf(int vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    // The upper end is F24: 112 + 23 = 135.
    if (vk >= 112 && vk <= 135)
        return Qt::Key_F1 + (vk - 112);
    for (const KeyPair& k : kKeys)
        if (k.vk == vk)
            return k.qt;
    return 0;
}

// Bits outside the three masks are ignored; 6 gives Ctrl and Alt.
Qt::KeyboardModifiers ModifiersOf(int shift)
{
    Qt::KeyboardModifiers m;
    if (shift & ShiftMask)
        m |= Qt::ShiftModifier;
    if (shift & CtrlMask)
        m |= Qt::ControlModifier;
    if (shift & AltMask)
        m |= Qt::AltModifier;
    return m;
}

} // namespace brm
