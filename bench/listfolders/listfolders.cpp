// Walks a tree with mFichiers::FolderWalk, the walk of an "A" line, and
// prints how many folders it found (the batches are dropped as they come,
// as a run hands them on).
#include "mfichiers.h"

#include <QString>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s START\n", argv[0]);
        return 2;
    }
    mFichiers::FolderWalk walk(QString::fromLocal8Bit(argv[1]));
    QStringList batch;
    while (walk.Next(batch)) {
    }
    std::printf("%lld\n", static_cast<long long>(walk.Count()));
    return walk.Overflowed() ? 1 : 0;
}
