/*
 * Converts text between UTF-16 and Windows-1252 with one table of 256 characters, filled through
 * iconv on first use and only read afterwards. Decoding looks each byte up in it. Encoding returns
 * a code equal to the character's number where the two agree, and searches the table between 0x80
 * and 0x9F for the rest. The undefined codes take the same shortcut in both directions, which
 * keeps a read and a write back free of changes.
 */
#include "codepage.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace brm {

namespace {

constexpr char kCodePage[] = "WINDOWS-1252";

bool isUndefinedCode(unsigned char b)
{
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// The 256 characters of the code page, built once through iconv.
const std::array<char16_t, 256>& table()
{
    static std::array<char16_t, 256> t;
    static std::once_flag once;
    std::call_once(once, [] {
        iconv_t cd = iconv_open("UTF-16LE", kCodePage);
        for (int b = 0; b < 256; ++b) {
            // The byte's own number is the fallback: it stays for undefined codes, when iconv
            // cannot be opened and when iconv refuses the byte.
            t[b] = char16_t(b);
            if (cd == iconv_t(-1) || isUndefinedCode(static_cast<unsigned char>(b)))
                continue;
            char in = char(b);
            char16_t out = 0;
            char* ip = &in;
            size_t il = 1;
            char* op = reinterpret_cast<char*>(&out);
            size_t ol = sizeof out;
            // Resets the converter, so a byte that failed leaves no state behind for the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // UTF-16LE output has no byte order mark, so one character fills exactly the two bytes
            // of out; ol at 0 confirms it.
            if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == 0)
                t[b] = out;
        }
        if (cd != iconv_t(-1))
            iconv_close(cd);
    });
    return t;
}

} // namespace

int Windows1252Code(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    if (c <= 0xFF && isUndefinedCode(static_cast<unsigned char>(c)))
        return int(c);
    const auto& t = table();
    // U+20AC is found at 0x80. U+0085 is not found, as byte 0x85 stands for U+2026, and so ends at
    // -1.
    for (int b = 0x80; b < 0xA0; ++b)
        if (!isUndefinedCode(static_cast<unsigned char>(b)) && t[b] == c)
            return b;
    return -1;
}

QChar Windows1252Char(int code)
{
    // The cast keeps the low eight bits, so a code outside 0 to 255 wraps instead of reading past
    // the table.
    return QChar(table()[static_cast<unsigned char>(code)]);
}

std::optional<QByteArray> ToWindows1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate is half of a character above U+FFFF, which the code page cannot hold. One
        // such character refuses the whole text.
        if (text[i].isSurrogate())
            return std::nullopt;
        const int code = Windows1252Code(text[i].unicode());
        if (code < 0)
            return std::nullopt;
        out.append(char(code));
    }
    return out;
}

QString FromWindows1252(const QByteArray& bytes)
{
    const auto& t = table();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(t[static_cast<unsigned char>(bytes[i])]);
    return out;
}

bool IsWindows1252(QStringView text)
{
    return ToWindows1252(text).has_value();
}

} // namespace brm
