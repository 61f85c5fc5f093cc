/*
 * Selects the files of a listing that a set of patterns names. A pattern without "/" is tried on
 * each part of a stored path; one with "/" is made absolute and tried on the whole path and on the
 * folders above the file. Matches are only marked during the search, and the marks are turned into
 * indexes at the end.
 */
#include "filepatterns.h"

#include "archivelisting.h"
#include "mfichiers.h"
#include "wildcard.h"

#include <vector>

namespace {

/// Whether pattern matches path or one of the folders it lies in.
bool MatchesPathOrFolder(const QString& pattern, const QString& path)
{
    if (brm::WildcardMatch(pattern, path))
        return true;
    // For "/home/marie/a.odt" this tries "/home/marie", then "/home". It must stop at the leading
    // slash: a search from -1 would start at the end of the string again.
    for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1)) {
        if (brm::WildcardMatch(pattern, QStringView(path).left(slash)))
            return true;
    }
    return false;
}

/// Whether pattern matches the file's name or a folder name on its path.
bool MatchesAName(const QString& pattern, const QString& name)
{
    qsizetype start = 0;
    while (start <= name.size()) {
        qsizetype end = name.indexOf(u'/', start);
        if (end < 0)
            end = name.size();
        if (brm::WildcardMatch(pattern, QStringView(name).mid(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

QList<int> MatchFiles(const ArchiveListing& listing, const QStringList& patterns, QStringList& unmatched)
{
    const qsizetype count = listing.files.size();
    // One mark per file keeps a file that two patterns name from being returned twice, and keeps
    // archive order whatever the order of the patterns.
    std::vector<char> taken(size_t(count), 0);
    for (const QString& given : patterns) {
        QString pattern = given;
        const bool isName = !pattern.contains(u'/');
        if (!isName) {
            if (!pattern.startsWith(u'/'))
                pattern = mFichiers::GetDisplayPath(pattern);
            pattern = mFichiers::StripTrailingBackslash(pattern);
        }
        bool any = false;
        for (qsizetype i = 0; i < count; ++i) {
            const QString& name = listing.files[i].name;
            // Stored names have no leading "/", so one is put in front to compare with absolute
            // patterns. "/" alone needs its own test because the folders tried never include the
            // bare top.
            const bool match = isName ? MatchesAName(pattern, name)
                                      : pattern == u"/" || MatchesPathOrFolder(pattern, u'/' + name);
            if (match) {
                taken[size_t(i)] = 1;
                any = true;
            }
        }
        // The pattern goes back as it was typed, not in its absolute form, so a message can quote
        // it.
        if (!any)
            unmatched << given;
    }
    QList<int> files;
    for (qsizetype i = 0; i < count; ++i) {
        if (taken[size_t(i)])
            files << int(i);
    }
    return files;
}
