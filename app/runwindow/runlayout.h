#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>

/// Places and sizes of the run windows are given in pixels at 96 dpi; they
/// scale with the screen's logical resolution.
namespace RunLayout {

/// n pixels at 96 dpi in w's pixels.
int Px(const QWidget* w, int n);
QRect Rect(const QWidget* w, int left, int top, int width, int height);
/// Places button at left/top with the design's size, widened (never
/// narrowed) when the desktop's font would clip its text.
void PlaceButton(QWidget* button, int left, int top, int width, int height);

/// The width (in w's pixels) a window needs for each of captions to show
/// whole in its title bar: the longest in the window-title font, bold as
/// window managers draw it, plus room for the bar's icon and up to three
/// buttons, which some window managers draw whatever the window asks.
int TitleBarWidth(const QWidget* w, const QStringList& captions);

} // namespace RunLayout
