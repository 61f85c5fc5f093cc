/*
 * Holds two readers of one INI store to the same answers: brm::GetSetting on the Qt side and
 * brm::plain::ReadSetting, which works on std::string. Values are written through SaveSetting or
 * as raw file bytes, read by both and compared, with Qt's answer as the yardstick. Paths, whole
 * numbers and white space are matched in the same way. The tests share one temporary configuration
 * folder, so stored values outlive the test that wrote them.
 */
#include "settings.h"

#include <plain/settings.h>
#include <plain/text.h>

#include <QtTest>

class tst_Settings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void missingReadsDefault();
    void roundTripInFile();
    void unwritableStoreFails();
    void plainReadsWhatQtWrote_data();
    void plainReadsWhatQtWrote();
    void plainReadsAsQtReads_data();
    void plainReadsAsQtReads();
    void plainPathIsQtPath_data();
    void plainPathIsQtPath();
    void numbersAsQtReadsThem_data();
    void numbersAsQtReadsThem();
    void spacesAsQt();

private:
    // Lives as long as the test object and is removed with it. A test that needs an untouched file
    // has to use another application name or clear the folder itself.
    QTemporaryDir m_home;
};

void tst_Settings::init()
{
    // Runs before each test and points the store at the temporary folder, which keeps the settings
    // of whoever runs the tests out of it. Setting it again each time also undoes a change made by
    // an earlier test.
    qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
}

void tst_Settings::missingReadsDefault()
{
    QCOMPARE(brm::GetSetting(brm::kAppName, "MRU", "1", "défaut"), QStringLiteral("défaut"));
}

void tst_Settings::roundTripInFile()
{
    QVERIFY(brm::SaveSetting(brm::kAppName, "MRU", "1", "/home/é/Set 1.ksv"));
    QVERIFY(brm::SaveSetting(brm::kAppName, "Adding", "View", "3"));
    QCOMPARE(brm::GetSetting(brm::kAppName, "MRU", "1"), QStringLiteral("/home/é/Set 1.ksv"));
    const QString file = m_home.path() + "/Brumo/Brumo App Korvane.ini";
    QCOMPARE(brm::SettingsFilePath(), file);
    // The file is read while the process is still running, so SaveSetting must have written its
    // data out by the time it returns.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray ini = f.readAll();
    QVERIFY(ini.contains("[MRU]"));
    QVERIFY(ini.contains("[Adding]"));
    QVERIFY(brm::DeleteSetting(brm::kAppName, "MRU", "1"));
    QCOMPARE(brm::GetSetting(brm::kAppName, "MRU", "1", "x"), QStringLiteral("x"));
}

void tst_Settings::unwritableStoreFails()
{
    // A file where the store's folder should be: the folder cannot be made.
    QFile blocker(m_home.path() + "/Brumo");
    // Clears what earlier tests stored; as long as the folder exists, the file of the same name
    // could not be created.
    QDir(m_home.path() + "/Brumo").removeRecursively();
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!brm::SaveSetting(brm::kAppName, "MRU", "1", "x"));
    // Makes room for the folder again, which the later tests write to.
    QFile::remove(blocker.fileName());
}

// The zip libraries read the store without Qt: what QSettings writes, they
// read back as GetSetting does.
void tst_Settings::plainReadsWhatQtWrote_data()
{
    QTest::addColumn<QString>("value");
    // Mostly values the INI format has to quote or escape: list separators, a leading "@" that
    // marks typed values, quotes, backslashes, control characters and blanks at either end.
    for (const char* value : {"4", " 4 ", "", "0", "-1", "beaucoup", "a,b", "a, b", "a;b", "a=b", "@x", "@@x",
                              "@Invalid()", "\"entre guillemets\"", "barre\\oblique", "ligne\nsuivante",
                              "tab\tici", "\x01\x7f", "été à Noël", "\xF0\x90\x90\x80 Deseret",
                              "/home/é/Set 1.ksv", "fin ", "\t4"})
        QTest::newRow(value) << QString::fromUtf8(value);
}

void tst_Settings::plainReadsWhatQtWrote()
{
    QFETCH(QString, value);
    QVERIFY(brm::SaveSetting(QStringLiteral("brmz320"), "Compression", "Workers", value));
    QCOMPARE(brm::GetSetting(QStringLiteral("brmz320"), "Compression", "Workers"), value);
    const std::optional<std::string> plain = brm::plain::ReadSetting("brmz320", "Compression", "Workers");
    // Comes before the value is used, and matters for the empty row: a stored empty text is a
    // value, not a missing one.
    QVERIFY(plain);
    QCOMPARE(QString::fromStdString(*plain), value);
    // A missing key in a known section and a missing section both give no value, which leaves the
    // choice of a default to the caller.
    QVERIFY(!brm::plain::ReadSetting("brmz320", "Compression", "Autre"));
    QVERIFY(!brm::plain::ReadSetting("brmz320", "Autre", "Workers"));
}

void tst_Settings::plainReadsAsQtReads_data()
{
    // The rows carry no expected value, because whatever Qt makes of the file is what the plain
    // reader must return, malformed lines included.
    QTest::addColumn<QByteArray>("ini");
    // Files written by hand, as the README tells to.
    QTest::newRow("plain") << QByteArray("[Compression]\nWorkers=4\n");
    QTest::newRow("spaces and CR LF") << QByteArray("  [ Compression ]  \r\n  Workers  =  4  \r\n");
    QTest::newRow("comment after the value") << QByteArray("[Compression]\nWorkers=4 ; quatre\n");
    QTest::newRow("comment lines") << QByteArray("; réglages\n[Compression]\n;Workers=9\nWorkers=2\n");
    QTest::newRow("quoted") << QByteArray("[Compression]\nWorkers=\" 3 \"\n");
    QTest::newRow("quoted over lines") << QByteArray("[Compression]\nWorkers=\"3\n4\"\n");
    // Hexadecimal 34 is the digit 4 and octal 062 is the digit 2, so the value starts with "42",
    // followed by a tab.
    QTest::newRow("escapes") << QByteArray("[Compression]\nWorkers=\\x34\\062\\t\n");
    QTest::newRow("continued line") << QByteArray("[Compression]\nWorkers=1\\\n2\n");
    QTest::newRow("list") << QByteArray("[Compression]\nWorkers=4, 5\n");
    QTest::newRow("typed value") << QByteArray("[Compression]\nWorkers=@Invalid()\n");
    QTest::newRow("byte array") << QByteArray("[Compression]\nWorkers=@ByteArray(6)\n");
    QTest::newRow("rectangle") << QByteArray("[Compression]\nWorkers=@Rect(1 2 3 4)\n");
    QTest::newRow("last wins") << QByteArray("[Compression]\nWorkers=1\nWorkers=2\n");
    QTest::newRow("section twice") << QByteArray("[Compression]\nWorkers=1\n[Autre]\nx=1\n[Compression]\nWorkers=3\n");
    QTest::newRow("other case") << QByteArray("[compression]\nworkers=4\n");
    // %65 is "e" and %57 is "W", so the names decode to Compression and Workers.
    QTest::newRow("escaped names") << QByteArray("[Compr%65ssion]\n%57orkers=5\n");
    QTest::newRow("general holds section/key") << QByteArray("Compression\\Workers=6\n[General]\nCompression/Workers=7\n");
    QTest::newRow("general and section") << QByteArray("[General]\nCompression\\Workers=6\n[Compression]\nWorkers=8\n");
    QTest::newRow("subsection after") << QByteArray("[Compression]\nWorkers=4\n[Compression\\Autre]\nx=1\n");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[Compression]\nWorkers=4\n");
    QTest::newRow("not UTF-8") << QByteArray("[Compression]\nWorkers=\xe9t\xe9\n");
    // The bytes C3 A9 would be "é", but an escape stands between them, and E2 82 begins a
    // character that the line end cuts off. Both readers have to decode such fragments alike and
    // must not join bytes across the escape.
    QTest::newRow("a character around an escape") << QByteArray("[Compression]\nWorkers=\xc3\\t\xa9\xe2\x82\n");
    QTest::newRow("no equals sign") << QByteArray("[Compression]\nWorkers\nWorkers 4\n");
    QTest::newRow("no closing bracket") << QByteArray("[Compression\nWorkers=4\n");
    QTest::newRow("empty") << QByteArray();
}

void tst_Settings::plainReadsAsQtReads()
{
    QFETCH(QByteArray, ini);
    // A file of its own for each row: QSettings keeps what it read of a file.
    static int row = 0;
    const QString app = QStringLiteral("lecture-%1").arg(++row);
    // The file is written directly and not through SaveSetting, so its folder may not exist yet.
    QDir().mkpath(m_home.path() + "/Brumo");
    QFile file(brm::SettingsFilePath(app));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(ini), ini.size());
    file.close();
    const QString qt = brm::GetSetting(app, "Compression", "Workers", "défaut");
    const std::optional<std::string> plain = brm::plain::ReadSetting(app.toStdString(), "Compression", "Workers");
    // No value is turned into the same default that GetSetting was given, so that "absent"
    // compares equal on both sides.
    QCOMPARE(plain ? QString::fromStdString(*plain) : QStringLiteral("défaut"), qt);
    const std::optional<std::string> fromText =
        brm::plain::IniValue(std::string_view(ini.constData(), size_t(ini.size())), "Compression", "Workers");
    // The same bytes parsed from memory must agree with the reading from disk, also on whether
    // there is a value at all.
    QCOMPARE(fromText, plain);
}

void tst_Settings::plainPathIsQtPath_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/tmp/é/conf") << QByteArray("/home/marie")
                                     << "/tmp/é/conf/Brumo/brmz320.ini";
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config in the home folder.
    QTest::newRow("relative XDG_CONFIG_HOME") << QByteArray("conf") << QByteArray("/home/marie")
                                              << "/home/marie/.config/Brumo/brmz320.ini";
    QTest::newRow("no XDG_CONFIG_HOME") << QByteArray() << QByteArray("/home/marie/")
                                        << "/home/marie/.config/Brumo/brmz320.ini";
    // The home path is tidied first: "/home//marie/./x/.." becomes "/home/marie".
    QTest::newRow("untidy home") << QByteArray() << QByteArray("/home//marie/./x/..")
                                 << "/home/marie/.config/Brumo/brmz320.ini";
    // Without a home the root stands in for it, and "/" followed by "/.config" gives the doubled
    // slash.
    QTest::newRow("no home") << QByteArray() << QByteArray() << "//.config/Brumo/brmz320.ini";
}

void tst_Settings::plainPathIsQtPath()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME"), savedHome = qgetenv("HOME");
    // A failed comparison returns early, so the restoring is tied to leaving the scope; otherwise
    // the changed HOME would reach the following rows and tests.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("HOME", savedHome);
    });
    // A null array stands for a variable that is not set, which differs from one set to a text.
    config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", config);
    qputenv("HOME", home);
    const QString qtHome = QDir::homePath();
    QCOMPARE(brm::SettingsFilePath(QStringLiteral("brmz320")), expected);
    QCOMPARE(QString::fromStdString(brm::plain::SettingsFilePath("brmz320")), expected);
    // What the Qt form gave before it was the plain one's: Qt's own home.
    if (config.isNull())
        QCOMPARE(qtHome + "/.config/Brumo/brmz320.ini", expected);
}

void tst_Settings::numbersAsQtReadsThem_data()
{
    QTest::addColumn<QString>("text");
    // Rows sit on both sides of the int limits: 2147483647 fits and 2147483648 does not,
    // -2147483648 fits and -2147483649 does not. Others put Unicode blanks or look-alikes next to
    // a digit. The last literal is split before its 8, which the hexadecimal escape would
    // otherwise swallow.
    for (const char* text : {"4", " 4", "4 ", "\t12\n", "+3", "-2", "-0", "007", "", " ", "+", "-", "4a", "a4",
                             "4 5", "0x10", "1e3", "1,000", "2147483647", "2147483648", "-2147483648",
                             "-2147483649", "99999999999999999999", "\u00a04\u3000", "\u2028" "5", "\u0085" "6",
                             "\u200b7", "\u0660", "\uff14", "\xef\xbb\xbf" "8"})
        QTest::newRow(text) << QString::fromUtf8(text);
}

void tst_Settings::numbersAsQtReadsThem()
{
    QFETCH(QString, text);
    bool ok = false;
    // Qt's answer takes two steps, trimming by Qt's idea of white space and then converting; ToInt
    // has to cover both in one call on UTF-8.
    const int qt = text.trimmed().toInt(&ok);
    const QByteArray utf8 = text.toUtf8();
    const std::optional<int> plain = brm::plain::ToInt(std::string_view(utf8.constData(), size_t(utf8.size())));
    QCOMPARE(bool(plain), ok);
    // The number is compared only on success, since after a failure Qt's 0 means nothing and the
    // optional is empty.
    if (ok)
        QCOMPARE(*plain, qt);
}

void tst_Settings::spacesAsQt()
{
    int differences = 0;
    // Goes through all 1,114,112 code points, surrogates included. The counter is raised only
    // where the two disagree, and keeps counting after the fifth, when the warnings stop.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (brm::plain::IsSpace(c) != QChar::isSpace(c) && ++differences <= 5)
            qWarning("U+%04X", uint(c));
    }
    QCOMPARE(differences, 0);
}

QTEST_APPLESS_MAIN(tst_Settings)
#include "tst_settings.moc"
