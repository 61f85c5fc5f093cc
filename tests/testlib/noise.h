#pragma once

#include <QByteArray>

namespace brmtest {

/// size bytes that do not compress, the same for the same seed.
QByteArray noise(qsizetype size, quint32 seed);

} // namespace brmtest
