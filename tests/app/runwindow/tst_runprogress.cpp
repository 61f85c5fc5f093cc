// Progress with totals: what a run counts before its job, the run window's
// progress bar at known points of a real run, and the console's one updating
// line on a terminal (nothing of it in a file).
#include "consoleview.h"
#include "frmexecution.h"
#include "runsupport.h"
#include "sourcetotals.h"
#include "temptree.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

using namespace runtest;

namespace {

constexpr int kFiles = 24;
constexpr int kFileSize = 1 << 20;

struct Point
{
    RunProgress progress;
    bool barVisible = false;
    int barValue = -1;
    QString barText;
};

// The run window, with what its bar shows each time the run reports progress.
class ObservedWindow : public frmExecution
{
public:
    using frmExecution::frmExecution;
    QList<Point> points;

    void ShowProgress(const RunProgress& progress) override
    {
        frmExecution::ShowProgress(progress);
        auto* bar = findChild<QProgressBar*>(QStringLiteral("prgProgress"));
        points << Point{progress, bar->isVisible(), bar->value(), bar->text()};
    }
};

} // namespace

class tst_RunProgress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void totals_data();
    void totals();
    void windowBar();
    void terminalLine();
    void fileHasNoProgress();

private:
    QString writeSet(brmtest::TempTree& tree);
    brmtest::PrivateBus m_bus;
};

void tst_RunProgress::initTestCase()
{
    QVERIFY(m_bus.start());
    UseBus(m_bus);
}

QString tst_RunProgress::writeSet(brmtest::TempTree& tree)
{
    for (int i = 0; i < kFiles; ++i) {
        if (!tree.file(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QLatin1Char('0')), Noise(kFileSize, quint32(i))))
            return {};
    }
    if (!tree.folder(QStringLiteral("dest")))
        return {};
    const QString set = tree.path(QStringLiteral("Progres.ksv"));
    if (!WriteRawSet(set, SetLines(tree.path(QStringLiteral("dest")), QStringLiteral("0"), 3, QStringLiteral("0"),
                                   QStringLiteral("0"), {QStringLiteral("A") + tree.path(QStringLiteral("src/*.bin"))})))
        return {};
    return set;
}

void tst_RunProgress::totals_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<qint64>("files");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("mask") << "src/*.txt" << qint64(2) << qint64(7);
    QTest::newRow("every name: no hidden one, no folder, links to files") << "src/*.*" << qint64(4) << qint64(17);
    QTest::newRow("a hidden mask") << "src/.*" << qint64(1) << qint64(6);
    QTest::newRow("one file") << "src/un.txt" << qint64(1) << qint64(2);
    QTest::newRow("a link to a file, its target's size") << "src/lien" << qint64(1) << qint64(5);
    QTest::newRow("a link to a folder, nothing") << "src/dossier-lien" << qint64(0) << qint64(0);
    QTest::newRow("a folder is no file") << "src/sous" << qint64(0) << qint64(0);
    QTest::newRow("missing") << "src/absent.txt" << qint64(0) << qint64(0);
    QTest::newRow("missing folder") << "absent/*.*" << qint64(0) << qint64(0);
}

void tst_RunProgress::totals()
{
    QFETCH(QString, spec);
    QFETCH(qint64, files);
    QFETCH(qint64, bytes);
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("src/un.txt"), "un"));
    QVERIFY(tree.file(QStringLiteral("src/deux.txt"), "deux\n"));
    QVERIFY(tree.file(QStringLiteral("src/autre"), "autre"));
    QVERIFY(tree.file(QStringLiteral("src/.cache"), "caché"));
    QVERIFY(tree.file(QStringLiteral("src/sous/x.txt"), "xxxxxxxx"));
    QVERIFY(QFile::link(tree.path(QStringLiteral("src/autre")), tree.path(QStringLiteral("src/lien"))));
    QVERIFY(QFile::link(tree.path(QStringLiteral("src/sous")), tree.path(QStringLiteral("src/dossier-lien"))));
    SourceTotals totals;
    totals.Add(tree.path(spec));
    QCOMPARE(totals.files, files);
    QCOMPARE(totals.bytes, bytes);
}

// The bar under the label: hidden until the job starts, then at each file
// the bytes of the files before it out of all, with the time left once
// known; gone with the outcome.
void tst_RunProgress::windowBar()
{
    brmtest::TempTree tree;
    const QString set = writeSet(tree);
    QVERIFY(!set.isEmpty());
    ObservedWindow window;
    window.SetSource(set, false);
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("prgProgress"));
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.Controller().Finished(), 60000);
    QCOMPARE(window.Controller().Outcome(), RunOutcome::Done);

    QVERIFY(window.points.size() >= kFiles + 1);
    const Point& first = window.points.first();
    QCOMPARE(first.progress.filesTotal, qint64(kFiles));
    QCOMPARE(first.progress.bytesTotal, qint64(kFiles) * kFileSize);
    QCOMPARE(first.barValue, 0);
    QVERIFY(first.barVisible);
    QCOMPARE(first.barText, QStringLiteral("0 %"));
    for (qsizetype i = 1; i < window.points.size(); ++i) {
        const Point& p = window.points[i];
        // Every file is the same size: the bar is the share of files done.
        QCOMPARE(p.progress.filesDone, qint64(i - 1));
        QCOMPARE(p.progress.bytesDone, qint64(i - 1) * kFileSize);
        QCOMPARE(p.barValue, int((i - 1) * 1000 / kFiles));
        QVERIFY2(p.barText.startsWith(QString::number(p.barValue / 10) + QStringLiteral(" %")), qPrintable(p.barText));
        if (p.progress.secondsLeft >= 0)
            QVERIFY2(p.barText.contains(QStringLiteral(" — reste ")), qPrintable(p.barText));
    }
    QVERIFY(!bar->isVisible());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lblInfo"))->text(), QStringLiteral("Opération terminée."));
}

// On a terminal (a pseudo-terminal that script(1) gives), one line updated
// in place with carriage returns stands for the "Traite" lines.
void tst_RunProgress::terminalLine()
{
    brmtest::TempTree tree;
    const QString set = writeSet(tree);
    QVERIFY(!set.isEmpty());
    const QString typescript = tree.path(QStringLiteral("terminal"));
    QProcess p;
    QProcessEnvironment env = BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                        brmtest::binDir() + QStringLiteral("/korvane --console ") + set, typescript});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString screen = QString::fromUtf8(tree.read(QStringLiteral("terminal")));
    QVERIFY2(screen.contains(QStringLiteral("\rTraite 0 % : 0 / 24 fichiers, 0 octets / 24,0 Mo\033[K")),
             qPrintable(screen));
    QVERIFY2(!screen.contains(QStringLiteral("Traite tmp/")), qPrintable(screen));
    // The file being saved, its path cut at its start to the terminal's width.
    static const QRegularExpression updated(QStringLiteral("\rTraite \\d+ % : \\d+ / 24 fichiers, [^\r]+ — [^\r]*src/f\\d\\d\\.bin\033\\[K"));
    QVERIFY2(updated.match(screen).hasMatch(), qPrintable(screen));
    // The outcome on a clean line of its own.
    QVERIFY2(screen.contains(QStringLiteral("\r\033[KOpération terminée.")), qPrintable(screen));
}

void tst_RunProgress::fileHasNoProgress()
{
    brmtest::TempTree tree;
    const QString set = writeSet(tree);
    QVERIFY(!set.isEmpty());
    QProcess p;
    QProcessEnvironment env = BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(tree.path(QStringLiteral("sortie")));
    p.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--console"), set});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(tree.read(QStringLiteral("sortie")));
    QVERIFY(!out.contains(u'\r'));
    QVERIFY(!out.contains(QStringLiteral("%")));
    QCOMPARE(out.count(QStringLiteral("\nTraite ") + EntryName(tree.root())), kFiles);
}

QTEST_MAIN(tst_RunProgress)
#include "tst_runprogress.moc"
