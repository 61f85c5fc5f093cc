/*
 * Answers what a restore must know of a backup set: its contents, its archives on disk, the places
 * it saves and the path an archive entry would take. The two lookups return false with a French
 * error text on failure. SavedPlaces sorts the data lines into single files, plain folders and
 * whole trees, then tests paths against them as text, so both sides must be in the same clean
 * form.
 */
#include "setarchives.h"

#include "mfichiers.h"
#include "rotatearchives.h"
#include "setfilereader.h"

#include <QFileInfo>

#include <algorithm>

namespace {

/// The folder of a data line's path ("/x/y/*.txt" gives "/x/y"), clean.
QString LineFolder(const QString& path)
{
    const QString folder = mFichiers::StripTrailingBackslash(mFichiers::GetFolderPart(path));
    return folder.isEmpty() ? QString() : mFichiers::GetDisplayPath(folder);
}

bool IsBelow(const QString& path, const QString& folder)
{
    // The root needs its own case, as it already ends in the slash looked for below.
    if (folder == u"/")
        return path.startsWith(u'/') && path.size() > 1;
    // Strictly below: the folder itself does not count. The slash test keeps "/home/alice/x" out
    // of "/home/al", where the character at position 8 is "i".
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == u'/';
}

QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Both "/a.txt" and a name without a slash give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

bool ReadRestoreSet(const QString& setPath, BackupSet& set, VersionConflictReporter* reporter, QString& error)
{
    const SetFileReadResult read = ReadSetFile(setPath, SetFileReader::Rules::Run, reporter);
    if (read.status == SetFileReader::Status::BadHeader) {
        error = QStringLiteral("Erreur dans l'en-tête du fichier ") + setPath;
        return false;
    }
    if (read.status != SetFileReader::Status::Ok) {
        error = QStringLiteral("Une erreur s'est produite lors de l'accès à ") + setPath + QStringLiteral(".");
        return false;
    }
    // Written only on success, so a failed read leaves the caller's set as it was.
    set = read.set;
    return true;
}

bool FindSetArchives(const QString& destination, const QString& setFileName, QList<SetArchive>& archives,
                     QString& error)
{
    archives.clear();
    // The archives the run counts as the set's, newest first (the order the
    // run numbers them in); nothing is changed.
    bool searched = false;
    QList<CountedArchive> found = CountedArchives(destination, mFichiers::StripExtension(setFileName), &searched);
    // Tells a search that failed from one that found nothing: the latter succeeds with an empty
    // list.
    if (!searched) {
        error = RotationText::SearchFailed;
        return false;
    }
    // Archives with the same time keep the order in which CountedArchives gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const CountedArchive& a, const CountedArchive& b) { return a.mtime > b.mtime; });
    for (const CountedArchive& one : std::as_const(found)) {
        const QFileInfo info(one.path);
        SetArchive archive;
        archive.path = one.path;
        // An archive kept apart has no number.
        if (one.number >= 0)
            archive.number = QString::number(one.number).rightJustified(2, u'0');
        archive.modified = info.lastModified();
        archive.size = info.size();
        archives << archive;
    }
    return true;
}

int FindArchiveNumber(const QList<SetArchive>& archives, const QString& number)
{
    // Numbers are stored with at least two digits, so "7" must become "07" to match.
    const QString wanted = number.size() == 1 ? QStringLiteral("0") + number : number;
    for (qsizetype i = 0; i < archives.size(); ++i) {
        if (archives[i].number.compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

SavedPlaces::SavedPlaces(const QList<DataLine>& lines)
{
    for (const DataLine& line : lines) {
        // An "X" line names one file, an "A" line a folder with all that lies below it, and the
        // other types only a folder's direct contents.
        if (line.Type == u"X") {
            if (!line.Path.isEmpty())
                m_files << mFichiers::GetDisplayPath(line.Path);
            continue;
        }
        const QString folder = LineFolder(line.Path);
        // An empty folder must not enter the lists, as it is no place to compare with.
        if (folder.isEmpty())
            continue;
        (line.Type == u"A" ? m_trees : m_folders) << folder;
    }
}

// The file must be named itself, lie directly in a plain folder, or be at any depth below a tree.
bool SavedPlaces::HoldsFile(const QString& path) const
{
    if (m_files.contains(path))
        return true;
    const QString parent = ParentOf(path);
    if (m_folders.contains(parent))
        return true;
    return std::any_of(m_trees.cbegin(), m_trees.cend(), [&](const QString& tree) { return IsBelow(path, tree); });
}

// Unlike a file, a folder may also be the saved folder or tree itself.
bool SavedPlaces::HoldsFolder(const QString& path) const
{
    if (m_folders.contains(path) || m_folders.contains(ParentOf(path)))
        return true;
    return std::any_of(m_trees.cbegin(), m_trees.cend(),
                       [&](const QString& tree) { return path == tree || IsBelow(path, tree); });
}

// Refuses a stored name that could lead out of folder: "/etc/x", "home/../etc" and "a//b" all
// fail, while "home/marie/" passes without its last slash. On refusal path is left untouched,
// which TargetOf relies on to return an empty string.
bool EntryPathInside(const QString& name, const QString& folder, QString& path)
{
    QString rest = name;
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.isEmpty() || rest.startsWith(u'/'))
        return false;
    const QStringList parts = rest.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    path = mFichiers::JoinPath(folder, rest);
    return true;
}
