#pragma once

#include <QColor>
#include <QCursor>
#include <QtGlobal>

class QKeyEvent;
class QPalette;

/// How the program's reusable controls speak to their holders: key codes,
/// shift states, mouse buttons, colours and pointers in the numbers the
/// holders know (Windows virtual-key codes, OLE colours, pointer numbers).
namespace brm {

/// Shift-state bits of key and mouse events.
enum ShiftBits : int { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

/// Mouse-button bits of mouse events.
enum ButtonBits : int { LeftButton = 1, RightButton = 2, MiddleButton = 4 };

/// Key codes the controls handle themselves.
enum KeyCodes : int {
    KeyBack = 8, KeyPageUp = 33, KeyPageDown = 34, KeyDown = 40, KeyDelete = 46
};

/// The key code of a key event (A to Z are 65 to 90, digits 48 to 57,
/// Page Up 33, Down 40, Delete 46, ...); 0 for a key that has none.
int KeyCodeOf(const QKeyEvent* event);

/// The character code of a key event, or 0 when the key types no character
/// (Alt held, a bare modifier, a navigation key). Backspace gives 8.
int KeyAsciiOf(const QKeyEvent* event);

/// The shift-state bits of modifiers.
int ShiftOf(Qt::KeyboardModifiers modifiers);

/// The button bits of buttons.
int ButtonOf(Qt::MouseButtons buttons);

/// The Qt key of a key code a host put in KeyDown (0 for a code the controls
/// do not turn back into a key), and the modifiers of shift bits: the way
/// back from KeyCodeOf and ShiftOf.
int QtKeyOf(int virtualKey);
Qt::KeyboardModifiers ModifiersOf(int shift);

/// An OLE colour: 0x00BBGGRR, or 0x800000NN for system colour NN.
using OleColor = quint32;

inline constexpr OleColor ColorWhite = 0x00FFFFFF;
inline constexpr OleColor ColorGrey = 0x00808080;
inline constexpr OleColor ColorWindow = 0x80000005;
inline constexpr OleColor ColorWindowText = 0x80000008;
inline constexpr OleColor ColorButtonFace = 0x8000000F;

/// The colour an OLE colour stands for; system colours are taken from palette.
QColor ToQColor(OleColor color, const QPalette& palette);

/// The cursor of a pointer number (0 default, 1 arrow, 2 cross, 3 I-beam,
/// 11 hourglass, 99 the custom icon, ...). hasCursor is false for 0 and for
/// 99 without an icon: the widget then keeps its own pointer.
QCursor CursorOf(int mousePointer, const QPixmap& mouseIcon, bool* hasCursor);

/// Pixels at 96 dpi (Qt's device-independent pixels) of a length in 1/1440 inch.
inline int Twips(int twips) { return qRound(twips / 15.0); }

} // namespace brm
