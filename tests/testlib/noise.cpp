/*
 * Fills a buffer from a freshly seeded generator, one draw per byte, sharing no state between
 * calls.
 */
#include "noise.h"

#include <QRandomGenerator>

namespace brmtest {

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& byte : bytes)
        byte = char(random.generate());
    return bytes;
}

} // namespace brmtest
