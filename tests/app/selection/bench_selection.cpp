// Times the two listings the data-selection controls must do fast:
//   bench_selection list FOLDER [RUNS]    a folder's files in details view
//   bench_selection expand FOLDER [RUNS]  a tree node with many subfolders
// Each run uses a fresh control, shown (offscreen or on a display) and
// painted, so the figure is what a user waits for. Prints the median, the
// spread and, for the list, how many icons were asked for.
#include "brmfichier.h"
#include "brmrepertoire.h"
#include "shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QSet>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {

struct Figures
{
    std::vector<double> ms;
    void print(QTextStream& out, const char* what) const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        out << what << ": median " << QString::number(s[s.size() / 2], 'f', 1) << " ms (min "
            << QString::number(s.front(), 'f', 1) << ", max " << QString::number(s.back(), 'f', 1)
            << ", " << s.size() << " runs)\n";
    }
};

int list(const QString& folder, int runs, QTextStream& out)
{
    Figures cold, warm;
    int rows = 0, images = 0, requests = 0;
    for (int run = 0; run < runs; ++run) {
        brmFichier control;
        control.SetMultiSelect(true);
        control.SetSorted(true);
        control.SetView(3);
        control.resize(361, 329);
        control.show();
        QApplication::processEvents();
        const int before = mShell::IconRequestCount();
        QElapsedTimer t;
        t.start();
        control.GetFiles(folder);
        QApplication::processEvents();
        cold.ms.push_back(t.nsecsElapsed() / 1e6);
        requests = mShell::IconRequestCount() - before;
        rows = control.ItemCount();
        images = control.ListImages().Count();
        // The same folder again: the icons are already there.
        t.restart();
        control.RefreshList();
        QApplication::processEvents();
        warm.ms.push_back(t.nsecsElapsed() / 1e6);
    }
    QSet<QString> extensions;
    brmFichier probe;
    probe.GetFiles(folder);
    for (int row = 0; row < probe.ItemCount(); ++row) {
        const QString name = probe.ItemText(row);
        const qsizetype dot = name.lastIndexOf(u'.');
        extensions.insert(dot < 0 ? name : name.mid(dot));
    }
    out << "list " << folder << ": " << rows << " files, " << extensions.size() << " extensions, "
        << requests << " icon requests, " << images << " images\n";
    cold.print(out, "  details view, new control");
    warm.print(out, "  details view, listed again");
    return 0;
}

int expand(const QString& folder, int runs, QTextStream& out)
{
    Figures figures;
    int children = 0;
    for (int run = 0; run < runs; ++run) {
        brmRepertoire tree;
        tree.resize(217, 329);
        tree.show();
        if (!tree.OpenAFolder(folder)) {
            out << "cannot open " << folder << "\n";
            return 1;
        }
        QTreeWidgetItem* node = tree.SelectedItem();
        tree.Nodes()->collapseItem(node);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        tree.Nodes()->expandItem(node); // reads the folder afresh
        QApplication::processEvents();
        figures.ms.push_back(t.nsecsElapsed() / 1e6);
        children = node->childCount();
    }
    out << "expand " << folder << ": " << children << " subfolders\n";
    figures.print(out, "  expansion");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTextStream out(stdout);
    if (argc < 3) {
        out << "usage: bench_selection list|expand FOLDER [RUNS]\n";
        return 2;
    }
    const QString what = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? qMax(1, atoi(argv[3])) : 7;
    if (what == QStringLiteral("list"))
        return list(folder, runs, out);
    if (what == QStringLiteral("expand"))
        return expand(folder, runs, out);
    out << "unknown: " << what << "\n";
    return 2;
}
