/*
 * Scrambles and unscrambles passwords by adding or subtracting a repeating key, code by code, and
 * checks whether a password can be stored that way. Both directions share scramble, and the keys
 * are read from the settings at each use, so a key changed in between gives back another password.
 */
#include "mcrypt.h"

#include "codepage.h"
#include "settings.h"

namespace mCrypt {

namespace {

QByteArray keySetting(const char* name, const char* builtIn)
{
    const QString value = brm::GetSetting(QString::fromLatin1(brm::kAppName),
                                          QStringLiteral("Crypt"), QString::fromLatin1(name));
    if (value.isEmpty())
        return QByteArray(builtIn);
    for (const QChar c : value) {
        // An empty or non-ASCII key would make the codes depend on how the
        // setting was typed; fall back to the built-in key.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QByteArray(builtIn);
    }
    return value.toLatin1();
}

QByteArray scramble(const QByteArray& in, int sign)
{
    // The length's parity picks the key. Scrambling keeps the length, so unscrambling picks the
    // same one.
    const QByteArray key = in.size() % 2 == 0 ? KeyB() : KeyA();
    QByteArray out(in.size(), Qt::Uninitialized);
    qsizetype k = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const int c = static_cast<unsigned char>(in[i]);
        const int m = static_cast<unsigned char>(key[k]);
        // Adding 256 keeps the difference from going negative: 250 + 10 gives 4, and 4 - 10 gives
        // 250 again.
        out[i] = char((c + sign * m + 256) % 256);
        k = (k + 1 == key.size()) ? 0 : k + 1;
    }
    return out;
}

} // namespace

QByteArray KeyA()
{
    return keySetting("KeyA", kDefaultKeyA);
}

QByteArray KeyB()
{
    return keySetting("KeyB", kDefaultKeyB);
}

QByteArray ScramblePassword(const QByteArray& clearCodes)
{
    return scramble(clearCodes, +1);
}

QByteArray UnscramblePassword(const QByteArray& scrambledCodes)
{
    return scramble(scrambledCodes, -1);
}

PasswordStorage CheckStorablePassword(const QString& password)
{
    const auto codes = brm::ToWindows1252(password);
    if (!codes)
        return PasswordStorage::NotWindows1252;
    const QByteArray scrambled = ScramblePassword(*codes);
    // Ordinary characters can scramble to a line break: 233 ("é") plus key code 33 is 266, which
    // wraps to 10.
    if (scrambled.contains('\r') || scrambled.contains('\n'))
        return PasswordStorage::ScrambledLineBreak;
    return PasswordStorage::Storable;
}

} // namespace mCrypt
