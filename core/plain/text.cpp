/*
 * Converts text between UTF-8, UTF-16 and code points, and builds case folding, space tests and
 * integer parsing on that. ToUtf16, CharacterKey and ToInt all start with the same UTF-8 decoder,
 * so malformed bytes are treated alike everywhere: each byte given up becomes one U+FFFD.
 * ToValidUtf8 is simply both conversions in a row. The only shared data is the constant folding
 * table, so calls do not depend on each other.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace brm::plain {

namespace {

// Runs of characters whose folding adds the same number, every step
// characters from first to last.
struct FoldRange
{
    char32_t first;
    char32_t last;
    uint8_t step;
    int32_t delta;
};

// FoldCase searches this table by halves, so the entries must stay sorted by first and must not
// overlap.
constexpr FoldRange kFoldRanges[] = {
#include "casefold.inc"
};

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

char32_t FoldCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // Finds the first range starting after c; the one before it is then the only range that can
    // hold c.
    const FoldRange* range = std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), c,
                                              [](char32_t value, const FoldRange& r) { return value < r.first; });
    if (range == std::begin(kFoldRanges))
        return c;
    --range;
    // With first 0x100 and step 2, 0x102 would be folded but 0x101 left as it is.
    if (c > range->last || (c - range->first) % range->step != 0)
        return c;
    return char32_t(int32_t(c) + range->delta);
}

// Adds to out without clearing it, so several texts can be gathered in one buffer.
void AppendCharacters(std::string_view utf8, std::u32string& out, bool foldCase, bool keepBom)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    if (!keepBom && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        i = 3;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(foldCase && c >= 'A' && c <= 'Z' ? char32_t(c + 32) : char32_t(c));
            ++i;
            continue;
        }
        size_t length;
        // least is the smallest code that needs this length; a smaller result is an overlong form
        // and is refused.
        char32_t code, least;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // The length is checked before any following byte is read, so a character cut off at the
        // end never reads past the text.
        bool valid = n - i >= length;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // The bytes E2 82 41 give U+FFFD twice and then "A": the 82 is tried again by itself and
        // cannot begin a character.
        if (!valid || code < least || code > 0x10FFFF || isSurrogate(code)) {
            // Only this byte is lost: the next may begin a character.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(foldCase ? FoldCase(code) : code);
        i += length;
    }
}

void AppendCharacters(std::u16string_view utf16, std::u32string& out, bool foldCase)
{
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner is
        // passed on unchanged.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00);
            ++i;
        }
        out.push_back(foldCase ? FoldCase(c) : c);
    }
}

std::u32string CharacterKey(std::string_view utf8, bool foldCase)
{
    std::u32string key;
    // Every character takes at least one byte, so the byte count is enough room.
    key.reserve(utf8.size());
    AppendCharacters(utf8, key, foldCase);
    return key;
}

std::u16string ToUtf16(std::string_view utf8, bool keepBom)
{
    std::u32string characters;
    AppendCharacters(utf8, characters, false, keepBom);
    std::u16string out;
    out.reserve(characters.size());
    for (char32_t c : characters) {
        if (c < 0x10000) {
            out.push_back(char16_t(c));
        } else {
            // The offset above 0x10000 has 20 bits: the upper ten go into the first unit, the
            // lower ten into the second.
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (isSurrogate(c)) {
            // An unpaired surrogate has no valid UTF-8 form and becomes "?"; the unit after it is
            // then read normally.
            if (c > 0xDBFF || i + 1 == utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) {
                out.push_back('?');
                continue;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(utf16[++i]) - 0xDC00);
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The decoder never yields surrogates, so malformed input shows up as U+FFFD and never as the "?"
// of ToUtf8.
std::string ToValidUtf8(std::string_view utf8)
{
    return ToUtf8(ToUtf16(utf8));
}

bool IsSpace(char32_t c)
{
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D))
        return true;
    if (c < 0x80)
        return false;
    // Unicode's space, line and paragraph separators.
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
           || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Accepts decimal digits with an optional sign and spaces around them. Empty text, a lone sign or
// any other character gives nothing.
std::optional<int> ToInt(std::string_view utf8)
{
    std::u32string text;
    AppendCharacters(utf8, text);
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    bool negative = false;
    if (begin < end && (text[begin] == U'+' || text[begin] == U'-'))
        negative = text[begin++] == U'-';
    if (begin == end)
        return std::nullopt;
    long long value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < U'0' || text[i] > U'9')
            return std::nullopt;
        value = value * 10 + (text[i] - U'0');
        // The bound is 2147483648 for a 32-bit int, one more than the largest int, so that
        // "-2147483648" still passes. Stopping here also keeps value from overflowing on long
        // digit strings.
        if (value > -(long long)std::numeric_limits<int>::min())
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Refuses that one extra number when it has no minus sign.
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

} // namespace brm::plain
