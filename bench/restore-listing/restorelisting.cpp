// The listing a restore window makes of an archive: the unzip job's listing
// read in pages (ListArchive), then the folder tree (ListingTree). Prints the
// time of each run in milliseconds and their median.
//   korvane-restorelisting ARCHIVE [RUNS]
#include "archivelisting.h"
#include "unzipjob.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE [RUNS]\n", argv[0]);
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[1]);
    // Five runs unless RUNS is given. Text that is no number reads as 0 and is raised to 1, so at
    // least one time exists when the median is picked.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QString error;
    QElapsedTimer started;
    started.start();
    // One job serves all the runs. Reaching the engine is timed and printed apart, so it weighs on
    // none of the run times.
    std::unique_ptr<tarnel::UnzipJob> job = CreateUnzipJob(error);
    if (!job) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("engine reached in %lld ms\n", static_cast<long long>(started.elapsed()));
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        ArchiveListing listing;
        brm::Error failure;
        const int result = ListArchive(*job, archive, listing, failure);
        // Read from the running timer before the tree is built. The tree's share is the later
        // reading less this one: 120 ms, then 150 ms, prints a tree of 30 ms.
        const double listed = double(timer.nsecsElapsed()) / 1e6;
        const ListingTree tree(listing);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (result != 0) {
            std::fprintf(stderr, "listing: result %d %s\n", result, failure.description.toUtf8().constData());
            return 1;
        }
        std::printf("run %d: %lld files, %lld folders, listed in %.0f ms, tree %.0f ms, %.0f ms in all\n", run + 1,
                    static_cast<long long>(listing.files.size()), static_cast<long long>(tree.Folders().size()),
                    listed, ms - listed, ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    // With an even number of runs this is the upper of the two middle times: four runs take index
    // 2.
    std::printf("median: %.0f ms\n", times[times.size() / 2]);
    job->Release();
    return 0;
}
