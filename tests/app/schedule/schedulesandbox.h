#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace scheduletest {

/// What a program run in the sandbox said.
struct Ran
{
    int status = -1;
    QString out;
    QString err;
};

/// A private world for the scheduler's tests, so that nothing touches the
/// machine's or the developer's own crontab, units or journal: a mount
/// namespace (unshare) whose /run is a tmpfs of its own (holding
/// /run/systemd/system, which a systemd user manager wants to see, and
/// /run/systemd/journal) and whose crontab spool is a folder of the test.
/// Its home, XDG folders and runtime folder are temporary; with a manager, a
/// real "systemd --user" runs in it. Programs are run inside with nsenter.
/// Needs root (CI runs as root); start() says so otherwise.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// Starts the namespace, with a user manager when manager is true, and
    /// waits until the manager answers. env is added to everything run
    /// inside (the manager's units included). False with why set on failure.
    bool start(bool manager, const QProcessEnvironment& env, QString& why);

    /// Runs program inside, with the sandbox's environment, at most ms.
    Ran run(const QString& program, const QStringList& args, int ms = 60000,
            const QByteArray& input = {}) const;
    /// korvane of the build, inside.
    Ran korvane(const QStringList& args, int ms = 60000) const;

    /// A path inside the namespace as this process reaches it (through the
    /// holder's /proc/PID/root).
    QString outside(const QString& insidePath) const;

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString stateHome() const { return home() + QStringLiteral("/.local/state"); }
    QString unitFolder() const { return configHome() + QStringLiteral("/systemd/user"); }
    QString spool() const { return m_dir.filePath(QStringLiteral("spool")); }
    QProcessEnvironment environment() const { return m_env; }

private:
    QTemporaryDir m_dir;
    QProcess m_holder;
    QProcessEnvironment m_env;
};

} // namespace scheduletest
