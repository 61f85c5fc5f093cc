#pragma once

#include <QObject>

class QSocketNotifier;

/// SIGINT and SIGTERM taken as a request to stop, for a program run from a
/// terminal or a scheduler: while an object lives, each such signal becomes
/// its Stop signal on the thread that made it (the signal handler only
/// writes a byte to a socket). One at a time in a process; the handlers go
/// back to the default when it is destroyed.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    /// False when the signals could not be caught (another object has them).
    bool Installed() const { return m_notifier != nullptr; }

    /// A last resort for when the thread's loop is held up (a call that does
    /// not return) and cannot take Stop in: afterFirst seconds after the
    /// first signal, or afterSecond seconds after any later one, unless
    /// Disarm() was called or the object destroyed first, line is written
    /// to the standard output and the process ends with status at once.
    /// line must live as long as the object.
    void SetLastResort(unsigned afterFirst, unsigned afterSecond, const char* line, int status);
    /// The work has ended: no last resort comes.
    void Disarm();

Q_SIGNALS:
    void Stop();

private:
    QSocketNotifier* m_notifier = nullptr;
};
