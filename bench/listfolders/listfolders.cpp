// Walks a tree with mFichiers::ListFolders, without its 32,767-folder limit,
// and prints how many folders it found.
#include "mfichiers.h"

#include <QString>
#include <QStringList>

#include <climits>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s START\n", argv[0]);
        return 2;
    }
    QStringList list;
    mFichiers::ListFolders(QString::fromLocal8Bit(argv[1]), list, INT_MAX);
    std::printf("%lld\n", static_cast<long long>(list.size()));
    return 0;
}
