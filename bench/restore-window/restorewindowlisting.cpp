// The restore window listing big archives, as the user sees it: the window
// opened on a set, then one archive chosen after the other in its list, each
// time until the saved tree is shown and painted. Prints the time of the
// opening (the archives found and counted, the newest listed) and of each
// choice in milliseconds, and the median of the choices.
//   korvane-restorewindowlisting SET.ksv [RUNS]
#include "frmrestauration.h"
#include "restoretreemodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

/// Lets the window draw what it shows now.
void Paint(frmRestauration& w)
{
    QCoreApplication::processEvents();
    w.treFichiers()->viewport()->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SET.ksv [RUNS]\n", argv[0]);
        return 2;
    }
    const QString set = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    frmRestauration w;
    if (!w.Controller().OpenSet(set))
        return 1;
    QElapsedTimer opening;
    opening.start();
    w.show();
    w.Load();
    Paint(w);
    const double opened = double(opening.nsecsElapsed()) / 1e6;
    QTreeWidget* list = w.lisSauvegardes();
    if (list->topLevelItemCount() < 2 || w.Model()->Listing().files.isEmpty()) {
        std::fprintf(stderr, "the set needs two archives that list\n");
        return 1;
    }
    std::printf("window opened, %d archives counted, newest listed (%lld files): %.0f ms\n",
                list->topLevelItemCount(), static_cast<long long>(w.Model()->Listing().files.size()), opened);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const int row = (run + 1) % 2;
        QElapsedTimer timer;
        timer.start();
        list->setCurrentItem(list->topLevelItem(row));
        Paint(w);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("run %d: archive %s chosen, %lld files, tree shown in %.0f ms\n", run + 1,
                    qPrintable(list->topLevelItem(row)->text(0)),
                    static_cast<long long>(w.Model()->Listing().files.size()), ms);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("median: %.0f ms\n", times[times.size() / 2]);
    return 0;
}
