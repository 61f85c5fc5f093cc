#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Unicode text without Qt, read and written as Qt reads and writes it, so
/// that the plain helpers give what their Qt forms gave.
namespace brm::plain {

/// Appends the characters of UTF-8 text to out, as QString::fromUtf8 reads
/// it: a byte that begins no valid character (an overlong form, a surrogate,
/// a character cut short) stands for one U+FFFD, and a byte-order mark at the
/// start is no character unless keepBom. foldCase: each character case folded.
void AppendCharacters(std::string_view utf8, std::u32string& out, bool foldCase = false, bool keepBom = false);

/// The characters of UTF-16 text; a surrogate without its other half stands
/// for itself.
void AppendCharacters(std::u16string_view utf16, std::u32string& out, bool foldCase = false);

/// The characters of UTF-8 text (read as AppendCharacters reads them), case
/// folded when foldCase: two names the wildcard matcher takes for the same
/// have the same key.
std::u32string CharacterKey(std::string_view utf8, bool foldCase);

/// The simple case folding of one character, as QChar::toCaseFolded gives
/// it (itself when it has none).
char32_t FoldCase(char32_t c);

/// UTF-8 text in UTF-16, read as AppendCharacters reads it.
std::u16string ToUtf16(std::string_view utf8, bool keepBom = false);

/// UTF-16 text in UTF-8, as QString::toUtf8 writes it ("?" for a surrogate
/// without its other half).
std::string ToUtf8(std::u16string_view utf16);

/// The text as QString::fromUtf8 and then toUtf8 give it back: valid UTF-8,
/// U+FFFD where a byte began no character, without a byte-order mark at the
/// start.
std::string ToValidUtf8(std::string_view utf8);

/// True for the characters QChar::isSpace takes for spaces: Unicode's
/// separators, the ASCII controls from tab to carriage return, U+0085.
bool IsSpace(char32_t c);

/// A whole number as QString::fromUtf8(text).trimmed().toInt() reads it:
/// spaces (IsSpace) around it, a sign, decimal digits, within int's range.
std::optional<int> ToInt(std::string_view utf8);

} // namespace brm::plain
