// The unzip library's callbacks turned into the unzip job's listing and
// events: a real job object published on a private bus, a sink on another
// connection of this process, and the callbacks called as the library calls
// them.

#include <casyncunzip.h>
#include <munzip.h>
#include <privatebus.h>
#include <tarnelcontract.h>

#include <QDBusMessage>
#include <QTest>

#include <cstring>

namespace {

// Plays the client of the job: its slots are exported at the path handed to Advise, so the job's
// events arrive as D-Bus calls under the interface name given in Q_CLASSINFO. Each slot but
// Complete notes what it was given, and the answer fields, set by a test before the callback runs,
// decide the reply. Left at their defaults, they send back what was raised.
class Sink : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brumo.Tarnel.__cAsyncUnzip")

public:
    QStringList progress;
    QStringList cancels;
    QStringList passwordFiles;
    QStringList overwriteFiles;
    QList<int> overwriteIn;

    bool answerCancel = false;
    // Null and empty differ here: null returns the password as raised, while a non-null empty
    // string is an answer in itself.
    QString answerPassword;
    bool answerPasswordCancel = false;
    int answerOverwrite = 0; // 0: leave it as raised

public Q_SLOTS:
    bool Cancel(const QString& sMsg, bool bCancel)
    {
        cancels << sMsg;
        return bCancel || answerCancel;
    }
    int OverwritePrompt(const QString& sFile, int eResponse)
    {
        overwriteFiles << sFile;
        overwriteIn << eResponse;
        return answerOverwrite ? answerOverwrite : eResponse;
    }
    // Qt D-Bus sends the return value first and then the non-const reference, so the reply holds
    // the password followed by the cancel flag. The order of the two is part of the signature the
    // job relies on.
    QString PasswordRequest(const QString& sPassword, bool bCancel, const QString& sFile, bool& bCancelOut)
    {
        passwordFiles << sFile;
        bCancelOut = bCancel || answerPasswordCancel;
        return answerPassword.isNull() ? sPassword : answerPassword;
    }
    void Progress(const QString& sMsg) { progress << sMsg; }
    int Complete(int lResult) { return lResult; }
};

} // namespace

class tst_UnzipCallbacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listedEntries();
    void listedDates_data();
    void listedDates();
    void longNamesAreKept();
    void printCounts_data();
    void printCounts();
    void serviceText_data();
    void serviceText();
    void serviceAnswer();
    void passwordGivesFileAndTrims();
    void passwordRefusedAsksNoMore_data();
    void passwordRefusedAsksNoMore();
    void overwritePrompt_data();
    void overwritePrompt();
    void noJobNoEvent();

private:
    // Progress is posted without waiting; a waited-for event comes after it.
    void Drain()
    {
        // Sink::Complete hands the 0 straight back; what counts is that the reply comes after the
        // sink has handled the earlier Progress messages.
        int result = 0;
        m_Job->RaiseComplete(result);
    }

    // Declared before the connections, so it is destroyed after them.
    brmtest::PrivateBus m_Bus;
    // The name is not a registered connection, so both members stay disconnected until
    // initTestCase assigns real ones.
    QDBusConnection m_Server{QStringLiteral("none")};
    QDBusConnection m_Client{QStringLiteral("none")};
    cAsyncUnzip* m_Job = nullptr;
    Sink* m_Sink = nullptr;
    // Raised by init for every test row, so that a job and its sink get paths of their own and a
    // late message for an earlier pair cannot reach them.
    int m_Number = 0;
};

void tst_UnzipCallbacks::initTestCase()
{
    // The tests build their job in this process, so the bus gets a program path that does not
    // exist instead of a real Tarnel.
    QVERIFY(m_Bus.start(QStringLiteral("/nonexistent")));
    m_Server = m_Bus.connect();
    m_Client = m_Bus.connect();
    QVERIFY(m_Server.isConnected() && m_Client.isConnected());
}

void tst_UnzipCallbacks::init()
{
    const QString path = QStringLiteral("/org/brumo/Tarnel/cAsyncUnzip/%1").arg(++m_Number);
    m_Job = new cAsyncUnzip(m_Server, path);
    // Just the adaptors are exported, so the bus sees the job's published interfaces and not its
    // own slots.
    QVERIFY(m_Server.registerObject(path, m_Job, QDBusConnection::ExportAdaptors));
    m_Sink = new Sink;
    const QString sinkPath = QStringLiteral("/sink%1").arg(m_Number);
    QVERIFY(m_Client.registerObject(sinkPath, m_Sink, QDBusConnection::ExportAllSlots));
    QDBusMessage call = QDBusMessage::createMethodCall(m_Server.baseService(), path,
                                                       QLatin1String(tarnel::ConnectionPointInterface),
                                                       QLatin1String(tarnel::ConnectionPointMethod::Advise));
    call << QVariant::fromValue(QDBusObjectPath(sinkPath));
    // The job lives on this thread: keep it turning while we wait.
    QCOMPARE(m_Client.call(call, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
}

void tst_UnzipCallbacks::cleanup()
{
    // The path is read from the job and the object taken off the bus before the delete.
    m_Server.unregisterObject(m_Job->path());
    delete m_Job;
    m_Client.unregisterObject(QStringLiteral("/sink%1").arg(m_Number));
    delete m_Sink;
}

void tst_UnzipCallbacks::listedEntries()
{
    mUnzip::JobScope scope(m_Job);
    const BrmUnzipCallbacks callbacks = mUnzip::Callbacks();
    // A name ending in a slash is a folder entry and is not listed, which is why three messages
    // give a FileCount of 2.
    callbacks.message(0, 0, 0, 4, 3, 2021, 12, 34, 'b', "a/", "Stored", 0, ' ');
    // The order is packed size, size, ratio, day, month, year, hour, minute: 120 of 300 bytes is a
    // saving of 60 percent, dated 4 March 2021 at 12:34. The closing 'E' marks the entry as
    // encrypted.
    callbacks.message(120, 300, 60, 4, 3, 2021, 12, 34, 't', "a/b/c.txt", "Defl:N", 0xF0E0D0C0u, 'E');
    callbacks.message(10, 10, 0, 31, 12, 1999, 23, 59, 'b', "top.bin", "Stored", 7, ' ');
    Drain();
    QCOMPARE(m_Job->FileCount(), 2);
    const ArchiveEntry& nested = m_Job->Entries().at(0);
    QCOMPARE(nested.FileDirectory, QStringLiteral("a/b"));
    QCOMPARE(nested.Filename, QStringLiteral("c.txt"));
    QCOMPARE(nested.FileSize, 300);
    QCOMPARE(nested.FilePackedSize, 120);
    QCOMPARE(nested.FileCompressionRatio, 60);
    QCOMPARE(nested.FileDate(), QDateTime(QDate(2021, 3, 4), QTime(12, 34)));
    // The CRC is kept in a signed int with its bits unchanged: 0xF0E0D0C0 becomes -253701952.
    QCOMPARE(nested.FileCRC, int(0xF0E0D0C0u));
    QVERIFY(nested.FileCRC < 0);
    QCOMPARE(nested.FileCompressionMethod, QStringLiteral("Defl:N"));
    QVERIFY(nested.FileEncrypted);
    QVERIFY(nested.FileSelected);
    QCOMPARE(cAsyncUnzip::EntryArchiveName(nested), QStringLiteral("a/b/c.txt"));
    const ArchiveEntry& top = m_Job->Entries().at(1);
    QCOMPARE(top.FileDirectory, QString());
    QCOMPARE(top.Filename, QStringLiteral("top.bin"));
    QVERIFY(!top.FileEncrypted);
    // Listing raises no Progress. The Drain above makes this check mean something, since a posted
    // message would have arrived by now.
    QVERIFY(m_Sink->progress.isEmpty());
}

void tst_UnzipCallbacks::listedDates_data()
{
    QTest::addColumn<uint>("year");
    QTest::addColumn<int>("fullYear");
    QTest::newRow("four digits") << 2021u << 2021;
    QTest::newRow("two digits, 1900s") << 99u << 1999;
    QTest::newRow("two digits, 2000s") << 5u << 2005;
    // Two-digit years are split into two centuries: 5 gives 2005, while 30 already gives 1930.
    QTest::newRow("two digits, window edge") << 30u << 1930;
}

void tst_UnzipCallbacks::listedDates()
{
    QFETCH(uint, year);
    QFETCH(int, fullYear);
    mUnzip::JobScope scope(m_Job);
    mUnzip::Callbacks().message(1, 1, 0, 15, 6, year, 8, 5, 'b', "x", "Stored", 0, ' ');
    // value(0) gives a default entry when nothing was listed, so the comparison fails instead of
    // stopping the program as at(0) would in a debug build.
    QCOMPARE(m_Job->Entries().value(0).FileDate(), QDateTime(QDate(fullYear, 6, 15), QTime(8, 5, 0)));
}

void tst_UnzipCallbacks::longNamesAreKept()
{
    // Names longer than 256 bytes stay whole, so that they can be chosen.
    const QByteArray name = QByteArray("deep/") + QByteArray(300, 'n') + QByteArray("/") + QByteArray(200, 'f');
    mUnzip::JobScope scope(m_Job);
    mUnzip::Callbacks().message(1, 1, 0, 1, 1, 2021, 0, 0, 'b', name.constData(), "Stored", 0, ' ');
    QCOMPARE(cAsyncUnzip::EntryArchiveName(m_Job->Entries().value(0)), QString::fromLatin1(name));
}

void tst_UnzipCallbacks::printCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("raised");
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2") << 2 << true;
    QTest::newRow("31999") << 31999 << true;
    // Together the rows fix the range that is raised: 2 to 31999 characters, both included.
    QTest::newRow("32000") << 32000 << false;
}

void tst_UnzipCallbacks::printCounts()
{
    QFETCH(int, count);
    QFETCH(bool, raised);
    QByteArray text(count + 1, 'x');
    text[count] = '\0';
    mUnzip::JobScope scope(m_Job);
    // The callback returns 0 for dropped text too, so the library is not told of it.
    QCOMPARE(mUnzip::Callbacks().print(text.constData(), uint32_t(count)), 0);
    Drain();
    QCOMPARE(m_Sink->progress.size(), raised ? 1 : 0);
    if (raised)
        QCOMPARE(m_Sink->progress.first(), QString(count, u'x'));
}

void tst_UnzipCallbacks::serviceText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("number");
    QTest::addColumn<QString>("message");
    QTest::newRow("the name") << QByteArray("dir/name.txt") << 12u << QStringLiteral("dir/name.txt");
    QTest::newRow("number bytes at most") << QByteArray("dir/name.txt") << 3u << QStringLiteral("dir");
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would test nothing.
    QTest::newRow("up to the NUL") << QByteArray("abc\0def", 7) << 7u << QStringLiteral("abc");
    QTest::newRow("32801 bytes at most") << QByteArray(40000, 'n') << 40000u << QString(32801, u'n');
    // In UTF-8 the word takes 5 bytes, 2 + 1 + 2. Four bytes cut the last letter in half, and that
    // half must not turn into a replacement character.
    QTest::newRow("a sequence cut short is dropped") << QByteArray("été") << 4u << QStringLiteral("ét");
}

void tst_UnzipCallbacks::serviceText()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, number);
    QFETCH(QString, message);
    mUnzip::JobScope scope(m_Job);
    QCOMPARE(mUnzip::Callbacks().service(text.constData(), number), 0);
    // No Drain is needed: service waits for the sink's answer, as its return value depends on it.
    QCOMPARE(m_Sink->cancels, QStringList{message});
}

void tst_UnzipCallbacks::serviceAnswer()
{
    mUnzip::JobScope scope(m_Job);
    QCOMPARE(mUnzip::Callbacks().service("a", 1), 0);
    m_Sink->answerCancel = true;
    // 1 tells the library to stop, 0 to go on.
    QCOMPARE(mUnzip::Callbacks().service("b", 1), 1);
}

void tst_UnzipCallbacks::passwordGivesFileAndTrims()
{
    mUnzip::JobScope scope(m_Job);
    m_Sink->answerPassword = QStringLiteral("  pass word  ");
    char buffer[256];
    // Filled with 'x' so that the comparison below also shows that the callback writes the closing
    // NUL itself.
    std::memset(buffer, 'x', sizeof buffer);
    // The file in the event comes from the last argument, not from the prompt text. Outer spaces
    // are trimmed, the inner one stays.
    QCOMPARE(mUnzip::Callbacks().password(buffer, 256, "[a.zip] dir/été.txt password: ", "dir/été.txt"), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("pass word"));
    QCOMPARE(m_Sink->passwordFiles, QStringList{QStringLiteral("dir/été.txt")});
    // At most size - 1 bytes.
    QCOMPARE(mUnzip::Callbacks().password(buffer, 5, "", "x"), 0);
    // A size of 5 leaves room for 4 bytes and the NUL, so "pass word" is cut to "pass".
    QCOMPARE(QByteArray(buffer), QByteArray("pass"));
}

void tst_UnzipCallbacks::passwordRefusedAsksNoMore_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces only") << QStringLiteral("   ") << false;
    QTest::newRow("cancelled") << QStringLiteral("secret") << true;
}

void tst_UnzipCallbacks::passwordRefusedAsksNoMore()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    // The "empty" row holds a null string, which Sink would take as unanswered; it is turned into
    // a real empty answer.
    m_Sink->answerPassword = answer.isNull() ? QStringLiteral("") : answer;
    m_Sink->answerPasswordCancel = cancel;
    char buffer[256] = {};
    {
        // The refusal is remembered while this scope lives: the second call returns 1 without
        // raising an event. The inner block ends the scope, so that the one below starts anew.
        mUnzip::JobScope scope(m_Job);
        QCOMPARE(mUnzip::Callbacks().password(buffer, 256, "", "a"), 1);
        QCOMPARE(mUnzip::Callbacks().password(buffer, 256, "", "b"), 1);
        QCOMPARE(m_Sink->passwordFiles.size(), 1);
    }
    // The next call of the library asks again.
    m_Sink->answerPassword = QStringLiteral("secret");
    m_Sink->answerPasswordCancel = false;
    mUnzip::JobScope scope(m_Job);
    QCOMPARE(mUnzip::Callbacks().password(buffer, 256, "", "c"), 0);
    QCOMPARE(m_Sink->passwordFiles.size(), 2);
}

void tst_UnzipCallbacks::overwritePrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("returned");
    QTest::newRow("unanswered: do not overwrite") << 0 << int(tarnel::euzDoNotOverwrite);
    QTest::newRow("this file") << int(tarnel::euzOverwriteThisFile) << int(tarnel::euzOverwriteThisFile);
    QTest::newRow("all") << int(tarnel::euzOverwriteAllFiles) << int(tarnel::euzOverwriteAllFiles);
    QTest::newRow("none") << int(tarnel::euzOverwriteNone) << int(tarnel::euzOverwriteNone);
}

void tst_UnzipCallbacks::overwritePrompt()
{
    QFETCH(int, answer);
    QFETCH(int, returned);
    m_Sink->answerOverwrite = answer;
    mUnzip::JobScope scope(m_Job);
    QCOMPARE(mUnzip::Callbacks().replace("/home/me/out/dir/été.txt"), returned);
    QCOMPARE(m_Sink->overwriteFiles, QStringList{QStringLiteral("/home/me/out/dir/été.txt")});
    // The event carries euzDoNotOverwrite, so a client that leaves the response alone keeps its
    // file.
    QCOMPARE(m_Sink->overwriteIn, QList<int>{tarnel::euzDoNotOverwrite});
}

void tst_UnzipCallbacks::noJobNoEvent()
{
    // No JobScope here, so the callbacks have no job to report to. They must still answer the
    // library: go on for print and service, no password, no overwriting.
    const BrmUnzipCallbacks callbacks = mUnzip::Callbacks();
    char buffer[16] = {};
    QCOMPARE(callbacks.print("hello", 5), 0);
    QCOMPARE(callbacks.service("a", 1), 0);
    QCOMPARE(callbacks.password(buffer, 16, "", "a"), 1);
    QCOMPARE(callbacks.replace("a"), int(tarnel::euzDoNotOverwrite));
    callbacks.message(1, 1, 0, 1, 1, 2021, 0, 0, 'b', "a", "Stored", 0, ' ');
    // RaiseComplete is called on the job itself and needs no scope; after it, a wrongly posted
    // Progress would be visible in the sink.
    Drain();
    QCOMPARE(m_Job->FileCount(), 0);
    QVERIFY(m_Sink->progress.isEmpty() && m_Sink->cancels.isEmpty() && m_Sink->passwordFiles.isEmpty()
            && m_Sink->overwriteFiles.isEmpty());
}

QTEST_GUILESS_MAIN(tst_UnzipCallbacks)
#include "tst_unzipcallbacks.moc"
