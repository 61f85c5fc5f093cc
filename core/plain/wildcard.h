#pragma once

#include <string_view>

/// The project's one wildcard matcher, on UTF-8 (what the zip libraries hand
/// over) and on UTF-16 (what the Qt form in core hands over). "*" matches any
/// run of characters (none included), "?" exactly one character, letter case
/// is ignored (FoldCase), and the pattern "*.*" matches every name, with or
/// without a dot. Texts are read as AppendCharacters reads them. Never fails.
namespace brm::plain {

bool WildcardMatch(std::string_view pattern, std::string_view name);
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

/// True when the text holds "*" or "?".
bool HasWildcards(std::string_view text);
bool HasWildcards(std::u16string_view text);

} // namespace brm::plain
