#pragma once

#include "exitstatus.h"
#include "runcontroller.h"
#include "runview.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <cstdio>

class StopSignals;

/// The run without a window, for a terminal or a scheduler: the label's texts
/// go to the standard output and the panel's messages to the standard error,
/// French, one line each ("Traite" lines included); nothing waits for a
/// countdown. The first line tells the set, the date and the time; the last
/// one ("Bilan : ") the outcome, the duration and the archive written with
/// its size. SIGINT and SIGTERM are taken as "Annuler", a second one as the
/// end of the run (cancelled, status 9). On a terminal, one progress line
/// updated in place stands for the "Traite" lines.
class ConsoleRunView : public QObject, public RunView
{
    Q_OBJECT

public:
    /// The exit status of a run's outcome (exitstatus.h): one per outcome.
    static int StatusFor(RunOutcome outcome);

    explicit ConsoleRunView(std::FILE* out = stdout, std::FILE* err = stderr,
                            const RunJobFactory& factory = TarnelRunJobFactory(),
                            QObject* parent = nullptr);
    ~ConsoleRunView() override;

    RunController& Controller() { return *m_controller; }

    /// Runs the set file at setPath to its end in the running event loop
    /// and returns the exit status.
    int Run(const QString& setPath);

    // RunView
    void ShowInfo(const QString& text) override;
    void ShowCaption(const QString& caption) override;
    void ShowButtons(Buttons) override {}
    void ClearMessages() override {}
    void AppendMessage(const QString& text) override;
    void ShowDetails() override {}
    bool CountsDown() const override { return false; }
    void CloseView() override {}
    void ShowProgress(const RunProgress& progress) override;
    void reportVersionConflict(const QString& message, const QString& found) override;

    /// The progress line a terminal shows, at most width characters.
    static QString ProgressLine(const RunProgress& progress, int width);

private:
    void WriteLine(std::FILE* to, const QString& line);
    void InstallSignalHandlers();
    /// The last line: outcome, duration, and the archive with its size.
    QString Summary(qint64 elapsedMs) const;
    /// Takes the progress line off the terminal before another line.
    void ClearProgress();

    std::FILE* m_out;
    std::FILE* m_err;
    RunController* m_controller;
    StopSignals* m_signals = nullptr;
    QDateTime m_started;  // when the view was made: the run's start
    QElapsedTimer m_clock;
    /// The standard output is a terminal: one updating progress line
    /// stands for the "Traite" lines.
    bool m_terminal = false;
    bool m_progressShown = false;
    QElapsedTimer m_progressClock;
};
