// Testing archives and reading encrypted entries with the unzip library,
// against Info-ZIP unzip's messages and codes for the same archives.
#include "fixtures.h"
#include "unziplib.h"

#include <QtTest>

using namespace unziptest;

namespace {

// Lets two outputs be compared whatever the order of their lines. Repeated lines are kept, so a
// message printed twice still has to appear twice on the other side.
QStringList sortedLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    lines.sort();
    return lines;
}

} // namespace

// Most expectations are live output of the unzip command on the same archive, compared with the
// library's text and result code.
class TestUnzipTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void testMatchesUnzip_data();
    void testMatchesUnzip();
    void damagedDataMatchesUnzip_data();
    void damagedDataMatchesUnzip();
    void testIsSilentWhenAsked();
    void unsupportedMethod();
    void passwords_data();
    void passwords();
    void traditionalMatchesUnzip_data();
    void traditionalMatchesUnzip();
    void onlyEncryptedEntriesWithoutPassword();
    void wrongPasswordKeepsExistingFile();
    void commentAlone_data();
    void commentAlone();

private:
    QString archive(const QString& name) const { return m_tree.path(name); }
    /// A wrong password that both Info-ZIP unzip and the library refuse for
    /// every entry: traditional encryption checks one byte only, so a given
    /// wrong password passes that check for one entry in 256.
    QString wrongPassword(const QString& name);
    brmtest::TempTree m_tree;
    // Wrong passwords already found, by archive name. A search starts the unzip command and the
    // library once per candidate, so several tests share its result.
    QMap<QString, QString> m_wrong;
};

QString TestUnzipTest::wrongPassword(const QString& name)
{
    if (m_wrong.contains(name))
        return m_wrong[name];
    // WinZip AES checks two bytes (and Info-ZIP unzip cannot read it).
    if (name.contains("aes"))
        return QStringLiteral("nope");
    // Tries nope0 to nope49 until one is refused alike by both programs.
    for (int i = 0; i < 50; ++i) {
        const QString candidate = "nope" + QString::number(i);
        QString theirs;
        runInTerminal("unzip", {"-P" + candidate, "-t", archive(name)}, theirs);
        UnzipRun run;
        // A wrong password is asked for again up to three times per entry, so one answer would not
        // be enough: 7 files take 21.
        run.passwords = QStringList(100, candidate);
        run.test(archive(name));
        const int skipped = int(run.printed.count(" incorrect password\n"));
        // Both sides must agree on the number of refused and of good entries. A candidate that
        // slips through the one-byte check for some entry unpacks garbage there, and the "At least
        // one error" line then rules it out.
        if (skipped == int(theirs.count(" incorrect password\n")) && run.printed.count(" OK\n") == theirs.count(" OK\n")
            && !run.printed.contains("At least one error") && !theirs.contains("At least one error")) {
            m_wrong[name] = candidate;
            return candidate;
        }
    }
    // The null string means that no candidate would do. Callers check for it before they use the
    // result.
    return QString();
}

void TestUnzipTest::initTestCase()
{
    QVERIFY2(Library::get().unzip, qPrintable(Library::get().error));
    QVERIFY(makeSampleTree(m_tree));
    // Python turns the \n of the raw string into a line break, so the comment has two lines and 22
    // bytes.
    QVERIFY(makeArchives(m_tree, {"infozip.zip", "infozip-crypt.zip", "7z-deflate.zip", "7z-bzip2.zip", "7z-deflate64.zip", "7z-lzma.zip", "7z-zipcrypto.zip", "7z-aes.zip", "bsdtar.zip", "python.zip"}, R"(z.comment = b'a comment\non two lines')"));
    // An archive whose single entry is encrypted, for the case where nothing at all can be read.
    QVERIFY(runTool("7z", {"a", "-tzip", "-bd", "-pPW", "-mem=ZipCrypto", archive("one-crypt.zip"), "dir/a.txt"}, m_tree.path("src")) == 0);
}

void TestUnzipTest::testMatchesUnzip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("quiet");
    for (const char* name : {"infozip.zip", "7z-deflate.zip", "7z-bzip2.zip", "7z-deflate64.zip", "bsdtar.zip", "python.zip"})
        QTest::newRow(name) << QString::fromLatin1(name) << QString() << 0;
    QTest::newRow("infozip-crypt.zip") << "infozip-crypt.zip" << "secret" << 0;
    QTest::newRow("7z-zipcrypto.zip") << "7z-zipcrypto.zip" << "PW" << 0;
    QTest::newRow("python.zip, fewer messages") << "python.zip" << QString() << 1;
}

void TestUnzipTest::testMatchesUnzip()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, quiet);
    QStringList args{"-t", archive(name)};
    if (!password.isEmpty())
        args.prepend("-P" + password);
    if (quiet)
        args.prepend("-q");
    QString expected;
    // The tool itself must succeed first, or its output would be no measure for the library.
    QCOMPARE(runInTerminal("unzip", args, expected), 0);
    UnzipRun run;
    run.options.quietLevel = quiet;
    if (!password.isEmpty())
        run.passwords << password;
    QCOMPARE(run.test(archive(name)), 0);
    QCOMPARE(run.printed, expected);
    // One right answer serves all entries of the archive, and an archive without encryption must
    // not ask at all.
    QCOMPARE(run.passwordPrompts.size(), password.isEmpty() ? 0 : 1);
}

void TestUnzipTest::damagedDataMatchesUnzip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("quiet");
    QTest::addColumn<int>("result");
    QTest::newRow("bad CRC") << "crc-error.zip" << 0 << int(BRMUZ_ERR);
    QTest::newRow("bad CRC, fewer messages") << "crc-error.zip" << 1 << int(BRMUZ_ERR);
    QTest::newRow("bad deflate data") << "bad-deflate.zip" << 0 << int(BRMUZ_ERR);
    QTest::newRow("bad deflate data, fewer messages") << "bad-deflate.zip" << 1 << int(BRMUZ_ERR);
    // BRMUZ_UNSUP also has to be the exit code of the tool, since each row's result is checked
    // against both programs.
    QTest::newRow("unsupported method") << "7z-lzma.zip" << 0 << int(BRMUZ_UNSUP);
}

void TestUnzipTest::damagedDataMatchesUnzip()
{
    QFETCH(QString, name);
    QFETCH(int, quiet);
    QFETCH(int, result);
    brmtest::TempTree tree;
    QString path = fixture(name);
    if (name == "bad-deflate.zip") {
        // Deflate data that cannot be inflated, in the middle of an archive.
        QByteArray data = m_tree.read("infozip.zip");
        // The first hit is the name in the entry's local header, because the central directory
        // comes at the end of the archive.
        const qsizetype at = data.indexOf("dir/sub/c.txt");
        QVERIFY(at > 0);
        // Starting 60 bytes on passes the 13-byte name and leaves 47 bytes for an extra field, so
        // the damage falls on the packed data and the header stays readable. It covers 140 bytes.
        for (qsizetype i = at + 60; i < at + 200; ++i)
            data[i] = char(0xFF);
        QVERIFY(tree.file(name, data));
        path = tree.path(name);
    } else if (name == "7z-lzma.zip") {
        path = archive(name);
    }
    QStringList args{"-t", path};
    if (quiet)
        args.prepend("-q");
    QString expected;
    QCOMPARE(runInTerminal("unzip", args, expected), result);
    UnzipRun run;
    run.options.quietLevel = quiet;
    QCOMPARE(run.test(path), result);
    if (name == "7z-lzma.zip") {
        // Info-ZIP cannot say why (it puts it as a version); the rest is the same.
        expected.replace("need PK compat. v6.3 (can do v4.6)", "unsupported compression method 14");
        // Sorted because the tool writes skipped entries to standard error, which can change their
        // place in the output.
        QCOMPARE(sortedLines(run.printed), sortedLines(expected));
    } else {
        QCOMPARE(run.printed, expected);
    }
}

// At quiet level 2 even a bad CRC prints nothing, so the result code alone reports it.
void TestUnzipTest::testIsSilentWhenAsked()
{
    UnzipRun run;
    run.options.quietLevel = 2;
    QCOMPARE(run.test(fixture("crc-error.zip")), int(BRMUZ_ERR));
    QCOMPARE(run.prints, QStringList());
}

void TestUnzipTest::unsupportedMethod()
{
    brmtest::TempTree out;
    UnzipRun run;
    QCOMPARE(run.extract(archive("7z-lzma.zip"), out.root()), int(BRMUZ_UNSUP));
    // The 13 characters of the name are padded to 22 columns and followed by two blanks, which
    // makes 11 blanks in a row.
    QVERIFY(run.printed.contains("   skipping: dir/sub/c.txt           unsupported compression method 14\n"));
    QVERIFY(!out.exists("dir/sub/c.txt"));
    // The unsupported entry is skipped alone; the other entries are still unpacked and must equal
    // their source.
    QCOMPARE(out.read("dir/a.txt"), m_tree.read("src/dir/a.txt"));
}

// A negative prompt count is meant per encrypted file: -3 becomes 3 * 7 = 21 prompts in
// passwords(). The word "nope" is a placeholder that the test replaces with a password known to be
// refused.
void TestUnzipTest::passwords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("test");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<bool>("extracted");

    for (const char* name : {"7z-zipcrypto.zip", "7z-aes.zip", "infozip-crypt.zip"}) {
        const QString right = QString::fromLatin1(name).startsWith("7z") ? "PW" : "secret";
        for (bool test : {false, true}) {
            const QString row = QString::fromLatin1(name) + (test ? ", test" : ", extract");
            QTest::newRow(qPrintable(row + ": right at once")) << name << test << QStringList{right} << 0 << 1 << true;
            // Two prompts for the whole archive: the right answer given at the second one is kept
            // for the entries that follow.
            QTest::newRow(qPrintable(row + ": wrong, then right"))
                << name << test << QStringList{"nope", right} << 0 << 2 << true;
            // Three tries per entry, then the next entry asks again.
            QTest::newRow(qPrintable(row + ": always wrong"))
                << name << test << QStringList(30, "nope") << int(BRMUZ_WARN) << -3 << false;
            // No password: asked once for the whole run.
            QTest::newRow(qPrintable(row + ": none")) << name << test << QStringList{} << int(BRMUZ_WARN) << 1 << false;
        }
    }
}

void TestUnzipTest::passwords()
{
    QFETCH(QString, name);
    QFETCH(bool, test);
    QFETCH(QStringList, given);
    QFETCH(int, result);
    QFETCH(int, prompts);
    QFETCH(bool, extracted);
    brmtest::TempTree out;
    UnzipRun run;
    run.passwords = given;
    // The run goes through extract() in both cases. With this flag set it must leave the output
    // folder alone, which the checks at the end confirm.
    run.options.test = test;
    const QString wrong = wrongPassword(name);
    QVERIFY(!wrong.isEmpty());
    // Replaces the text wherever it occurs in the answers. The right passwords "PW" and "secret"
    // do not contain it and stay as they are.
    run.passwords.replaceInStrings("nope", wrong);
    QCOMPARE(run.extract(archive(name), out.root()), result);
    const int encrypted = 7; // the files of the sample tree
    QCOMPARE(run.passwordPrompts.size(), prompts < 0 ? -prompts * encrypted : prompts);
    // The first prompt names the archive and the entry, while a repeated one just says that the
    // password was wrong.
    QCOMPARE(run.passwordPrompts.first(), "[" + archive(name) + "] " + run.passwordNames.first() + " password: ");
    if (run.passwordPrompts.size() > 1)
        QCOMPARE(run.passwordPrompts[1], "password incorrect--reenter: ");
    // A refused file must not exist, and reading it then gives the empty array expected here.
    if (!test)
        QCOMPARE(out.read("dir/sub/c.txt"), extracted ? m_tree.read("src/dir/sub/c.txt") : QByteArray());
    QCOMPARE(out.exists("dir/b.bin"), !test && extracted);
    // Also holds for the rows without a password: they ask once, yet the message appears for all 7
    // files.
    QCOMPARE(run.printed.count(" incorrect password\n"), extracted ? 0 : encrypted);
}

void TestUnzipTest::traditionalMatchesUnzip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("7-Zip, wrong password") << "7z-zipcrypto.zip" << "nope";
    QTest::newRow("Info-ZIP, wrong password") << "infozip-crypt.zip" << "nope";
    QTest::newRow("one entry, wrong password") << "one-crypt.zip" << "nope";
}

void TestUnzipTest::traditionalMatchesUnzip()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    // Takes the place of the value from the row, since plain "nope" could pass the one-byte check
    // for some entry.
    password = wrongPassword(name);
    QVERIFY(!password.isEmpty());
    QString expected;
    // No fixed code is expected; the library has to return whatever the tool returned.
    const int code = runInTerminal("unzip", {"-P" + password, "-t", archive(name)}, expected);
    UnzipRun run;
    run.passwords = QStringList(3, password);
    QCOMPARE(run.test(archive(name)), code);
    // Info-ZIP writes the skipped entries to standard error, so they may come first.
    QCOMPARE(sortedLines(run.printed), sortedLines(expected));
}

// When no entry at all can be read the code is BRMUZ_BADPWD, whereas the larger archives in
// passwords() end with BRMUZ_WARN.
void TestUnzipTest::onlyEncryptedEntriesWithoutPassword()
{
    brmtest::TempTree out;
    UnzipRun run;
    QCOMPARE(run.extract(archive("one-crypt.zip"), out.root()), int(BRMUZ_BADPWD));
    QCOMPARE(runTool("unzip", {"-Pnope", archive("one-crypt.zip"), "-d", out.path("theirs")}), int(BRMUZ_BADPWD));
    // The folder "theirs" comes from the unzip command. The library must not leave a file or an
    // empty folder dir.
    QCOMPARE(out.entries(), QStringList{"theirs"});
}

// The password has to be checked before the old file is touched, even with overwriting on. The 30
// answers cover three tries for each of the 7 files.
void TestUnzipTest::wrongPasswordKeepsExistingFile()
{
    brmtest::TempTree out;
    QVERIFY(out.file("dir/a.txt", "mine"));
    UnzipRun run;
    run.options.overwrite = 1;
    run.passwords = QStringList(30, "nope");
    QCOMPARE(run.extract(archive("7z-aes.zip"), out.root()), int(BRMUZ_WARN));
    QCOMPARE(out.read("dir/a.txt"), QByteArray("mine"));
}

// Pairs a quiet level of the library with the option of the tool that should print the same text.
void TestUnzipTest::commentAlone_data()
{
    QTest::addColumn<int>("quiet");
    QTest::addColumn<QString>("option");
    QTest::newRow("all messages") << 0 << "-z";
    QTest::newRow("fewer messages") << 1 << "-qz";
}

void TestUnzipTest::commentAlone()
{
    QFETCH(int, quiet);
    QFETCH(QString, option);
    brmtest::TempTree out;
    QString expected;
    QCOMPARE(runInTerminal("unzip", {option, archive("python.zip")}, expected), 0);
    UnzipRun run;
    // Turns the extraction into a mere display of the comment: the code is 0 and the folder stays
    // empty, as checked below.
    run.options.displayComment = 1;
    run.options.quietLevel = quiet;
    QCOMPARE(run.extract(archive("python.zip"), out.root()), 0);
    QCOMPARE(run.printed, expected);
    // "a comment" has 9 bytes, the line break 1 and "on two lines" 12.
    QCOMPARE(int(run.callbacks.commentLength), 22);
    QCOMPARE(out.entries(), QStringList());
}

QTEST_GUILESS_MAIN(TestUnzipTest)
#include "tst_unziptest.moc"
