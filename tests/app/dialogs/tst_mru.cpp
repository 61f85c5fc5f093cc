/*
 * Checks the group of recently used files in a menu: a separator and four entries, mirrored in the
 * settings under the keys "1" to "4". A test usually fills the store, builds a window with the
 * group, loads it with LoadMRU(), then hands paths to AddMRU() and compares both the visible
 * entries and the stored keys. Two rules run through the cases: the latest path goes to the top
 * without being listed twice, and loading ends at the first missing or empty key. A fresh
 * configuration folder for each row keeps the cases apart.
 */
#include "mmru.h"
#include "settings.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kApp = QString::fromLatin1(brm::kAppName);

/// The store's MRU keys "1" to "4", "-" for a missing one.
QStringList storedKeys()
{
    QStringList keys;
    for (int n = 1; n <= 4; ++n)
        keys << brm::GetSetting(kApp, "MRU", QString::number(n), "-");
    return keys;
}

// Value n - 1 of the list goes under key n. A "-" leaves its key as it is, without deleting it,
// while an empty string is written as an empty value.
void store(const QStringList& values)
{
    for (int n = 1; n <= values.size(); ++n) {
        if (values[n - 1] != "-")
            QVERIFY(brm::SaveSetting(kApp, "MRU", QString::number(n), values[n - 1]));
    }
}

} // namespace

/// A window holding the group, as the editor does.
struct MruWindow
{
    // The window is declared before the menu because it is the menu's parent. Members are
    // destroyed in reverse order, so the menu goes first and leaves its parent, which then does
    // not delete it a second time.
    QWidget window;
    QMenu menu{&window};
    MruWindow() { mMRU::CreateMRUGroup(&window, &menu); }

    // Gives the paths of the visible entries from top to bottom; a hidden entry is skipped without
    // leaving a mark.
    QStringList paths() const
    {
        QStringList p;
        for (int n = 1; n <= 4; ++n) {
            if (mMRU::MRUItem(&window, n)->isVisible())
                p << mMRU::MRUPath(&window, n);
        }
        return p;
    }
};

class tst_Mru : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void groupInMenu();
    void orderings_data();
    void orderings();
    void gapEndsLoading_data();
    void gapEndsLoading();
    void alreadyFirstWritesNothing();
    void hiddenKeysAreKept();
    void captions();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_Mru::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Settings are looked up under this folder, so each test and each row starts with nothing
    // stored.
    qputenv("XDG_CONFIG_HOME", m_home->path().toUtf8());
}

void tst_Mru::groupInMenu()
{
    MruWindow w;
    const QList<QAction*> items = w.menu.actions();
    // Item 0 is the separator, and items 1 to 4 are the entries, in the order of the menu.
    QCOMPARE(items.size(), 5);
    QVERIFY(items[0]->isSeparator());
    for (int i = 0; i <= 4; ++i) {
        QCOMPARE(items[i], mMRU::MRUItem(&w.window, i));
        QVERIFY(!items[i]->isVisible());
    }
    mMRU::LoadMRU(kApp, &w.window);
    for (QAction* a : items)
        QVERIFY(!a->isVisible()); // nothing stored: everything stays hidden
    // A hidden entry has no path.
    QVERIFY(mMRU::MRUPath(&w.window, 1).isEmpty());
}

void tst_Mru::orderings_data()
{
    QTest::addColumn<QStringList>("stored"); // keys 1 to 4 before the editor starts
    QTest::addColumn<QStringList>("added");  // paths loaded or saved, in order
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("keys");   // "-": key absent

    const QString A = "/home/u/A.ksv", B = "/home/u/B.ksv", C = "/home/u/C.ksv",
                  D = "/home/u/D.ksv", E = "/home/u/E.ksv";
    QTest::newRow("first save") << QStringList() << QStringList{A} << QStringList{A}
                                << QStringList{A, "-", "-", "-"};
    // C leaves the third place, A and B each move down one, and D, below the place left, does not
    // move.
    QTest::newRow("C of four to the top") << QStringList{A, B, C, D} << QStringList{C}
                                          << QStringList{C, A, B, D} << QStringList{C, A, B, D};
    QTest::newRow("B of four to the top") << QStringList{A, B, C, D} << QStringList{B}
                                          << QStringList{B, A, C, D} << QStringList{B, A, C, D};
    QTest::newRow("last of four to the top") << QStringList{A, B, C, D} << QStringList{D}
                                             << QStringList{D, A, B, C} << QStringList{D, A, B, C};
    // There is room for four: the three first ones move down and D drops out of both the menu and
    // the store.
    QTest::newRow("fifth pushes the fourth out") << QStringList{A, B, C, D} << QStringList{E}
                                                 << QStringList{E, A, B, C}
                                                 << QStringList{E, A, B, C};
    QTest::newRow("third of three to the top") << QStringList{A, B, C} << QStringList{C}
                                               << QStringList{C, A, B}
                                               << QStringList{C, A, B, "-"};
    QTest::newRow("new file on two") << QStringList{A, B} << QStringList{C}
                                     << QStringList{C, A, B} << QStringList{C, A, B, "-"};
    // Paths are compared exactly, since file names that differ in letter case can be two files.
    QTest::newRow("letter case makes another file")
        << QStringList{"/home/u/a.ksv"} << QStringList{A} << QStringList{A, "/home/u/a.ksv"}
        << QStringList{A, "/home/u/a.ksv", "-", "-"};
    // Step by step: A; B A; A B; C A B; D C A B; E D C A; B E D C. E pushed B out, so B comes back
    // as a new path and pushes out A.
    QTest::newRow("a session") << QStringList() << QStringList{A, B, A, C, D, E, B}
                               << QStringList{B, E, D, C} << QStringList{B, E, D, C};
}

void tst_Mru::orderings()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, added);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, keys);

    store(stored);
    MruWindow w;
    mMRU::LoadMRU(kApp, &w.window);
    // This holds because no row has a gap in its stored keys.
    QCOMPARE(w.paths(), stored);
    for (const QString& p : added)
        mMRU::AddMRU(kApp, &w.window, p);

    QCOMPARE(w.paths(), entries);
    QCOMPARE(storedKeys(), keys);
    // Each row adds at least one path, so the separator always shows here.
    QVERIFY(mMRU::MRUItem(&w.window, 0)->isVisible());
    for (int n = 1; n <= 4; ++n) {
        QAction* entry = mMRU::MRUItem(&w.window, n);
        QCOMPARE(entry->isVisible(), n <= entries.size());
        // The caption is the digit with its mnemonic and the part after the last slash:
        // "/home/u/A.ksv" in first place gives "&1. A.ksv".
        if (n <= entries.size())
            QCOMPARE(entry->text(), "&" + QString::number(n) + ". "
                                        + entries[n - 1].mid(entries[n - 1].lastIndexOf('/') + 1));
    }

    // What was saved is what the next start shows.
    MruWindow next;
    // A second window built from the same store stands for a restart.
    mMRU::LoadMRU(kApp, &next.window);
    QCOMPARE(next.paths(), entries);
}

void tst_Mru::gapEndsLoading_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("entries");
    // Keys 3 and 4 hold paths, but the gap at 2 hides them.
    QTest::newRow("2 missing") << QStringList{"/a/1.ksv", "-", "/a/3.ksv", "/a/4.ksv"}
                               << QStringList{"/a/1.ksv"};
    // A key that exists with an empty value ends the loading just like a missing one.
    QTest::newRow("2 empty") << QStringList{"/a/1.ksv", "", "/a/3.ksv"} << QStringList{"/a/1.ksv"};
    // With nothing under key 1 no entry is shown, and the separator stays hidden too.
    QTest::newRow("1 missing") << QStringList{"-", "/a/2.ksv"} << QStringList();
    QTest::newRow("4 missing") << QStringList{"/a/1.ksv", "/a/2.ksv", "/a/3.ksv"}
                               << QStringList{"/a/1.ksv", "/a/2.ksv", "/a/3.ksv"};
}

void tst_Mru::gapEndsLoading()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, entries);
    store(stored);
    MruWindow w;
    mMRU::LoadMRU(kApp, &w.window);
    QCOMPARE(w.paths(), entries);
    QCOMPARE(mMRU::MRUItem(&w.window, 0)->isVisible(), !entries.isEmpty());
}

void tst_Mru::alreadyFirstWritesNothing()
{
    store({"/a/A.ksv", "/a/B.ksv"});
    MruWindow w;
    mMRU::LoadMRU(kApp, &w.window);
    // Changed behind the editor's back: a write would put A and B back.
    store({"/x/X.ksv", "/x/Y.ksv"});
    mMRU::AddMRU(kApp, &w.window, "/a/A.ksv");
    // X and Y are still there, so adding the path already at the top did not touch the store.
    QCOMPARE(storedKeys(), (QStringList{"/x/X.ksv", "/x/Y.ksv", "-", "-"}));
    QCOMPARE(w.paths(), (QStringList{"/a/A.ksv", "/a/B.ksv"}));
    QCOMPARE(mMRU::MRUItem(&w.window, 1)->text(), QStringLiteral("&1. A.ksv"));
    // An empty path is never remembered.
    mMRU::AddMRU(kApp, &w.window, QString());
    QCOMPARE(w.paths(), (QStringList{"/a/A.ksv", "/a/B.ksv"}));
}

void tst_Mru::hiddenKeysAreKept()
{
    // Key 3 missing: entries 1 and 2 load; key 4 is never written nor deleted.
    store({"/a/A.ksv", "/a/B.ksv", "-", "/a/D.ksv"});
    MruWindow w;
    mMRU::LoadMRU(kApp, &w.window);
    mMRU::AddMRU(kApp, &w.window, "/a/E.ksv");
    // E takes key 1, A moves to 2, and B moves to 3 and fills the gap. D was never loaded, so it
    // is not in the menu, but its key stays.
    QCOMPARE(storedKeys(), (QStringList{"/a/E.ksv", "/a/A.ksv", "/a/B.ksv", "/a/D.ksv"}));
}

void tst_Mru::captions()
{
    MruWindow w;
    mMRU::LoadMRU(kApp, &w.window);
    // Added first, this path is pushed down to entry 4 by the three that follow.
    mMRU::AddMRU(kApp, &w.window, "/home/u/R&D.ksv");
    mMRU::AddMRU(kApp, &w.window, "/b/Travail.ksv");
    mMRU::AddMRU(kApp, &w.window, "/a/Travail.ksv");
    // Without a slash the whole path serves as the name.
    mMRU::AddMRU(kApp, &w.window, "Relatif");
    QCOMPARE(mMRU::MRUItem(&w.window, 1)->text(), QStringLiteral("&1. Relatif"));
    QCOMPARE(mMRU::MRUItem(&w.window, 2)->text(), QStringLiteral("&2. Travail.ksv"));
    // Two files of the same name in different folders are two entries, since the whole path is
    // compared and not the caption.
    QCOMPARE(mMRU::MRUItem(&w.window, 3)->text(), QStringLiteral("&3. Travail.ksv"));
    // The name's own "&" shows as written; only the digit is the mnemonic.
    QCOMPARE(mMRU::MRUItem(&w.window, 4)->text(), QStringLiteral("&4. R&&D.ksv"));
    // iconText() is the caption with its mnemonic marks removed, so it shows what the user reads.
    QCOMPARE(mMRU::MRUItem(&w.window, 4)->iconText(), QStringLiteral("4. R&D.ksv"));
    // Doubling the "&" concerns the caption alone; the path is kept as given.
    QCOMPARE(mMRU::MRUPath(&w.window, 4), QStringLiteral("/home/u/R&D.ksv"));
}

QTEST_MAIN(tst_Mru)
#include "tst_mru.moc"
