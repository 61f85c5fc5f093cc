#pragma once

#include <QByteArray>
#include <QString>

/// The scrambling of the password stored in a set file. It keeps the password
/// from being read at a glance; it is not encryption.
///
/// The scrambler works on 8-bit codes: a clear password is the run of its
/// characters' Windows-1252 codes, and the scrambled form is a run of codes 0
/// to 255 (any of them, the five that Windows-1252 leaves undefined included).
namespace mCrypt {

/// Built-in keys, used when the settings [Crypt] KeyA / KeyB are missing or
/// unusable. Key A (13 characters) scrambles passwords of odd length, key B
/// (12 characters) those of even length.
inline constexpr char kDefaultKeyA[] = "}opu~r}zx{o}p";
inline constexpr char kDefaultKeyB[] = "r}xo{u}p~z}o";

/// The keys in use: the setting [Crypt] KeyA / KeyB of "Brumo App Korvane"
/// when it is a non-empty text of printable ASCII characters, otherwise the
/// built-in key. Writer and reader must use the same pair.
QByteArray KeyA();
QByteArray KeyB();

/// Adds the key's codes to the password's codes, modulo 256, the key chosen by
/// the length's parity and restarting at its first character after its last.
/// The result has as many codes as the argument. Never fails.
QByteArray ScramblePassword(const QByteArray& clearCodes);

/// The inverse of ScramblePassword: UnscramblePassword(ScramblePassword(p)) == p.
QByteArray UnscramblePassword(const QByteArray& scrambledCodes);

/// The longest password a set holds: the password dialog's limit, and what a
/// run accepts from a set file.
inline constexpr int kMaxPasswordLength = 128;
/// The most bytes of a password the engine hands to the zip library (UTF-8,
/// the system's code page); a longer one would reach the archive cut.
inline constexpr int kMaxPasswordBytes = 255;

/// Whether a set file can carry a password.
enum class PasswordStorage {
    Storable,
    NotWindows1252,     ///< a character has no Windows-1252 code
    ScrambledLineBreak  ///< the scrambled form holds CR or LF, which a line cannot hold
};

/// Tells whether the password can be written to a set file and read back
/// exactly: every character has a Windows-1252 code and the scrambled form
/// (with the keys in use now) holds neither CR nor LF. The empty password is
/// storable.
PasswordStorage CheckStorablePassword(const QString& password);
inline bool IsPasswordStorable(const QString& password)
{
    return CheckStorablePassword(password) == PasswordStorage::Storable;
}

} // namespace mCrypt
