/*
 * Prepares backup sets, runs them through the run controller and records what lies on disk, so
 * that a test can compare a tree before and after a restore. FolderSet gives the set that
 * WriteAndRun saves and runs; OpenAndList then brings a controller to the point where files can be
 * chosen, and RunSession waits for the work it starts. Snapshot and Leftovers walk the tree
 * afterwards, while HandMadeArchive replaces the run when the entries need names chosen by the
 * test.
 */
#include "restoresupport.h"

#include "privatebus.h"
#include "runcontroller.h"
#include "runsupport.h"
#include "setfilewriter.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

namespace restoretest {

BackupSet FolderSet(const QString& source, const QString& destination, const QString& password, int compression)
{
    BackupSet set;
    set.Destination = destination;
    set.CompressionIndex = compression;
    set.KeepCount = 3;
    set.Encrypt = !password.isEmpty();
    set.Password = password;
    set.IncludeEmptyFolders = 1;
    set.Lines = {DataLine{QStringLiteral("A"), source + QStringLiteral("/*")}};
    return set;
}

bool WriteAndRun(const QString& path, const BackupSet& set)
{
    // WriteSetFile gives a value that is true on failure, which is why the tests check it with a
    // leading "!".
    if (WriteSetFile(path, set))
        return false;
    runtest::RecordingView view;
    RunController controller(view);
    controller.SetSource(path, false);
    return runtest::RunToEnd(controller, 60000) && controller.Outcome() == RunOutcome::Done;
}

bool OpenAndList(RestoreController& session, const QString& setPath, int index)
{
    return session.OpenSet(setPath) && session.FindArchives() && session.ListArchive(index);
}

bool RunSession(SetSession& session, const std::function<void()>& start, int ms)
{
    QSignalSpy ended(&session, &SetSession::Ended);
    start();
    // The spy exists before start(), and wait() only sees a further signal, so a session that
    // ended inside start() is caught by the first Finished() instead of waiting until the timeout.
    return session.Finished() || ended.wait(ms) || session.Finished();
}

QStringList Snapshot(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat describes a link itself, not its target.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // The + 1 drops the "/" after root; 07777 keeps the permission bits without the file type,
        // in octal.
        QString line = path.mid(root.size() + 1) + QStringLiteral(" %1 %2")
                                                          .arg(unsigned(st.st_mode & 07777), 0, 8)
                                                          .arg(qint64(st.st_mtim.tv_sec));
        if (S_ISDIR(st.st_mode)) {
            line += QStringLiteral(" folder");
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            line += u' ' + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
        }
        lines << line;
    }
    // QDirIterator promises no order, so only sorted lists can be compared.
    lines.sort();
    return lines;
}

QStringList Leftovers(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1String(".brmuz-")))
            found << path;
    }
    return found;
}

bool HandMadeArchive(const QString& archive, const QStringList& names)
{
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for name in sys.argv[2:]:\n"
        "        z.writestr(name, b'' if name.endswith('/') else name.encode())\n");
    QByteArray output;
    return brmtest::runProgram(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script, archive} + names,
                               &output) == 0;
}

} // namespace restoretest
