#pragma once

#include "brmz320.h"

#include <QByteArray>
#include <functional>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ziptest {

/// What one ZpArchive call gave back and asked.
struct ZipRun
{
    int result = -1;
    QStringList prints;                    ///< every print text, as given
    QList<QPair<QString, quint32>> served; ///< every service call: name, size
    int passwordCalls = 0;
    QString passwordEntry;
    int printsBeforePassword = -1;
    int commentCalls = 0;

    QString text() const { return prints.join(QString()); }
};

/// Loads libbrmz320.so from the build's bin folder with dlopen, as Tarnel
/// does, and drives one call at a time through its C interface.
class ZipLibrary
{
public:
    /// Empty when loaded; otherwise why not.
    static QString load();

    ZipLibrary();

    BrmZipOptions options;
    /// The service callback answers 1 on this call (counted from 0); -1 never.
    int stopAt = -1;
    /// The password answered; refused when empty.
    QByteArray password;
    /// Written by the comment callback when set.
    QByteArray comment;
    bool answerComment = false;
    /// Called at every service call with the entry's name.
    std::function<void(const QString&)> whenServed;

    ZipRun run(const QString& archive, const QStringList& names);
    /// A call with the count given as it stands (the list holds 1024 slots).
    ZipRun runCount(int count, const QString& archive, const QStringList& names);
    /// A call on an archive path given as bytes (which need not be UTF-8).
    ZipRun runAt(const QByteArray& archivePath, const QStringList& names);

    static BrmZipOptions getOptions();

private:
    ZipRun runCountAt(int count, const QByteArray& archivePath, const QStringList& names);
};

/// The entry names of an archive, in archive order (empty on failure).
QStringList entryNames(const QString& archive);
/// An entry's content (decrypted with the password when given).
QByteArray entryData(const QString& archive, const QString& name, const QByteArray& password = QByteArray());
/// An entry's raw data as stored (compressed, not decrypted).
QByteArray entryRaw(const QString& archive, const QString& name);
/// The compression method of an entry (0 stored, 8 deflated, -1 missing).
int entryMethod(const QString& archive, const QString& name);
QByteArray archiveComment(const QString& archive);

/// Runs a shell command line in a folder; the exit code, or -1 when it did
/// not finish within the time given. Output goes to out when given.
int shell(const QString& folder, const QString& command, QByteArray* out = nullptr, int timeoutMs = 60000);
/// The stdout and stderr of Info-ZIP zip for the same run, as one text.
QString infoZipOutput(const QString& folder, const QString& arguments, int* exitCode = nullptr);

/// Sorted for comparing sets.
QStringList sorted(QStringList list);

} // namespace ziptest
