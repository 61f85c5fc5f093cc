#pragma once

#include <QRect>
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

} // namespace RunLayout
