#include "settings.h"

#include "paths.h"
#include "text.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace brm::plain {

namespace {

constexpr size_t npos = std::string_view::npos;

// The spaces that end or begin a line of the file.
bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int hexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One logical line of the file from pos on: a section header, a key line or
// a comment, with where its first unquoted "=" is (npos when none). Quoted
// text may go over line ends; "\" and a line end go on to the next line;
// ";" outside quotes begins a comment.
bool nextLine(std::string_view data, size_t& pos, std::string_view& line, size_t& equals)
{
    size_t start = pos;
    while (start < data.size() && isLineSpace(data[start]))
        ++start;
    size_t i = start;
    bool quoted = false;
    equals = npos;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '=') {
            if (!quoted && equals == npos)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size()) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < data.size() && isLineSpace(data[i]))
                    ++i;
                start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line = data.substr(start, i - start);
    if (equals != npos)
        equals -= start;
    return !line.empty();
}

// A section or key name: "\" stands for "/", "%XX" and "%UXXXX" for the
// character of that code.
std::u16string unescapedName(std::string_view name)
{
    const std::u16string text = ToUtf16(name);
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c == u'\\') {
            out.push_back(u'/');
            ++i;
            continue;
        }
        if (c != u'%' || i + 1 == text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t first = i + 1;
        size_t digits = 2;
        if (text[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= text.size();
        char16_t code = 0;
        for (size_t k = 0; ok && k < digits; ++k) {
            const int d = hexDigit(text[first + k]);
            ok = d >= 0;
            code = char16_t(code * 16 + d);
        }
        if (!ok) {
            out.push_back(u'%');
            ++i;
            continue;
        }
        out.push_back(code);
        i = first + digits;
    }
    return out;
}

// How many bytes at the end of text begin a character that more bytes could
// complete (0 to 3).
size_t incompleteTail(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t k = 1; k <= 3 && k <= text.size(); ++k) {
        const unsigned char lead = p[text.size() - k];
        if ((lead & 0xC0) == 0x80)
            continue;
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                             : 0;
        if (k >= length)
            return 0;
        if (k > 1) {
            const unsigned char second = p[text.size() - k + 1];
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)
                || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
                return 0;
        }
        return k;
    }
    return 0;
}

// What follows "=": quoted parts, escapes, spaces around the text dropped;
// true when the value is a list (a comma outside quotes).
bool unescapedValue(std::string_view raw, std::u16string& out)
{
    bool list = false;
    bool inQuotes = false;
    bool quotedValue = false;
    bool first = true;
    // The value's text is decoded as one stream, as QSettings does: a
    // character may go on in the next part, one cut short at the end is
    // dropped, a byte-order mark only counts at the start.
    std::string pending;
    size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    // Spaces at the end of an unquoted part are not the value's.
    const auto chopSpaces = [&](size_t limit) {
        while (out.size() > limit && (out.back() == u' ' || out.back() == u'\t'))
            out.pop_back();
    };
    skipSpaces();
    size_t chopLimit = out.size();
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= raw.size())
                return list;
            const char e = raw[i++];
            static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                               {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                               {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& escape : kEscapes) {
                if (e == escape[0]) {
                    out.push_back(char16_t(escape[1]));
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = out.size();
                continue;
            }
            if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                char16_t code = hex ? 0 : char16_t(e - '0');
                if (hex && (i >= raw.size() || hexDigit(char16_t(raw[i])) < 0)) {
                    // "\x" without a digit gives nothing.
                    if (i >= raw.size())
                        return list;
                    chopLimit = out.size();
                    continue;
                }
                while (i < raw.size()) {
                    const int d = hex ? hexDigit(char16_t(raw[i])) : (raw[i] >= '0' && raw[i] <= '7' ? raw[i] - '0' : -1);
                    if (d < 0)
                        break;
                    code = char16_t(code * (hex ? 16 : 8) + d);
                    ++i;
                }
                out.push_back(code);
                chopLimit = out.size();
                continue;
            }
            if ((e == '\n' || e == '\r') && i < raw.size()) {
                const char next = raw[i];
                if ((next == '\n' || next == '\r') && next != e)
                    ++i;
            }
            chopLimit = out.size();
        } else if (c == '"') {
            ++i;
            quotedValue = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = out.size();
            }
        } else if (c == ',' && !inQuotes) {
            // Each item is read the same way; only the fact of a list counts.
            if (!quotedValue)
                chopSpaces(chopLimit);
            list = true;
            out.clear();
            quotedValue = false;
            ++i;
            skipSpaces();
            chopLimit = out.size();
        } else {
            size_t j = i + 1;
            while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
                ++j;
            pending.append(raw.substr(i, j - i));
            const size_t whole = pending.size() - incompleteTail(pending);
            if (whole > 0) {
                out += ToUtf16(std::string_view(pending).substr(0, whole), !first);
                first = false;
                pending.erase(0, whole);
            }
            i = j;
        }
    }
    if (!quotedValue)
        chopSpaces(chopLimit);
    return list;
}

// The text of a value, as QVariant::toString gives what QSettings made of
// it; nothing for no value.
std::optional<std::string> valueText(const std::u16string& value, bool list)
{
    if (list)
        return std::string();
    const auto starts = [&](std::u16string_view prefix) { return value.compare(0, prefix.size(), prefix) == 0; };
    if (!starts(u"@"))
        return ToUtf8(value);
    if (value.back() == u')') {
        const auto arguments = [&](size_t open) {
            size_t count = 0;
            for (size_t i = open + 1; i < value.size(); ++i)
                count += value[i] == u' ' || value[i] == u')';
            return count;
        };
        if (starts(u"@ByteArray(")) {
            std::string bytes;
            for (size_t i = 11; i + 1 < value.size(); ++i)
                bytes.push_back(value[i] <= 0xFF ? char(value[i]) : '?');
            return ToUtf8(ToUtf16(bytes));
        }
        if (starts(u"@Variant(") || starts(u"@DateTime(") || value == u"@Invalid()")
            return std::nullopt;
        if ((starts(u"@Rect(") && arguments(5) == 4) || (starts(u"@Size(") && arguments(5) == 2)
            || (starts(u"@Point(") && arguments(6) == 2))
            return std::string();
    }
    if (starts(u"@@"))
        return ToUtf8(std::u16string_view(value).substr(1));
    return ToUtf8(value);
}

} // namespace

std::optional<std::string> IniValue(std::string_view ini, std::string_view section, std::string_view key)
{
    if (ini.compare(0, 3, "\xEF\xBB\xBF") == 0)
        ini.remove_prefix(3);
    const std::u16string wanted = (section.empty() ? std::u16string() : ToUtf16(section) + u'/') + ToUtf16(key);
    // Each section with its lines in the file's order (a section given
    // twice is one), by name: the last value of a key wins.
    std::map<std::u16string, std::vector<std::pair<std::u16string, std::string_view>>> sections;
    std::u16string current;
    sections[current];
    size_t pos = 0;
    std::string_view line;
    size_t equals = npos;
    while (nextLine(ini, pos, line, equals)) {
        if (line.front() == '[') {
            size_t end = line.find(']');
            if (end == npos)
                end = line.size();
            const std::string_view name = trimmed(line.substr(1, end - 1));
            if (equalsIgnoringCase(name, "general")) {
                current.clear();
            } else {
                // "[%General]" is the section named "General", its name as it stands.
                if (equalsIgnoringCase(name, "%general")) {
                    current.clear();
                    for (char c : name.substr(1))
                        current.push_back(char16_t(static_cast<unsigned char>(c)));
                } else {
                    current = unescapedName(name);
                }
                current.push_back(u'/');
            }
            sections[current];
            continue;
        }
        if (equals == npos)
            continue;
        sections[current].emplace_back(current + unescapedName(trimmed(line.substr(0, equals))),
                                       line.substr(equals + 1));
    }
    // Like QSettings, only the one section the key's name begins with is
    // looked in: the last before it in that order, when it is a beginning
    // of the name (keys without a section: the [General] lines).
    auto holder = sections.upper_bound(wanted);
    if (section.empty()) {
        holder = sections.begin();
        if (holder == sections.end() || !holder->first.empty())
            return std::nullopt;
    } else {
        if (holder == sections.begin())
            return std::nullopt;
        --holder;
        if (holder->first.empty() || wanted.compare(0, holder->first.size(), holder->first) != 0)
            return std::nullopt;
    }
    std::optional<std::string_view> found;
    for (const auto& entry : holder->second) {
        if (entry.first == wanted)
            found = entry.second;
    }
    if (!found)
        return std::nullopt;
    std::u16string value;
    const bool list = unescapedValue(*found, value);
    return valueText(value, list);
}

std::string SettingsFilePath(std::string_view appName)
{
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = CleanPath(std::string_view(home && *home ? home : "/")) + "/.config";
    }
    std::string path = base + "/Brumo/";
    path.append(appName);
    path += ".ini";
    return path;
}

std::optional<std::string> ReadSetting(std::string_view appName, std::string_view section, std::string_view key)
{
    std::ifstream in(SettingsFilePath(appName), std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return IniValue(ini, section, key);
}

} // namespace brm::plain
