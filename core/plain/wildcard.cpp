/*
 * Matches names against wildcard patterns: both texts, UTF-8 or UTF-16, become case-folded
 * characters, which one loop then compares, going back only to the last "*".
 */
#include "wildcard.h"

#include "text.h"

#include <cstdint>
#include <string>

namespace brm::plain {

namespace {

bool matchFolded(const std::u32string& p, const std::u32string& n)
{
    if (p == U"*.*")
        return true;
    size_t pi = 0, ni = 0;
    // SIZE_MAX means no "*" has been met, so a mismatch is final.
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
            // "*ab" on "aab": "b" fails at index 1, so the star takes the first "a" and matching
            // resumes there.
            ni = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up: leftover stars match nothing, but "a?" on "a" still fails.
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

template <typename View>
bool match(View pattern, View name)
{
    // Case-folded characters, so that "?" stands for one character whatever
    // its length in units.
    thread_local std::u32string p, n;
    // The buffers outlive the call to reuse their memory, and AppendCharacters only appends.
    p.clear();
    n.clear();
    AppendCharacters(pattern, p, true);
    AppendCharacters(name, n, true);
    return matchFolded(p, n);
}

template <typename View>
bool hasWildcards(View text)
{
    using Char = typename View::value_type;
    return text.find(Char('*')) != View::npos || text.find(Char('?')) != View::npos;
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) { return match(pattern, name); }
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) { return match(pattern, name); }
bool HasWildcards(std::string_view text) { return hasWildcards(text); }
bool HasWildcards(std::u16string_view text) { return hasWildcards(text); }

} // namespace brm::plain
