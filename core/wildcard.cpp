#include "wildcard.h"

#include <QString>

#include <vector>

namespace brm {

namespace {

// Case-folded code points, so that "?" stands for one character even outside
// the basic plane.
void foldInto(QStringView text, std::vector<char32_t>& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.push_back(QChar::toCaseFolded(c));
    }
}

bool matchFolded(const std::vector<char32_t>& p, const std::vector<char32_t>& n)
{
    size_t pi = 0, ni = 0;
    size_t starP = SIZE_MAX, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == U'?' || (p[pi] != U'*' && p[pi] == n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starN = ni;
        } else if (starP != SIZE_MAX) {
            // Let the last "*" swallow one more character and retry.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

} // namespace

bool WildcardMatch(QStringView pattern, QStringView name)
{
    if (pattern == u"*.*")
        return true;
    thread_local std::vector<char32_t> p, n;
    foldInto(pattern, p);
    foldInto(name, n);
    return matchFolded(p, n);
}

bool HasWildcards(QStringView text)
{
    return text.contains(u'*') || text.contains(u'?');
}

} // namespace brm
