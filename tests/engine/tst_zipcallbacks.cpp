// The zip library's callbacks turned into the job's events: a real job object
// published on a private bus, sinks on other connections of this process, and
// the callbacks called as the library calls them, with the inputs the library
// would give (some of which, like a one-byte print, it never gives on demand).

#include <casynczip.h>
#include <mzip.h>
#include <privatebus.h>
#include <tarnelcontract.h>

#include <QDBusMessage>
#include <QTest>

#include <cstring>
#include <vector>

namespace {

// A client's event sink, exported with its slots.
class Sink : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brumo.Tarnel.__cAsyncZip")

public:
    QStringList progress;
    QStringList cancels;
    QStringList passwordsIn;
    // The cancel flags as they arrived, which shows what an earlier sink in the chain had
    // answered.
    QList<bool> cancelsIn;
    QStringList order; // Progress and Cancel texts as they came
    int passwordRequests = 0;
    int commentRequests = 0;
    QList<int> completes;

    // With these defaults the sink hands back what it received. A null text means "return the
    // argument unchanged", while an empty text that is not null is a real, empty answer.
    bool answerCancel = false;
    QString answerPassword;
    bool answerPasswordCancel = false;
    QString answerComment;
    bool answerCommentCancel = false;
    bool answerClear = false;

public Q_SLOTS:
    // A cancel that has already been given is passed on: this sink can add one but not take it
    // back.
    bool Cancel(const QString& sMsg, bool bCancel)
    {
        cancels << sMsg;
        cancelsIn << bCancel;
        order << sMsg;
        return bCancel || answerCancel;
    }
    // Qt D-Bus sends a non-const reference argument as an extra output after the return value, so
    // the reply carries the password and then the cancel flag.
    QString PasswordRequest(const QString& sPassword, bool bCancel, bool& bCancelOut)
    {
        ++passwordRequests;
        passwordsIn << sPassword;
        bCancelOut = bCancel || answerPasswordCancel;
        return answerPassword.isNull() ? sPassword : answerPassword;
    }
    // The reply has three values in this order: the text, the cancel flag and the clear flag.
    QString CommentRequest(const QString& sComment, bool bCancel, bool bClear, bool& bCancelOut, bool& bClearOut)
    {
        ++commentRequests;
        bCancelOut = bCancel || answerCommentCancel;
        bClearOut = bClear || answerClear;
        return answerComment.isNull() ? sComment : answerComment;
    }
    void Progress(const QString& sMsg)
    {
        progress << sMsg;
        order << sMsg;
    }
    int Complete(int lResult)
    {
        completes << lResult;
        return lResult;
    }
};

// A sink that answers every event with the wrong types.
class WrongSink : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brumo.Tarnel.__cAsyncZip")

public Q_SLOTS:
    // A text comes back where Sink answers with a bool, and below a number where it answers with a
    // text. wrongAnswerTypesIgnored() relies on both mismatches.
    QString Cancel(const QString&, bool) { return QStringLiteral("yes"); }
    int PasswordRequest(const QString&, bool, bool& bCancelOut)
    {
        bCancelOut = false;
        return 42;
    }
};

} // namespace

// Every test, and every row of a data-driven one, gets a fresh job with one sink from init(). The
// job and the sink share this thread but sit on two connections, so events travel over the bus and
// a handler runs only when something turns the event loop.
class tst_ZipCallbacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void printCounts_data();
    void printCounts();
    void printMessageOnTheWire();
    void printKeepsSlashes();
    void serviceText_data();
    void serviceText();
    void serviceAnswer();
    void serviceAnswerComesBackWhileTheJobGoesOn();
    void serviceAnswerForgottenByTheNextJob();
    void severalSinksAnswerInTurn();
    void passwordTrimmed_data();
    void passwordTrimmed();
    void passwordRefusedAsksNoMore_data();
    void passwordRefusedAsksNoMore();
    void passwordFitsBuffer_data();
    void passwordFitsBuffer();
    void comment_data();
    void comment();
    void noSinkLeavesDefaults();
    void sinksChainByReferenceArguments();
    void wrongAnswerTypesIgnored();
    void goneSinkLeavesArguments();
    void noJobNoEvent();

    void progressDoesNotHoldTheJobUp();
    void completeComesAfterEveryProgress();

private:
    // Raises a blocking event, after which every posted one has been handled.
    void Drain()
    {
        // Complete waits for its answer, and waiting turns the event loop that the sink needs. The
        // record of it is wiped afterwards, so a test sees only the completions it raised itself.
        int result = -1;
        m_Job->RaiseComplete(result);
        QVERIFY(!m_Sink->completes.isEmpty());
        m_Sink->completes.clear();
    }
    // Advises sink (exported on connection) to the job, as a client does.
    bool Advise(QDBusConnection& connection, QObject* sink, const QString& sinkPath);

    brmtest::PrivateBus m_Bus;
    // The job is published on the server connection and the sink on the client one. Both are
    // unconnected placeholders until initTestCase() replaces them.
    QDBusConnection m_Server{QStringLiteral("none")};
    QDBusConnection m_Client{QStringLiteral("none")};
    cAsyncZip* m_Job = nullptr;
    Sink* m_Sink = nullptr;
    // Grows by one for each test and row, so that no job or sink path is used twice on the shared
    // connections.
    int m_Number = 0;
};

void tst_ZipCallbacks::initTestCase()
{
    QVERIFY(m_Bus.start(QStringLiteral("/nonexistent")));
    m_Server = m_Bus.connect();
    m_Client = m_Bus.connect();
    QVERIFY(m_Server.isConnected());
    QVERIFY(m_Client.isConnected());
}

// The job must be on the bus before Advise() runs, because the sink is attached by a D-Bus call to
// the job's path. The first run uses number 1 for the job and "/sink1" for its sink.
void tst_ZipCallbacks::init()
{
    const QString path = QStringLiteral("/org/brumo/Tarnel/cAsyncZip/%1").arg(++m_Number);
    m_Job = new cAsyncZip(m_Server, path);
    QVERIFY(m_Server.registerObject(path, m_Job, QDBusConnection::ExportAdaptors));
    m_Sink = new Sink;
    QVERIFY(Advise(m_Client, m_Sink, QStringLiteral("/sink%1").arg(m_Number)));
}

// Both objects leave the bus before they are deleted, and the job's path is read while the job
// still exists.
void tst_ZipCallbacks::cleanup()
{
    m_Server.unregisterObject(m_Job->path());
    delete m_Job;
    m_Client.unregisterObject(QStringLiteral("/sink%1").arg(m_Number));
    delete m_Sink;
}

bool tst_ZipCallbacks::Advise(QDBusConnection& connection, QObject* sink, const QString& sinkPath)
{
    // The sink is exported first, so that it can be reached as soon as the job knows about it.
    if (!connection.registerObject(sinkPath, sink, QDBusConnection::ExportAllSlots))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(m_Server.baseService(), m_Job->path(),
                                                       QLatin1String(tarnel::ConnectionPointInterface),
                                                       QLatin1String(tarnel::ConnectionPointMethod::Advise));
    // Only the object path is sent. The client's bus name travels as the sender of the message, so
    // the call has to go out on the connection that exports the sink.
    call << QVariant::fromValue(QDBusObjectPath(sinkPath));
    // The job lives on this thread: keep it turning while we wait.
    const QDBusMessage reply = connection.call(call, QDBus::BlockWithGui, 5000);
    // An error reply or the 5000 ms running out gives false, which the callers check with QVERIFY.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// A print raises Progress from 2 to 31999 bytes. The rows stand on both sides of each limit: 1 and
// 32000 are dropped without an event, yet print still returns 0.
void tst_ZipCallbacks::printCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("raised");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2") << 2 << true;
    QTest::newRow("31999") << 31999 << true;
    QTest::newRow("32000") << 32000 << false;
    QTest::newRow("40000") << 40000 << false;
}

void tst_ZipCallbacks::printCounts()
{
    QFETCH(int, count);
    QFETCH(bool, raised);
    // One byte more than the count holds the closing NUL, which the count leaves out. With a count
    // of 0 the text is that NUL alone.
    QByteArray text(count + 1, 'x');
    text[count] = '\0';
    // While the scope lives, the callbacks raise their events on this job. Without one they raise
    // nothing, as noJobNoEvent() checks.
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().print(text.constData(), uint32_t(count)), 0);
    // Progress is only posted by print, so the sink's list means nothing until the waiting events
    // have been handled.
    Drain();
    QCOMPARE(m_Sink->progress.size(), raised ? 1 : 0);
    if (raised)
        QCOMPARE(m_Sink->progress.first(), QString(count, u'x'));
}

void tst_ZipCallbacks::printMessageOnTheWire()
{
    // The message ends with one NUL, which a D-Bus text cannot carry: it goes
    // without (the client library puts it back, see tst_tarnel).
    mZip::JobScope scope(m_Job);
    const char text[] = "  adding: été.txt";
    // The count is in bytes, not letters: these 17 characters take 19 bytes, as each "é" is two
    // bytes in UTF-8.
    mZip::Callbacks().print(text, uint32_t(std::strlen(text)));
    Drain();
    QCOMPARE(m_Sink->progress, QStringList{QStringLiteral("  adding: été.txt")});
    // Only the count's bytes: what follows them is not read.
    mZip::Callbacks().print("abcdef", 3);
    Drain();
    // The first message is still in the list, hence last().
    QCOMPARE(m_Sink->progress.last(), QStringLiteral("abc"));
}

void tst_ZipCallbacks::printKeepsSlashes()
{
    // The native separator is "/" here: the message keeps them, the first one included.
    mZip::JobScope scope(m_Job);
    const char text[] = "/a/b/c";
    mZip::Callbacks().print(text, 6);
    Drain();
    QCOMPARE(m_Sink->progress, QStringList{QStringLiteral("/a/b/c")});
}

// The text ends at the first NUL, after number + 1 bytes or after 4097 bytes, whichever comes
// first. A number of 2 therefore gives the three letters "dir".
void tst_ZipCallbacks::serviceText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("number");
    QTest::addColumn<QString>("message");
    QTest::newRow("up to the NUL") << QByteArray("dir/name.txt") << 1000u << QStringLiteral("dir/name.txt");
    QTest::newRow("number + 1 bytes") << QByteArray("dir/name.txt") << 2u << QStringLiteral("dir");
    QTest::newRow("number 0 gives one byte") << QByteArray("dir/name.txt") << 0u << QStringLiteral("d");
    // Adding 1 to this number in 32 bits would wrap to 0 and lose the text; the whole "abc" is
    // expected.
    QTest::newRow("largest number") << QByteArray("abc") << 0xFFFFFFFFu << QStringLiteral("abc");
    QTest::newRow("4097 bytes at most") << QByteArray(5000, 'n') << 0xFFFFFFFFu << QString(4097, u'n');
    QTest::newRow("UTF-8") << QByteArray("Ça été") << 100u << QStringLiteral("Ça été");
}

void tst_ZipCallbacks::serviceText()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, number);
    QFETCH(QString, message);
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().service(text.constData(), number), 0);
    Drain();
    QCOMPARE(m_Sink->cancels, QStringList{message});
}

void tst_ZipCallbacks::serviceAnswer()
{
    // With one sink the library is not held up by the question: the answer
    // stops it at the first service call after it has come back, with no
    // further event, and the check before the archive is placed waits for it.
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    // FinalCheck() returns the check and the second pair of parentheses calls it. It waits for the
    // answer to "a", which is no cancel, so it gives 0.
    QCOMPARE(mZip::FinalCheck()(), 0);
    QCOMPARE(m_Sink->cancels, QStringList{"a"});
    m_Sink->answerCancel = true;
    // This returns 0 although the sink will cancel: its handler has not run yet. The check on the
    // next line waits for that answer and returns 1.
    QCOMPARE(mZip::Callbacks().service("b", 1), 0);
    QCOMPARE(mZip::FinalCheck()(), 1);
    QCOMPARE(mZip::Callbacks().service("c", 1), 1);
    QCOMPARE(m_Sink->cancels, (QStringList{"a", "b"}));
}

void tst_ZipCallbacks::serviceAnswerComesBackWhileTheJobGoesOn()
{
    // The handler runs while the job is busy elsewhere (here: between two
    // service calls): the next service call reads its answer.
    mZip::JobScope scope(m_Job);
    m_Sink->answerCancel = true;
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    // The macro turns the event loop while it waits, which lets the handler run on this thread.
    QTRY_COMPARE(m_Sink->cancels.size(), 1);
    // The call is repeated until it returns 1, so "b" may be asked more than once before the
    // answer is read. That is why the end of the test looks for "c" and does not count the events.
    QTRY_COMPARE(mZip::Callbacks().service("b", 1), 1);
    // Every call after the answer was taken stops at once, asking nothing.
    QCOMPARE(mZip::Callbacks().service("c", 1), 1);
    QVERIFY(!m_Sink->cancels.contains(QStringLiteral("c")));
}

void tst_ZipCallbacks::serviceAnswerForgottenByTheNextJob()
{
    {
        mZip::JobScope scope(m_Job);
        m_Sink->answerCancel = true;
        mZip::Callbacks().service("a", 1);
        // Waiting here makes sure the cancel has come back while the first scope still lives, so
        // there is an answer for the next job to forget.
        QCOMPARE(mZip::FinalCheck()(), 1);
    }
    m_Sink->answerCancel = false;
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().service("b", 1), 0);
    QCOMPARE(mZip::FinalCheck()(), 0);
}

// Only spaces at the two ends are removed: inner spaces and tabs stay. The result is written in
// UTF-8, where "é" becomes the two bytes C3 A9.
void tst_ZipCallbacks::passwordTrimmed_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << QStringLiteral("secret") << QByteArray("secret");
    QTest::newRow("spaces around") << QStringLiteral("  se cret   ") << QByteArray("se cret");
    QTest::newRow("tab kept") << QStringLiteral("\tsecret ") << QByteArray("\tsecret");
    QTest::newRow("Windows-1252 letters") << QStringLiteral(" mot-passé ") << QByteArray("mot-pass\xc3\xa9");
}

void tst_ZipCallbacks::passwordTrimmed()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, written);
    m_Sink->answerPassword = answer;
    mZip::JobScope scope(m_Job);
    char buffer[300];
    // The filler makes each byte that the callback writes visible. The buffer is longer than the
    // 81 bytes announced, so a write past them would show at index 81.
    std::memset(buffer, 'Z', sizeof buffer);
    QCOMPARE(mZip::Callbacks().password(buffer, 81, "Enter password: ", "a.txt"), 0);
    QCOMPARE(QByteArray(buffer), written);
    // The first size bytes are cleared, nothing after them touched.
    for (int i = int(written.size()); i < 81; ++i)
        QCOMPARE(buffer[i], '\0');
    QCOMPARE(buffer[81], 'Z');
    // The sink is offered an empty password, not the prompt or the file name given to the
    // callback.
    QCOMPARE(m_Sink->passwordsIn, QStringList{QString()});
}

// An answer that is empty after trimming counts as a refusal, just like a cancel that comes with a
// usable password.
void tst_ZipCallbacks::passwordRefusedAsksNoMore_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("empty") << QString(u""_qs) << false;
    QTest::newRow("spaces only") << QStringLiteral("    ") << false;
    QTest::newRow("cancelled") << QStringLiteral("secret") << true;
}

void tst_ZipCallbacks::passwordRefusedAsksNoMore()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    // A null text would make the sink return the password it was given, so it is replaced by an
    // empty one.
    m_Sink->answerPassword = answer.isNull() ? QString(u""_qs) : answer;
    m_Sink->answerPasswordCancel = cancel;
    char buffer[256] = {};
    {
        mZip::JobScope scope(m_Job);
        QCOMPARE(mZip::Callbacks().password(buffer, 256, "", "a"), 1);
        QCOMPARE(mZip::Callbacks().password(buffer, 256, "", "b"), 1);
        QCOMPARE(mZip::Callbacks().password(buffer, 256, "", "c"), 1);
        // Three files were refused with a single question: the refusal holds until the scope ends.
        QCOMPARE(m_Sink->passwordRequests, 1);
    }
    // The next job asks again.
    m_Sink->answerPassword = QStringLiteral("ok");
    m_Sink->answerPasswordCancel = false;
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().password(buffer, 256, "", "a"), 0);
    // The count runs over both jobs: one request from the first and one from the second.
    QCOMPARE(m_Sink->passwordRequests, 2);
    QCOMPARE(QByteArray(buffer), QByteArray("ok"));
}

// At most size - 1 bytes are written, and never more than 255. With a size of 5, "abcdefgh" is cut
// to "abcd" and the fifth byte holds the NUL.
void tst_ZipCallbacks::passwordFitsBuffer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("size - 1") << QStringLiteral("abcdefgh") << 5 << QByteArray("abcd");
    QTest::newRow("255 at most") << QString(300, u'p') << 1000 << QByteArray(255, 'p');
    // The 200 letters take 400 bytes. Of the 255 allowed, 127 whole letters fill 254, and the odd
    // byte stays unused rather than holding half a letter.
    QTest::newRow("no cut letter") << QString(200, u'é') << 1000 << QString(127, u'é').toUtf8();
    // One byte is left for text and "é" needs two, so nothing is written; the callback still
    // returns 0, because the answer itself was not empty.
    QTest::newRow("size 2") << QStringLiteral("é") << 2 << QByteArray();
}

void tst_ZipCallbacks::passwordFitsBuffer()
{
    QFETCH(QString, answer);
    QFETCH(int, size);
    QFETCH(QByteArray, written);
    m_Sink->answerPassword = answer;
    // Sixteen bytes beyond the announced size keep the filler and would reveal an overrun.
    std::vector<char> buffer(size_t(size) + 16, 'Z');
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().password(buffer.data(), size, "", "a"), 0);
    QCOMPARE(QByteArray(buffer.data()), written);
    // Clearing stops at 256 bytes even in a larger buffer. With a size of 1000, bytes 0 to 255 are
    // text or NUL, and bytes 256 to 1015 must still be 'Z'.
    const int cleared = std::min(size, 256);
    for (int i = int(written.size()); i < cleared; ++i)
        QCOMPARE(buffer[size_t(i)], '\0');
    for (size_t i = size_t(std::max(cleared, int(written.size()) + 1)); i < buffer.size(); ++i)
        QCOMPARE(buffer[i], 'Z');
}

// Clear is looked at first, then cancel, then whether any text is left after trimming. Only an
// answer that passes all three replaces the comment, cut to 4096 bytes.
void tst_ZipCallbacks::comment_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QByteArray>("buffer");
    QTest::newRow("comment trimmed") << QStringLiteral("  Sauvegarde du lundi ") << false << false
                                     << QByteArray("Sauvegarde du lundi");
    QTest::newRow("clear") << QStringLiteral("ignored") << false << true << QByteArray();
    QTest::newRow("clear wins over cancel") << QString() << true << true << QByteArray();
    QTest::newRow("cancel keeps the buffer") << QStringLiteral("new") << true << false << QByteArray("old comment");
    QTest::newRow("blank keeps the buffer") << QStringLiteral("   ") << false << false << QByteArray("old comment");
    QTest::newRow("4096 at most") << QString(5000, u'c') << false << false << QByteArray(4096, 'c');
}

void tst_ZipCallbacks::comment()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    QFETCH(bool, clear);
    QFETCH(QByteArray, buffer);
    m_Sink->answerComment = answer;
    m_Sink->answerCommentCancel = cancel;
    m_Sink->answerClear = clear;
    std::vector<char> comment(BRMZ_COMMENT_BUFFER, 'Z');
    // Stands for the comment the archive already has, which the callback may keep, replace or
    // empty.
    std::strcpy(comment.data(), "old comment");
    mZip::JobScope scope(m_Job);
    // The return value is 1 in every row, so what the user chose can be told only from the buffer.
    QCOMPARE(mZip::Callbacks().comment(comment.data()), 1);
    QCOMPARE(m_Sink->commentRequests, 1);
    QCOMPARE(QByteArray(comment.data()), buffer);
    // When the comment is replaced or emptied, the rest of the buffer must be zero to its very
    // end. A kept comment leaves the filler behind it, so that case is skipped.
    if (buffer != "old comment") {
        for (size_t i = size_t(buffer.size()); i < comment.size(); ++i)
            QCOMPARE(comment[i], '\0');
    }
}

void tst_ZipCallbacks::noSinkLeavesDefaults()
{
    cAsyncZip lonely(m_Server, QStringLiteral("/lonely"));
    mZip::JobScope scope(&lonely);
    char buffer[64] = "keep";
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    // With nobody to ask, a password counts as refused (1), while service lets the work go on (0)
    // and the comment stays as it was.
    QCOMPARE(mZip::Callbacks().password(buffer, 64, "", "a"), 1);
    QCOMPARE(mZip::Callbacks().comment(buffer), 1);
    QCOMPARE(QByteArray(buffer), QByteArray("keep"));
    QCOMPARE(mZip::Callbacks().print("xx", 2), 0);
    int result = 0;
    // Nothing is compared afterwards: the point is that raising Complete returns when there is no
    // sink to wait for.
    lonely.RaiseComplete(result);
}

void tst_ZipCallbacks::sinksChainByReferenceArguments()
{
    // A second client's sink gets the by-reference arguments as the first left them.
    QDBusConnection other = m_Bus.connect();
    Sink second;
    QVERIFY(Advise(other, &second, QStringLiteral("/second")));
    m_Sink->answerPassword = QStringLiteral("first");
    second.answerPassword = QStringLiteral(" second ");
    char buffer[64] = {};
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().password(buffer, 64, "", "a"), 0);
    // The sinks are asked in the order they were advised, so the second is offered "first". Its
    // own answer is the one used, and the spaces are trimmed only once the chain has ended.
    QCOMPARE(second.passwordsIn, QStringList{"first"});
    QCOMPARE(QByteArray(buffer), QByteArray("second"));
    mZip::Callbacks().print("hello", 5);
    Drain();
    QCOMPARE(m_Sink->progress.size(), 1);
    QCOMPARE(second.progress.size(), 1);
    // The second sink is a local object, so its connection is closed before it goes out of scope.
    m_Bus.disconnect(other);
}

void tst_ZipCallbacks::severalSinksAnswerInTurn()
{
    // With two sinks each Cancel is waited for: the second gets the first's
    // answer, and the library stops at once.
    QDBusConnection other = m_Bus.connect();
    Sink second;
    QVERIFY(Advise(other, &second, QStringLiteral("/second")));
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    m_Sink->answerCancel = true;
    QCOMPARE(mZip::Callbacks().service("b", 1), 1);
    // The first flag belongs to "a", where nobody had cancelled; the second belongs to "b", where
    // the first sink had just answered true.
    QCOMPARE(second.cancelsIn, (QList<bool>{false, true}));
    QCOMPARE(m_Sink->cancels, (QStringList{"a", "b"}));
    m_Bus.disconnect(other);
}

void tst_ZipCallbacks::wrongAnswerTypesIgnored()
{
    QDBusConnection other = m_Bus.connect();
    WrongSink wrong;
    // Advised after m_Sink, so it is asked last. Its mistyped replies must leave the values m_Sink
    // gave: no cancel, and "good" as the password.
    QVERIFY(Advise(other, &wrong, QStringLiteral("/wrong")));
    m_Sink->answerPassword = QStringLiteral("good");
    char buffer[64] = {};
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    QCOMPARE(mZip::Callbacks().password(buffer, 64, "", "a"), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("good"));
    m_Bus.disconnect(other);
}

void tst_ZipCallbacks::goneSinkLeavesArguments()
{
    QDBusConnection other = m_Bus.connect();
    Sink leaving;
    QVERIFY(Advise(other, &leaving, QStringLiteral("/leaving")));
    // The client drops off the bus without withdrawing its sink, and before any event is raised.
    m_Bus.disconnect(other);
    m_Sink->answerCancel = false;
    mZip::JobScope scope(m_Job);
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    // No Drain() comes before this check: the remaining sink is expected to have handled "a" by
    // the time service returns.
    QCOMPARE(m_Sink->cancels, QStringList{"a"});
    QVERIFY(leaving.cancels.isEmpty());
}

void tst_ZipCallbacks::progressDoesNotHoldTheJobUp()
{
    // The calls are made, their handlers run later, when the job waits (here
    // before the archive would be placed), in the order of the callbacks.
    mZip::JobScope scope(m_Job);
    mZip::Callbacks().print("one", 3);
    QCOMPARE(mZip::Callbacks().service("file", 10), 0);
    mZip::Callbacks().print("two", 3);
    // Nothing has turned the event loop since the first print, so both lists must still be empty.
    // A sink already called here would mean that a callback had waited.
    QVERIFY(m_Sink->progress.isEmpty());
    QVERIFY(m_Sink->cancels.isEmpty());
    QCOMPARE(mZip::FinalCheck()(), 0);
    // "two" was posted after the question about "file", yet it too is handled by the time the
    // check returns.
    QCOMPARE(m_Sink->progress, (QStringList{"one", "two"}));
    QCOMPARE(m_Sink->cancels, QStringList{"file"});
}

void tst_ZipCallbacks::completeComesAfterEveryProgress()
{
    // More messages than are kept waiting: the job waits for the oldest ones.
    mZip::JobScope scope(m_Job);
    // Three times the limit, so the queue fills up and the job has to wait for old events while
    // the loop is still running.
    const int count = int(3 * JobObject::MaxPostedEvents);
    QStringList sent;
    for (int i = 0; i < count; ++i) {
        // The number makes each text unique, so a lost, doubled or swapped event shows in the
        // final comparison. Every third text goes through service and the others through print, to
        // check that both kinds keep one common order.
        const QByteArray text = QByteArray::number(i) + " message";
        if (i % 3 == 0)
            mZip::Callbacks().service(text.constData(), uint32_t(text.size()));
        else
            mZip::Callbacks().print(text.constData(), uint32_t(text.size()));
        sent << QString::fromLatin1(text);
    }
    // At most MaxPostedEvents may still be waiting, so at least two thirds of the texts have
    // reached the sink before Complete is raised.
    QVERIFY2(m_Sink->order.size() >= count - JobObject::MaxPostedEvents, qPrintable(QString::number(m_Sink->order.size()) + " progress " + QString::number(m_Sink->progress.size()) + " cancels " + QString::number(m_Sink->cancels.size())));
    int result = 12;
    // Raised directly instead of through Drain(), which would wipe the recorded 12 that is
    // compared below.
    m_Job->RaiseComplete(result);
    QCOMPARE(m_Sink->order, sent);
    QCOMPARE(m_Sink->completes, QList<int>{12});
}

void tst_ZipCallbacks::noJobNoEvent()
{
    char buffer[16] = "keep";
    QCOMPARE(mZip::Callbacks().print("hello", 5), 0);
    QCOMPARE(mZip::Callbacks().service("a", 1), 0);
    // Complete goes to m_Job itself and needs no scope. Turning the loop here gives a wrongly
    // posted event the chance to arrive before the lists are checked.
    Drain();
    QCOMPARE(mZip::Callbacks().password(buffer, 16, "", "a"), 1);
    QCOMPARE(mZip::Callbacks().comment(buffer), 1);
    QCOMPARE(QByteArray(buffer), QByteArray("keep"));
    QVERIFY(m_Sink->progress.isEmpty() && m_Sink->cancels.isEmpty());
    QCOMPARE(m_Sink->passwordRequests + m_Sink->commentRequests, 0);
}

// The QCoreApplication made here supplies the event loop through which the D-Bus calls reach the
// job and its sinks; no display is needed.
QTEST_GUILESS_MAIN(tst_ZipCallbacks)
#include "tst_zipcallbacks.moc"
