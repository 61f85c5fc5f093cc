#pragma once

#include "testversion.h"

#include <QString>

/// How far a running job has come: files and bytes done out of the totals
/// counted before it started.
struct RunProgress
{
    qint64 filesDone = 0;
    qint64 filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    /// The time left at the pace so far, in seconds; -1 while unknown.
    qint64 secondsLeft = -1;
    /// The entry being added.
    QString current;

    /// 0 to 100, by bytes (by files when there are no bytes).
    int percent() const
    {
        if (bytesTotal > 0)
            return int(qBound(qint64(0), bytesDone * 100 / bytesTotal, qint64(100)));
        return filesTotal > 0 ? int(qBound(qint64(0), filesDone * 100 / filesTotal, qint64(100))) : 0;
    }
};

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

    /// The job's progress, after it has started and with each file; the
    /// label's "Traite" text comes first. Views that show none ignore it.
    virtual void ShowProgress(const RunProgress& progress) { Q_UNUSED(progress); }
};
