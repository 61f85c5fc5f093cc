/*
 * Adds up regular files and their sizes, one specification at a time. Add takes the specification
 * as a literal path first, and only when lstat fails on it reads the last part as a mask over the
 * folder before it, without entering subfolders. Totals build up over calls, so a file named by
 * two specifications counts twice.
 */
#include "sourcetotals.h"

#include "mfichiers.h"
#include "wildcard.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void SourceTotals::Add(const QString& spec, bool includeHidden)
{
    const QByteArray path = QFile::encodeName(spec);
    struct stat st;
    if (::lstat(path.constData(), &st) == 0) {
        // A link whose target is missing still exists as a name, so it ends here and is not tried
        // as a mask.
        if (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0)
            return;
        if (S_ISREG(st.st_mode)) {
            ++files;
            bytes += st.st_size;
        }
        return;
    }
    const QString mask = mFichiers::GetFileName(spec);
    if (!brm::HasWildcards(mask))
        return;
    const QByteArray folder = QFile::encodeName(mFichiers::StripTrailingBackslash(mFichiers::GetFolderPart(spec)));
    DIR* dir = ::opendir(folder.isEmpty() ? "/" : folder.constData());
    if (!dir)
        return;
    const bool hidden = includeHidden || mask.startsWith(u'.');
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (!hidden || name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        // Only a shortcut: links and entries of unknown type go on to fstatat, which decides.
        if (entry->d_type == DT_DIR)
            continue;
        if (!brm::WildcardMatch(mask, QFile::decodeName(name)))
            continue;
        // Follows a link to its target, as the library stores it.
        if (::fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        ++files;
        bytes += st.st_size;
    }
    ::closedir(dir);
}
