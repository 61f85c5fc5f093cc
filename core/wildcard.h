#pragma once

#include <QStringView>

namespace brm {

/// The project's one wildcard matcher, used wherever a name is compared with a
/// pattern (archive search, file-list filter, zip specifications, folder look-ups).
/// "*" matches any run of characters (none included), "?" exactly one character,
/// letter case is ignored, and the pattern "*.*" matches every name, with or
/// without a dot. Never fails. The Qt form of brm::plain::WildcardMatch.
bool WildcardMatch(QStringView pattern, QStringView name);

/// True when the text holds "*" or "?".
bool HasWildcards(QStringView text);

} // namespace brm
