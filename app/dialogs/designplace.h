#pragma once

class QWidget;

/// Places a control of a dialog at its design place (pixels at 96 dpi, which
/// are Qt's device-independent pixels) and widens or heightens it only where
/// the desktop's font would clip its text: a centred label grows on both
/// sides, anything else to the right and downwards.
void PlaceControl(QWidget* control, int left, int top, int width, int height);

/// Gives a fixed dialog the design's client size, grown where a widened
/// control would otherwise stick out (keeping the smaller of the design's two
/// margins on the right and at the bottom).
void FitDialog(QWidget* dialog, int width, int height);

/// Registers the dialogs' bundled images (a static library's resources are
/// not registered by themselves). Cheap to call again.
void InitDialogResources();
