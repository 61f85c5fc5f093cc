/*
 * Registers the program as the handler of its set files by writing freedesktop files into the
 * user's folders. CreateAssociation builds the texts with MimePackage, DesktopEntry and
 * ProgramIconSvg, writes each through writeFile, edits mimeapps.list in setDefaultApplication, and
 * runs the two database tools last because they read the files just written. A failed write ends
 * the sequence and becomes an error through writeFailed; files already written stay.
 * AssociationExists looks for the MIME package alone, first at the path CreateAssociation writes
 * it to, then in the system's folders.
 */
#include "association.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace mAssociation {

namespace {

QString xdgDir(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG base directory rules have relative paths ignored, so such a value counts as unset.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + u'/' + QLatin1String(fallback);
}

QString dataHome()
{
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

QString configHome()
{
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

QStringList dataDirs()
{
    QStringList dirs;
    for (const QString& d : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs << d;
    // The defaults also apply when the variable is set but holds no absolute path.
    if (dirs.isEmpty())
        dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return dirs;
}

// Creates the missing parent folders, then the file, whole or not at all.
bool writeFile(const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file that replaces path only in commit, so a failure before
    // that leaves the former content in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// mimeapps.list with our type's default application set, every other line kept.
bool setDefaultApplication()
{
    const QString path = configHome() + QStringLiteral("/mimeapps.list");
    QByteArrayList lines;
    QFile existing(path);
    if (existing.exists()) {
        // A file that exists but cannot be read ends here; going on with no lines would replace
        // the user's other defaults with ours alone.
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        lines = existing.readAll().split('\n');
        existing.close();
        // The final line end yields an empty last element. It is dropped because the join below
        // adds a line end again; otherwise each call would add a blank line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QByteArray section("[Default Applications]");
    // The "=" belongs to the key so that a longer type name with the same beginning does not
    // match.
    const QByteArray key = QByteArray(kMimeType) + '=';
    const QByteArray entry = key + kDesktopFileName + ';';
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == section) {
            header = i;
            break;
        }
    }
    if (header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QByteArray();
        lines << section << entry;
    } else {
        qsizetype i = header + 1;
        bool replaced = false;
        // The scan stops at the next section header, so the same key under another section is left
        // alone. It does not stop at the first match: each duplicate in the section gets the new
        // value.
        for (; i < lines.size() && !lines[i].trimmed().startsWith('['); ++i) {
            if (lines[i].trimmed().startsWith(key)) {
                lines[i] = entry;
                replaced = true;
            }
        }
        // A section without our key gets the entry right under its header.
        if (!replaced)
            lines.insert(header + 1, entry);
    }
    return writeFile(path, lines.join('\n') + '\n');
}

// Runs a desktop tool on one folder and waits for it. Nothing is reported back: a missing tool, a
// failed start or an error exit leaves the association as written. The caller can be blocked for
// about 40 seconds at worst (5 to start, 30 to finish, 5 after the kill).
void runQuietly(const QString& program, const QString& folder)
{
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return;
    QProcess p;
    // Merging sends the error output to the null device as well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(exe, {folder});
    if (!p.waitForStarted(5000))
        return;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

QString ExecArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c))
            quote = true;
    QString out;
    if (quote) {
        out += u'"';
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    } else {
        out = argument;
    }
    // The key's own escapes apply before the quoting: "\" is written "\\",
    // and "%" is doubled so that it is not taken for a field code.
    out.replace(u'\\', QStringLiteral("\\\\"));
    // Example: /opt/a$b is quoted as "/opt/a\$b", then its backslash is doubled, giving
    // "/opt/a\\$b"; /opt/50% needs no quotes and becomes /opt/50%%. Doubling the backslashes must
    // come after the quoting, since it has to cover those the quoting added.
    out.replace(u'%', QStringLiteral("%%"));
    return out;
}

// The type, icon name and file pattern are spelled out in the text, so a change to kMimeType or
// kIconName must be repeated here and in DesktopEntry.
QByteArray MimePackage()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-korvane-set\">\n"
        "    <comment>Set de sauvegarde Korvane</comment>\n"
        "    <comment xml:lang=\"fr\">Set de sauvegarde Korvane</comment>\n"
        "    <icon name=\"org.brumo.Korvane\"/>\n"
        "    <sub-class-of type=\"text/plain\"/>\n"
        "    <glob pattern=\"*.ksv\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

QByteArray DesktopEntry(const QString& programFolder)
{
    const QString program = ExecArgument(programFolder + u'/' + QLatin1String(kProgramName));
    // The field code is added after ExecArgument has run; passed through it, "%f" would become
    // "%%f" and no longer stand for the file.
    const QString run = program + QStringLiteral(" %f");
    const QString edit = program + QStringLiteral(" /e %f");
    // Each name listed in Actions needs a "Desktop Action" group of the same name. Both values go
    // into one arg call, which does not search inserted text for place markers, so a "%1" within
    // the folder's name stays as it is.
    const QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Korvane\n"
        "GenericName=Programme de sauvegarde de données\n"
        "Comment=Programme de sauvegarde de données\n"
        "Icon=org.brumo.Korvane\n"
        "Exec=%1\n"
        "MimeType=application/x-korvane-set;\n"
        "Categories=Utility;Archiving;\n"
        "Terminal=false\n"
        "Actions=Executer;Editer;\n"
        "\n"
        "[Desktop Action Executer]\n"
        "Name=Exécuter\n"
        "Exec=%1\n"
        "\n"
        "[Desktop Action Editer]\n"
        "Name=Editer\n"
        "Exec=%2\n").arg(run, edit);
    return text.toUtf8();
}

// Returns an empty array when the resource cannot be opened; CreateAssociation takes that as a
// failure before it writes anything.
QByteArray ProgramIconSvg()
{
    QFile f(QStringLiteral(":/korvane/images/korvane.svg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString UserMimePackagePath()
{
    return dataHome() + QStringLiteral("/mime/packages/") + QLatin1String(kMimePackageName);
}

} // namespace mAssociation

using namespace mAssociation;

bool AssociationExists()
{
    if (QFileInfo(UserMimePackagePath()).isReadable())
        return true;
    for (const QString& dir : dataDirs())
        if (QFileInfo(dir + QStringLiteral("/mime/packages/") + QLatin1String(kMimePackageName)).isReadable())
            return true;
    return false;
}

brm::Error CreateAssociation()
{
    return CreateAssociation(QCoreApplication::applicationDirPath());
}

namespace {

// The error of a write that failed, in the words of the registry writes the
// association once was: the folder is the section, the file the key.
brm::Error writeFailed(const QString& path, const QString& value)
{
    const QFileInfo file(path);
    // The root the association lived under (HKEY_CLASSES_ROOT), in decimal.
    const QString root = QString::number(0x80000000u);
    // For a file /a/b.desktop the section is "/a" and the key "b.desktop"; the root reads
    // 2147483648, positive because the constant is unsigned.
    return {brm::ErrRegistryWrite, QLatin1String(kProgramName) + QStringLiteral(".cRegistry"),
            QStringLiteral("Failed to set registry value Key: '") + root + QStringLiteral("',Section: '")
                + file.path() + QStringLiteral("',Key: '") + file.fileName() + QStringLiteral("' to value: '")
                + value + u'\''};
}

} // namespace

brm::Error CreateAssociation(const QString& programFolder)
{
    const QString data = dataHome();
    const QByteArray icon = ProgramIconSvg();
    const QString desktopFile = data + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
    // A folder that holds a line break cannot be written in a desktop entry.
    if (programFolder.contains(u'\n') || programFolder.contains(u'\r') || icon.isEmpty())
        return writeFailed(desktopFile, programFolder);
    if (!writeFile(UserMimePackagePath(), MimePackage()))
        return writeFailed(UserMimePackagePath(), QLatin1String(kMimeType));
    const QString iconFile = data + QStringLiteral("/icons/hicolor/scalable/apps/") + QLatin1String(kIconName)
                             + QStringLiteral(".svg");
    if (!writeFile(iconFile, icon))
        return writeFailed(iconFile, QLatin1String(kIconName));
    if (!writeFile(desktopFile, DesktopEntry(programFolder)))
        return writeFailed(desktopFile, programFolder + u'/' + QLatin1String(kProgramName));
    if (!setDefaultApplication())
        return writeFailed(configHome() + QStringLiteral("/mimeapps.list"), QLatin1String(kDesktopFileName));
    runQuietly(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    runQuietly(QStringLiteral("update-desktop-database"), data + QStringLiteral("/applications"));
    return {};
}
