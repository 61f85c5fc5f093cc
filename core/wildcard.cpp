/*
 * Hands Qt string views to the plain matcher as UTF-16 views over the same characters, without
 * copying the text.
 */
#include "wildcard.h"

#include <plain/wildcard.h>

namespace brm {

namespace {

std::u16string_view units(QStringView text)
{
    return std::u16string_view(text.utf16(), size_t(text.size()));
}

} // namespace

bool WildcardMatch(QStringView pattern, QStringView name)
{
    return plain::WildcardMatch(units(pattern), units(name));
}

bool HasWildcards(QStringView text)
{
    return plain::HasWildcards(units(text));
}

} // namespace brm
