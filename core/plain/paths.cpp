/*
 * Splits, joins and normalises POSIX paths purely as text. Each operation is one template on the
 * character type, and the public overloads for UTF-8 and UTF-16 only choose the instance. The
 * splitting functions return views into the caller's text, which must outlive them, while joining
 * and cleaning build new strings.
 */
#include "paths.h"

#include <vector>

namespace brm::plain {

namespace {

template <typename Char>
std::basic_string_view<Char> folderPart(std::basic_string_view<Char> path)
{
    const size_t slash = path.rfind(Char('/'));
    return slash == path.npos ? path.substr(0, 0) : path.substr(0, slash + 1);
}

template <typename Char>
std::basic_string_view<Char> fileName(std::basic_string_view<Char> path)
{
    const size_t slash = path.rfind(Char('/'));
    return slash == path.npos ? path : path.substr(slash + 1);
}

template <typename Char>
std::basic_string<Char> joinPath(std::basic_string_view<Char> folder, std::basic_string_view<Char> name)
{
    std::basic_string<Char> out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    // The empty test must come first, as back() needs a character. An empty folder also gets the
    // slash, so "" and "x" give "/x".
    if (folder.empty() || folder.back() != Char('/'))
        out.push_back(Char('/'));
    out.append(name);
    return out;
}

template <typename Char>
std::basic_string<Char> cleanPath(std::basic_string_view<Char> path)
{
    using View = std::basic_string_view<Char>;
    if (path.empty())
        return {};
    const bool absolute = path.front() == Char('/');
    // The array has no terminator, so both views below carry explicit lengths.
    const Char dot[] = {Char('.'), Char('.')};
    const View current(dot, 1), parent(dot, 2);
    std::vector<View> parts;
    size_t start = 0;
    // With "<=" a path ending in "/" yields one last empty part, dropped like those of doubled
    // slashes. The loop ends because start moves past the size after the last part.
    while (start <= path.size()) {
        size_t end = path.find(Char('/'), start);
        if (end == path.npos)
            end = path.size();
        const View part = path.substr(start, end - start);
        if (part == parent) {
            // A ".." removes the name before it but never another "..": "a/../../b" becomes
            // "../b". With nothing to remove, an absolute path drops it, so "/../b" becomes "/b".
            if (!parts.empty() && parts.back() != parent)
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != current) {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::basic_string<Char> out;
    out.reserve(path.size());
    if (absolute)
        out.push_back(Char('/'));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.push_back(Char('/'));
        out.append(parts[i]);
    }
    // Reached by relative paths whose parts all cancel out, such as "a/..".
    if (out.empty())
        out.push_back(Char('.'));
    return out;
}

} // namespace

std::string_view GetFolderPart(std::string_view path) { return folderPart(path); }
std::u16string_view GetFolderPart(std::u16string_view path) { return folderPart(path); }
std::string_view GetFileName(std::string_view path) { return fileName(path); }
std::u16string_view GetFileName(std::u16string_view path) { return fileName(path); }
std::string JoinPath(std::string_view folder, std::string_view name) { return joinPath(folder, name); }
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) { return joinPath(folder, name); }
std::string CleanPath(std::string_view path) { return cleanPath(path); }
std::u16string CleanPath(std::u16string_view path) { return cleanPath(path); }

} // namespace brm::plain
