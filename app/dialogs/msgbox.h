#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

/// The caption of every message box of the program.
inline constexpr char kMsgBoxCaption[] = "Korvane";

/// Shows a modal message box captioned "Korvane" with the given icon, text and
/// buttons over owner (or over no window), the first of the buttons as default.
/// Returns the button pressed; Escape answers Cancel (or No, or OK when the box
/// has only that button).
QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
