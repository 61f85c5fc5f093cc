/*
 * Turns the path of a set file into a short key. Both public functions go through Escaped, which
 * works byte by byte on the UTF-8 text; SetKey also caps the name and appends a hash of the whole
 * path.
 */
#include "setkey.h"

#include "mfichiers.h"

#include <QCryptographicHash>

namespace {

constexpr int kMaxNameLength = 64;

bool KeptAsIs(char c, bool first)
{
    if (c == '.')
        return !first;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
        || c == '_';
}

QString Escaped(const QString& text, int limit)
{
    const QByteArray bytes = text.toUtf8();
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const QString piece = KeptAsIs(c, i == 0)
            ? QString(QLatin1Char(c))
            : QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
        // A piece goes in whole or not at all: with 62 characters out and a limit of 64, the 4
        // characters of \x20 make 66 and end the loop.
        if (limit >= 0 && out.size() + piece.size() > limit)
            break;
        out += piece;
    }
    return out;
}

} // namespace

QString SystemdEscape(const QString& text)
{
    return Escaped(text, -1);
}

QString SetKey(const QString& absoluteSetPath)
{
    QString name = mFichiers::GetFileName(absoluteSetPath);
    if (name.endsWith(QLatin1String(".ksv"), Qt::CaseInsensitive))
        name.chop(4);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(absoluteSetPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    const QString escaped = Escaped(name, kMaxNameLength);
    return escaped.isEmpty() ? hash : escaped + u'-' + hash;
}
