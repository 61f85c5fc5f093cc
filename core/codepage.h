#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace brm {

/// Windows-1252 text for set files, converted through iconv.
/// The five codes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
/// 0x9D) are read as the characters U+0081 ... U+009D and written back from
/// them, so reading then writing never changes a byte.
/// Returns nothing when a character has no Windows-1252 code.
std::optional<QByteArray> ToWindows1252(QStringView text);

/// Never fails: every byte has a character.
QString FromWindows1252(const QByteArray& bytes);

/// True when every character of the text has a Windows-1252 code.
bool IsWindows1252(QStringView text);

/// The Windows-1252 code of one character, or -1 when it has none.
int Windows1252Code(char32_t c);

/// The character of a Windows-1252 code (0 to 255).
QChar Windows1252Char(int code);

} // namespace brm
