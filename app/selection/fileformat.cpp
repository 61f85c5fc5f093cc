/*
 * Turns a byte count and a modification time into the column texts of the file list. Both
 * functions work from their argument alone, except that DateText also depends on the process's
 * time zone.
 */
#include "fileformat.h"

#include <cstdio>

namespace mFileFormat {

QString SizeText(std::uint64_t bytes)
{
    // The remainder is tested rather than adding 1023 first, which could overflow for counts near
    // the type's limit.
    const std::uint64_t kilo = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    const QString digits = QString::number(kilo);
    // Places 7..1 from the left; the first place takes every digit beyond seven.
    const qsizetype extra = digits.size() > 7 ? digits.size() - 7 : 0;
    auto place = [&](int fromRight) -> QString {
        // 12345678 has one digit too many, so this place takes "12" and the text reads "12 345 678
        // Ko".
        if (fromRight == 7)
            return digits.size() >= 7 ? digits.left(extra + 1) : QString();
        const qsizetype i = digits.size() - fromRight;
        return i >= 0 ? QString(digits[i]) : QString();
    };
    QString out;
    out.reserve(16);
    out += place(7);
    out += u' ';
    out += place(6) + place(5) + place(4);
    out += u' ';
    out += place(3) + place(2) + place(1);
    out += QStringLiteral(" Ko");
    return out;
}

QString DateText(std::time_t utcSeconds)
{
    std::tm local;
    if (!localtime_r(&utcSeconds, &local))
        return QString();
    char text[64];
    // snprintf returns the length the whole text needs, so a result of 64 or more means that it
    // was cut.
    const int n = std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday,
                                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                                local.tm_sec);
    if (n <= 0 || n >= int(sizeof text))
        return QString();
    return QString::fromLatin1(text, n);
}

} // namespace mFileFormat
