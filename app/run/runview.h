#pragma once

#include "testversion.h"

#include <QString>

/// What the run controller shows: the run window and the console view both
/// implement it, so that one controller drives either. Every call is made on
/// the user-interface thread and returns at once, except ShowDetails.
class RunView : public VersionConflictReporter
{
public:
    /// The buttons shown under the information label.
    enum class Buttons {
        Cancel,         ///< "Annuler" alone, while preparing and running
        Close,          ///< "Fermer" alone, at left 133
        CloseAndDetails ///< "Fermer" at left 48 and "Précisions..." (the default) at 192
    };

    ~RunView() override = default;

    /// The information label's text (lines joined by CR LF), repainted at once
    /// so that it shows while the thread is busy.
    virtual void ShowInfo(const QString& text) = 0;
    /// The window's caption ("Korvane", the cancel or the countdown caption).
    virtual void ShowCaption(const QString& caption) = 0;
    virtual void ShowButtons(Buttons buttons) = 0;

    /// Empties the message panel (the window creates its messages window,
    /// not shown).
    virtual void ClearMessages() = 0;
    /// The panel's text becomes its previous text, text and CR LF.
    virtual void AppendMessage(const QString& text) = 0;
    /// Shows the collected messages to the user; the window shows its
    /// messages window modally and returns once it has been closed.
    virtual void ShowDetails() = 0;

    /// Whether the outcome stays on screen with the auto-close countdown
    /// (the window) or the view ends at once (the console).
    virtual bool CountsDown() const = 0;
    /// Closes the run window (the end of the countdown).
    virtual void CloseView() = 0;
};
