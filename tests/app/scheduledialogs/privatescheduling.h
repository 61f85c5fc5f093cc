#pragma once

// The tests of the editor's schedule windows call the scheduler from their
// own process, as the editor does: so the process itself lives in a world of
// its own, where nothing reaches the machine's or the developer's crontab,
// units or journal. A program linking this library enters, before main and
// so before any thread starts, a mount namespace (unshare) whose /run is a
// private tmpfs (with /run/systemd/system, which a systemd user manager
// wants to see) and whose crontab spool is a folder of the test; HOME, the
// XDG folders and the runtime folder are temporary. A real "systemd --user"
// is started in it when a test needs one.

#include <QProcess>
#include <QString>

namespace scheduletest {

/// Whether the program is in the private world; false with why set when it
/// could not enter it (not root, no cron package, a mount refused).
bool InPrivateScheduling(QString& why);

/// The private world's folders.
QString PrivateHome();
QString CrontabSpool();

/// A real systemd user manager of the private world.
class UserManager
{
public:
    UserManager() = default;
    ~UserManager() { stop(); }
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    /// Starts it (with this process's environment) and waits until it answers.
    bool start(QString& why);
    /// Ends it and waits until systemctl --user no longer reaches it.
    void stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};

/// What a system program said.
struct Said
{
    int status = -1;
    QString out;
    QString err;
};
/// Runs program (in the private world, as this process is), at most ms.
Said Run(const QString& program, const QStringList& args, const QByteArray& input = {}, int ms = 30000);
/// systemctl --user --no-pager args.
Said Systemctl(const QStringList& args);
/// The user's crontab as crontab -l prints it ("" when there is none).
QString Crontab();

} // namespace scheduletest
