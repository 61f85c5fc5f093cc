// Loads set files of many data lines into the set editor and prints how long
// OpenFich takes (median of five loads), then how long saving the set takes.
#include "frmedition.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The file is flushed and closed when f goes out of scope, so the set is complete on disk before
// the caller opens it. An empty result means the file could not be opened for writing.
QString writeSet(const QString& path, int rows, int types)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("Set de sauvegarde Korvane\r\n2.0.0\r\n/tmp/dest\r\n0\r\n3\r\n0\r\n0\r\n");
    // Each line names its own file, with a hundred to a folder: row 4321 with 10 types gives
    // dossier43/fichier4321.ext1.
    for (int i = 0; i < rows; ++i)
        f.write(QStringLiteral("X/home/user/documents/dossier%1/fichier%2.ext%3\r\n")
                    .arg(i / 100).arg(i).arg(i % types).toUtf8());
    return path;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; five
// values give the one at index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("%8s %6s %12s %12s\n", "rows", "types", "load (ms)", "save (ms)");
    for (int rows : {1000, 5000, 20000}) {
        for (int types : {10, 1000}) {
            const QString set = writeSet(dir.path() + QStringLiteral("/big.ksv"), rows, types);
            std::vector<double> loads, saves;
            for (int run = 0; run < 5; ++run) {
                // A new editor for each run, so no load finds rows left by the run before.
                frmEdition editor;
                QElapsedTimer t;
                t.start();
                editor.OpenFich(set, true);
                loads.push_back(t.nsecsElapsed() / 1e6);
                // Checked after the load time is taken, so the count costs the measure nothing.
                // One top-level item is expected for each data line.
                if (editor.lisSelect()->topLevelItemCount() != rows) {
                    std::fprintf(stderr, "the set did not load\n");
                    return 1;
                }
                t.restart();
                editor.SaveSet(false);
                saves.push_back(t.nsecsElapsed() / 1e6);
                editor.pcChange = false;
            }
            std::printf("%8d %6d %12.1f %12.1f\n", rows, types, median(loads), median(saves));
        }
    }
    return 0;
}
