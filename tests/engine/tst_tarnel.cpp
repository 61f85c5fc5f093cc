// Tarnel as its clients see it: the real server, activated on a private bus,
// reached through the client library, raw D-Bus calls, gdbus and a script.

#include <engine.h>
#include <privatebus.h>
#include <tarnelcontract.h>
#include <tarnelevents.h>
#include <temptree.h>
#include <zipjob.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusObjectPath>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using tarnel::ZipJob;

namespace {

// Upper bounds in milliseconds for the polling waits, not delays: a QTRY check or waitTarnelGone
// stops as soon as its condition holds. JobWait covers a whole archive job, ServerEndWait the time
// a server with nothing left to serve takes to leave the bus. Too small a value makes slow
// machines fail, while a larger one costs time only when a test fails.
constexpr int JobWait = 20000;
constexpr int ServerEndWait = 15000;

const QString ZipIface = QLatin1String(tarnel::ZipInterface);

// Sends one raw method call and blocks for up to 10 seconds. A refusal or a timeout comes back as
// an ErrorMessage reply, so callers must look at type() or errorName() before they trust the
// arguments. No event loop runs here during the wait, so this does not suit a call whose answer
// needs a sink in this thread; CallServing is for those.
QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& iface,
                  const QString& member, const QVariantList& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, member);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, 10000);
}

// Reads a property past the client library, straight from the bus. The call goes to the owner the
// job was created with, not to the name org.brumo.Tarnel, so it asks the very server that holds
// the object. The reply's first argument is a QDBusVariant that callers unwrap.
QDBusMessage GetProperty(const ZipJob& job, const QString& name)
{
    return Call(job.Bus(), job.Owner(), job.Path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"), {ZipIface, name});
}

// Every event of a job, in order, as "Event argument" texts.
class EventLog
{
public:
    // The tag is stored with its trailing space, so that "A" gives lines such as "A Complete 0"
    // and an empty tag adds nothing. The lambdas hold this and have no receiver object that would
    // end the connections, so the log must stay where it is for as long as the job can still emit.
    EventLog(ZipJob* job, const QString& tag = QString()) : m_Tag(tag.isEmpty() ? QString() : tag + u' ')
    {
        QObject::connect(job, &ZipJob::Progress, [this](const QString& sMsg) {
            m_Lines << m_Tag + QLatin1String("Progress ") + sMsg;
        });
        // The log records the question and leaves the answer alone. A test that wants to cancel,
        // or to give a password, connects its own handler to the same signal and sets the
        // reference argument there.
        QObject::connect(job, &ZipJob::Cancel, [this](const QString& sMsg, bool&) {
            m_Lines << m_Tag + QLatin1String("Cancel ") + sMsg;
        });
        QObject::connect(job, &ZipJob::PasswordRequest, [this](QString&, bool&) {
            m_Lines << m_Tag + QLatin1String("PasswordRequest");
        });
        QObject::connect(job, &ZipJob::Complete, [this](int& lResult) {
            m_Lines << m_Tag + QLatin1String("Complete ") + QString::number(lResult);
            ++m_Completes;
        });
    }
    void Share(QStringList* lines) { m_Shared = lines; }
    QStringList lines() const { return m_Lines; }
    int completes() const { return m_Completes; }
    // Gives the code of the latest Complete, searching from the end because a job may run more
    // than once. "Complete " has 9 characters: for the line "A Complete 9" the tag "A " takes 2,
    // so mid(11) leaves "9". With no Complete logged yet it returns -1.
    int result() const
    {
        for (qsizetype i = m_Lines.size() - 1; i >= 0; --i) {
            const QString& line = m_Lines.at(i);
            if (line.startsWith(m_Tag + QLatin1String("Complete ")))
                return line.mid(m_Tag.size() + 9).toInt();
        }
        return -1;
    }

private:
    QString m_Tag;
    QStringList m_Lines;
    QStringList* m_Shared = nullptr;
    int m_Completes = 0;
};

// One shared log for several jobs.
void LogInto(ZipJob* job, const QString& tag, QStringList* log)
{
    QObject::connect(job, &ZipJob::Progress, [=](const QString&) { log->append(tag + QLatin1String(" Progress")); });
    QObject::connect(job, &ZipJob::Cancel, [=](const QString&, bool&) { log->append(tag + QLatin1String(" Cancel")); });
    QObject::connect(job, &ZipJob::Complete, [=](int& lResult) {
        log->append(tag + QLatin1String(" Complete ") + QString::number(lResult));
    });
}

// Lists an archive's entries, one name per line from unzip -Z1, sorted so that the result does not
// depend on the order of storing. If unzip fails, the list holds one text with its output, so that
// a contains() check fails and a joined message shows why.
QStringList ArchiveNames(const QString& archive)
{
    QByteArray out;
    if (brmtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, &out) != 0)
        return {QStringLiteral("<unzip failed: %1>").arg(QString::fromUtf8(out))};
    QStringList names = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

QString Python()
{
    // The system's python, which has the D-Bus and GLib bindings.
    return QStringLiteral("/usr/bin/python3");
}

QString ScriptClient()
{
    return brmtest::sourceDir() + QLatin1String("/tests/engine/scripts/tarnel_zip_client.py");
}

// The current environment with the session bus replaced. Programs that look for "the session bus",
// such as gdbus --session, the python script or tarnelzip, then land on the private bus whose
// address is given.
QProcessEnvironment BusEnvironment(const QString& address)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return env;
}

// A folder holding copies of the tarnel executable (and, when with is set,
// the zip library beside it), as an installed program folder.
bool MakeProgramFolder(const QString& folder, bool withLibrary, const QStringList& extraPrograms = {},
                       const QString& library = brmtest::binDir() + QLatin1String("/libbrmz320.so"))
{
    // The program is copied and not linked, so that its real path, as /proc shows it, lies in this
    // folder. clientStartsEngine and registration compare that path to learn which copy was
    // started.
    QStringList programs{brmtest::binDir() + QLatin1String("/tarnel")};
    programs += extraPrograms;
    for (const QString& program : programs) {
        const QString copy = folder + u'/' + QFileInfo(program).fileName();
        // QFile::copy does not overwrite, so the folder must not hold a program of the same name
        // yet; otherwise the whole call returns false.
        if (!QFile::copy(program, copy))
            return false;
        QFile::setPermissions(copy, QFile::permissions(program));
    }
    if (withLibrary) {
        // The link has the same name whichever library is given. That lets blockLibraryKeepsTo1023
        // put another build in its place without the server seeing a different file name.
        if (!QFile::link(QFileInfo(library).canonicalFilePath(), folder + QLatin1String("/libbrmz320.so")))
            return false;
    }
    return true;
}

// The messages of the bus a monitor saw ("type interface member"), from its
// start to stop().
class BusMonitor
{
public:
    explicit BusMonitor(const QString& address)
    {
        m_Process.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), address, QStringLiteral("--profile")});
    }
    /// True once the monitor watches (its first line is out).
    bool waitReady()
    {
        // Reads in slices of 100 ms until a full line is there or 10 seconds are over. Calls made
        // before the monitor watches would be missing from its list, and a check that no event
        // crossed the bus could then pass for the wrong reason, so the caller must wait for true
        // before it starts a job.
        QDeadlineTimer deadline(10000);
        while (!m_Output.contains('\n') && !deadline.hasExpired()) {
            m_Process.waitForReadyRead(100);
            m_Output += m_Process.readAllStandardOutput();
        }
        return m_Output.contains('\n');
    }
    QStringList stop()
    {
        // What was sent before now has reached the monitor: a round trip to the bus after it.
        QTest::qWait(200);
        m_Output += m_Process.readAllStandardOutput();
        // The output is read once before the monitor is ended and once after, so that lines still
        // in the pipe when it ends are counted too.
        m_Process.terminate();
        m_Process.waitForFinished(5000);
        m_Output += m_Process.readAllStandardOutput();
        QStringList messages;
        for (const QByteArray& line : m_Output.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // A line of dbus-monitor's profile output has tab-separated fields, with the message
            // type at 0, the interface at 6 and the member at 7. Lines with fewer than 8 fields,
            // and the heading that begins with "#", are skipped.
            if (fields.size() >= 8 && !line.startsWith('#'))
                messages << QString::fromUtf8(fields.at(0) + ' ' + fields.at(6) + ' ' + fields.at(7));
        }
        return messages;
    }

private:
    QProcess m_Process;
    QByteArray m_Output;
};

// A tree for a job of events of every kind the run window sees: 40 small
// files, and one of 1.5 MiB, which the job announces at once.
bool MakeEventTree(brmtest::TempTree& tree)
{
    // The files go in turn into d0 to d3, ten in each. File 0 has 100 bytes of "a", file 39 has
    // 100 + 39 * 37 = 1543 bytes of "n", since 39 % 26 is 13. Together with big.bin and the four
    // folders this makes the 45 entries channelCarriesTheEvents counts.
    for (int i = 0; i < 40; ++i) {
        if (!tree.file(QStringLiteral("data/d%1/f%2.txt").arg(i % 4).arg(i), QByteArray(100 + i * 37, char('a' + i % 26))))
            return false;
    }
    QByteArray big;
    // The product wraps in unsigned 32-bit arithmetic, so the content is the same on every run: "0
    // 2654435761 1013904226 " and so on. The size is tested before each number, so the file ends
    // at 1536 * 1024 bytes or a few bytes past it.
    for (int i = 0; big.size() < 1536 * 1024; ++i)
        big += QByteArray::number(i * 2654435761u) + ' ';
    return tree.file(QStringLiteral("data/big.bin"), big);
}

// The published event methods of an XML interface file: "name in out", the
// out arguments each followed by the index of the in argument of its name.
QStringList PublishedEvents(const QString& file)
{
    // Reads the XML without the help of the generated tables, so that the two can be compared. A
    // method with the in arguments s sPassword and b bCancel, and out arguments of the same names,
    // would give "PasswordRequest sb s0b1".
    QFile xml(file);
    if (!xml.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot read %1>").arg(file)};
    QXmlStreamReader reader(&xml);
    QStringList events;
    QString name, in, out;
    QStringList inNames;
    while (!reader.atEnd()) {
        reader.readNext();
        // Each method starts with empty lists, and its line is added at its end tag, when all its
        // arguments have been read. Without the clearing, the arguments of one method would run on
        // into the next.
        if (reader.isStartElement() && reader.name() == u"method") {
            name = reader.attributes().value(QLatin1String("name")).toString();
            in.clear();
            out.clear();
            inNames.clear();
        } else if (reader.isStartElement() && reader.name() == u"arg") {
            const auto a = reader.attributes();
            if (a.value(QLatin1String("direction")) == u"in") {
                in += a.value(QLatin1String("type"));
                inNames << a.value(QLatin1String("name")).toString();
            } else {
                // The index is looked up among the in arguments read so far, so an out argument
                // must come after the in argument it answers. A name with no match gives -1, as in
                // "s-1", which shows up in the comparison.
                out += a.value(QLatin1String("type")).toString()
                    + QString::number(inNames.indexOf(a.value(QLatin1String("name")).toString()));
            }
        } else if (reader.isEndElement() && reader.name() == u"method") {
            events << name + u' ' + in + u' ' + out;
        }
    }
    return events;
}

// Writes the compiled table in the same text form as PublishedEvents, with byRef giving the index
// of the in argument that each out argument answers. Both functions must change together, for
// eventTablesAreThePublishedOnes compares their lines one by one.
QStringList TableEvents(const tarnel::EventInterface& events)
{
    QStringList lines;
    for (std::size_t i = 0; i < events.count; ++i) {
        const tarnel::EventMember& event = events.members[i];
        QString out;
        for (int k = 0; k < event.OutCount(); ++k)
            out += QChar(event.out[k]) + QString::number(event.byRef[k]);
        lines << QLatin1String(event.name) + u' ' + QLatin1String(event.in) + u' ' + out;
    }
    return lines;
}

} // namespace

// The tests share one private bus, and so the server running on it. Several of them wait for that
// server to end, which it does only once no client holds a reference. A test must therefore leave
// nothing behind: jobs are local and release themselves when destroyed, and extra connections are
// closed at the end.
class tst_Tarnel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // The published interface
    void gdbusCreateObject_data();
    void gdbusCreateObject();
    void introspection();
    void creationValuesOverTheBus_data();
    void creationValuesOverTheBus();
    void propertyRoundTrip_data();
    void propertyRoundTrip();
    void typedProperties();
    void inputRefused_data();
    void inputRefused();
    void fileSpecs();
    void sinkRefusesOtherPeers();

    // The deferred start
    void zipReturnsBeforeFirstEvent();
    void alreadyRunningFromComplete();
    void twoClientsShareOneServerJobsInOrder();
    void zipsDuringAnEventOnlyQueue();
    void droppedReferenceDoesNotStopJob();

    // Jobs that cannot reach the library call
    void endingCodes_data();
    void endingCodes();
    void missingLibrary();
    void blockLibraryKeepsTo1023_data();
    void blockLibraryKeepsTo1023();

    // A real job
    void zipsTree();
    void progressEndsWithOneNul();
    void cancelGives9_data();
    void cancelGives9();
    void passwordTrimmed();
    void spacesOnlyPasswordAsksNoMore();
    void scriptClientRunsJob();

    // Lifetime
    void releaseInsideComplete();
    void deleteInsideComplete();
    void referencesPerClient();
    void clientLeavingDropsReferences();
    void crashedClient();
    void freshServerWaitsThenEnds();
    void engineLost();
    void engineLostDuringJob();
    void registration();
    void clientStartsEngine_data();
    void clientStartsEngine();

    // The event channel, beside the published contract
    void eventTablesAreThePublishedOnes();
    void channelCarriesTheEvents();
    void channelOnlyForTheJobsClient_data();
    void channelOnlyForTheJobsClient();
    void eventsOnABusOverTcp();
    void clientDiesOnTheChannel();

private:
    std::unique_ptr<ZipJob> NewJob(QDBusConnection bus = QDBusConnection(QStringLiteral("none")));
    // A small tree to archive: a.txt, sub/b.txt, sub/deep/c.txt.
    bool MakeTree(brmtest::TempTree& tree);
    /// Points job at out.zip with everything under data, folder names kept.
    static void ZipWholeTree(ZipJob* job, brmtest::TempTree& tree, bool encrypt = false);
    int StartPasses();

    brmtest::PrivateBus m_Bus;
    // No connection of this name was opened, so this one is not connected until initTestCase
    // assigns the real one. NewJob uses the same device for its default argument.
    QDBusConnection m_Client{QStringLiteral("none")};
};

// Qt Test runs this once before the other slots, and a failure here keeps them from running. It
// prepares what they share: the bus, one client connection, and the static settings that tell the
// client library which bus to use and in which folder the server lies.
void tst_Tarnel::initTestCase()
{
    // The rule turns on the debug messages of the tarnel logging category. Some tests read the
    // server's log through m_Bus.output(), for instance to count start passes or to see which
    // process took an event channel, so it must be on before a server is activated.
    QVERIFY(m_Bus.start(QString(), {QStringLiteral("QT_LOGGING_RULES=tarnel.debug=true")}));
    m_Client = m_Bus.connect();
    QVERIFY(m_Client.isConnected());
    tarnel::Engine::SetBusAddress(m_Bus.address());
    tarnel::Engine::SetServerFolder(brmtest::binDir());
}

// Runs after each test and each data row. The server's output is kept out of the report unless the
// test failed, and then only its last 4000 characters are shown, since the output covers the whole
// run so far.
void tst_Tarnel::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "bus output:\n" << m_Bus.output().right(4000);
}

// Creates a job on the given connection, or on m_Client when that one is not connected, which is
// the case for the default argument. On failure it returns null and puts the error in the test's
// log, so callers check the pointer before use.
std::unique_ptr<ZipJob> tst_Tarnel::NewJob(QDBusConnection bus)
{
    brm::Error error;
    QString detail;
    auto job = ZipJob::Create(bus.isConnected() ? bus : m_Client, &error, &detail);
    if (!job)
        qWarning() << "cannot create a job:" << error.number << error.description << detail;
    return job;
}

// Besides the three files the archive gets an entry for sub and one for sub/deep, when folder
// names are kept and the whole tree is taken. The tests that count Cancel events rely on these
// five entries; adding a file here changes their numbers.
bool tst_Tarnel::MakeTree(brmtest::TempTree& tree)
{
    return tree.file(QStringLiteral("data/a.txt"), QByteArray(3000, 'a'))
        && tree.file(QStringLiteral("data/sub/b.txt"), "bbbb bbbb bbbb bbbb")
        && tree.file(QStringLiteral("data/sub/deep/c.txt"), QByteArray(10000, 'c'));
}

// The archive lies beside data and not in it, so that "*" cannot pick up the archive being
// written. The pattern is relative and counts from BasePath, which gives stored names such as
// "sub/b.txt" with no data/ before them. A caller that needs another archive name sets it again
// afterwards.
void tst_Tarnel::ZipWholeTree(ZipJob* job, brmtest::TempTree& tree, bool encrypt)
{
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    if (encrypt)
        job->SetEncrypt(true);
    job->SetBasePath(tree.path(QStringLiteral("data")));
    job->SetStoreFolderNames(true);
    job->SetRecurseSubDirs(true);
    job->AddFileSpec(QStringLiteral("*"));
}

// Counts over all the output of the bus so far, including passes of earlier tests. A test must
// therefore take the count before its job and compare the difference.
int tst_Tarnel::StartPasses()
{
    return int(m_Bus.output().count(QLatin1String("tarnel: start pass:")));
}

// ---- The published interface ----

void tst_Tarnel::gdbusCreateObject_data()
{
    QTest::addColumn<QString>("progId");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("zip job") << QStringLiteral("Tarnel.cAsyncZip") << 0
                             << QStringLiteral("^\\(objectpath '/org/brumo/Tarnel/cAsyncZip/[1-9][0-9]*',\\)$");
    QTest::newRow("unknown class") << QStringLiteral("Tarnel.cNothing") << 1
                                   << QStringLiteral("org\\.brumo\\.Tarnel\\.Error\\.ClassNotRegistered");
}

// Shows that a client without the library can create an object through the well-known name, which
// also activates a server if none is there. gdbus leaves the bus when it ends, and the reference
// it got goes with it.
void tst_Tarnel::gdbusCreateObject()
{
    QFETCH(QString, progId);
    QFETCH(int, exitCode);
    QFETCH(QString, pattern);
    QByteArray out;
    const int code = brmtest::runProgram(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.brumo.Tarnel"),
         QStringLiteral("--object-path"), QStringLiteral("/org/brumo/Tarnel"), QStringLiteral("--method"),
         QStringLiteral("org.brumo.Tarnel.ClassFactory.CreateObject"), progId},
        &out, BusEnvironment(m_Bus.address()));
    QCOMPARE(code, exitCode);
    // With MultilineOption the anchors ^ and $ match at line ends too, so that the expected text
    // may stand on any line of the output.
    QVERIFY2(QRegularExpression(pattern, QRegularExpression::MultilineOption).match(QString::fromUtf8(out)).hasMatch(),
             out.constData());
}

void tst_Tarnel::introspection()
{
    auto job = NewJob();
    QVERIFY(job);
    const QDBusMessage reply = Call(m_Client, job->Owner(), job->Path(),
                                    QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString xml = reply.arguments().value(0).toString();

    QHash<QString, QHash<QString, QString>> annotations;   // interface -> name -> value
    QHash<QString, QString> properties;                     // name -> "type access"
    QStringList methods;
    QXmlStreamReader reader(xml);
    QString iface;
    // Counts open elements: node is 1, interface 2, and an annotation directly under an interface
    // 3. Annotations of methods or properties lie deeper and are left out, as they would otherwise
    // overwrite the interface's own values in the table.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            const auto a = reader.attributes();
            if (reader.name() == u"interface") {
                iface = a.value(QLatin1String("name")).toString();
            } else if (reader.name() == u"annotation" && depth == 3) {
                annotations[iface][a.value(QLatin1String("name")).toString()] = a.value(QLatin1String("value")).toString();
            } else if (reader.name() == u"property" && iface == ZipIface) {
                properties[a.value(QLatin1String("name")).toString()] =
                    a.value(QLatin1String("type")).toString() + u' ' + a.value(QLatin1String("access")).toString();
            } else if (reader.name() == u"method" && iface == ZipIface) {
                methods << a.value(QLatin1String("name")).toString();
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // The reader's loop also ends on a syntax error. Without this check, broken XML would show up
    // below as missing names, with no word of the cause.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));

    for (const char* name : {tarnel::ZipInterface, tarnel::ObjectInterface, tarnel::ConnectionPointInterface}) {
        const QHash<QString, QString> notes = annotations.value(QLatin1String(name));
        QCOMPARE(notes.value(QStringLiteral("org.brumo.Tarnel.HelpString")), QStringLiteral("Tarnel Serveur"));
        QCOMPARE(notes.value(QStringLiteral("org.brumo.Tarnel.Version")), QStringLiteral("12.0"));
    }
    const QStringList booleans{"Encrypt", "IncludeSystemAndHiddenFiles", "StoreVolumeLabel", "StoreDirectories",
                               "StoreFolderNames", "RecurseSubDirs", "UpdateOnlyIfNewer", "FreshenFiles",
                               "MoveFiles", "AddComment", "ConvertCRLFToLF", "ConvertLFToCRLF", "AllowAppend",
                               "DeleteEntries"};
    // The 14 booleans and the five others checked below make 19. Comparing the size as well means
    // that a property added to the interface fails the test until it is listed here.
    QCOMPARE(properties.size(), booleans.size() + 5);
    for (const QString& name : booleans)
        QCOMPARE(properties.value(name), QStringLiteral("b readwrite"));
    QCOMPARE(properties.value(QStringLiteral("ZipFile")), QStringLiteral("s readwrite"));
    QCOMPARE(properties.value(QStringLiteral("BasePath")), QStringLiteral("s readwrite"));
    QCOMPARE(properties.value(QStringLiteral("MessageLevel")), QStringLiteral("i readwrite"));
    QCOMPARE(properties.value(QStringLiteral("CompressionLevel")), QStringLiteral("i readwrite"));
    QCOMPARE(properties.value(QStringLiteral("FileSpecCount")), QStringLiteral("i read"));
    methods.sort();
    // The design's methods, and AddFileSpecs, the one addition.
    QCOMPARE(methods, (QStringList{"AddFileSpec", "AddFileSpecs", "ClearFileSpecs", "FileSpec", "Zip"}));
}

void tst_Tarnel::creationValuesOverTheBus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("ZipFile") << QStringLiteral("ZipFile") << QVariant(QString());
    QTest::newRow("BasePath") << QStringLiteral("BasePath") << QVariant(QString());
    QTest::newRow("StoreDirectories") << QStringLiteral("StoreDirectories") << QVariant(true);
    QTest::newRow("StoreFolderNames") << QStringLiteral("StoreFolderNames") << QVariant(false);
    QTest::newRow("RecurseSubDirs") << QStringLiteral("RecurseSubDirs") << QVariant(false);
    QTest::newRow("Encrypt") << QStringLiteral("Encrypt") << QVariant(false);
    QTest::newRow("AllowAppend") << QStringLiteral("AllowAppend") << QVariant(false);
    QTest::newRow("MessageLevel") << QStringLiteral("MessageLevel") << QVariant(int(tarnel::ezpNoMessages));
    QTest::newRow("CompressionLevel") << QStringLiteral("CompressionLevel") << QVariant(int(tarnel::ezpDefault));
    QTest::newRow("FileSpecCount") << QStringLiteral("FileSpecCount") << QVariant(0);
}

// Each row gets a new job, because the test is about the values an object has before anyone writes
// to it.
void tst_Tarnel::creationValuesOverTheBus()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    auto job = NewJob();
    QVERIFY(job);
    const QDBusMessage reply = GetProperty(*job, name);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QVariant got = reply.arguments().value(0).value<QDBusVariant>().variant();
    // Same D-Bus type as designed (b, s, i), same value.
    QCOMPARE(got.metaType(), value.metaType());
    QCOMPARE(got, value);
}

// The rows with several values write them in order and read once at the end. They show that a
// number out of range is ignored without an error: MessageLevel 1 then 5 still reads 1, 5 alone
// leaves the creation value 2, and CompressionLevel 0 then 12 still reads 0.
void tst_Tarnel::propertyRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("written");
    QTest::addColumn<QVariant>("reads");
    QTest::newRow("ZipFile") << QStringLiteral("ZipFile") << QVariantList{QStringLiteral("/tmp/a b/é.zip")}
                             << QVariant(QStringLiteral("/tmp/a b/é.zip"));
    QTest::newRow("BasePath untrimmed") << QStringLiteral("BasePath") << QVariantList{QStringLiteral("  /x ")}
                                        << QVariant(QStringLiteral("  /x "));
    QTest::newRow("StoreDirectories false") << QStringLiteral("StoreDirectories") << QVariantList{false} << QVariant(false);
    QTest::newRow("StoreFolderNames true") << QStringLiteral("StoreFolderNames") << QVariantList{true} << QVariant(true);
    QTest::newRow("RecurseSubDirs true") << QStringLiteral("RecurseSubDirs") << QVariantList{true} << QVariant(true);
    QTest::newRow("MoveFiles true, false") << QStringLiteral("MoveFiles") << QVariantList{true, false} << QVariant(false);
    QTest::newRow("MessageLevel 0") << QStringLiteral("MessageLevel") << QVariantList{0} << QVariant(0);
    QTest::newRow("MessageLevel 1 then 5") << QStringLiteral("MessageLevel") << QVariantList{1, 5} << QVariant(1);
    QTest::newRow("MessageLevel 5") << QStringLiteral("MessageLevel") << QVariantList{5} << QVariant(2);
    QTest::newRow("CompressionLevel 9") << QStringLiteral("CompressionLevel") << QVariantList{9} << QVariant(9);
    QTest::newRow("CompressionLevel 0 then 12") << QStringLiteral("CompressionLevel") << QVariantList{0, 12} << QVariant(0);
}

void tst_Tarnel::propertyRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QVariantList, written);
    QFETCH(QVariant, reads);
    auto job = NewJob();
    QVERIFY(job);
    // Every Set must get a normal reply, even for a number that is then ignored. Values of a wrong
    // type are another matter: the server answers those with an error, as inputRefused checks.
    for (const QVariant& value : written) {
        const QDBusMessage set = Call(m_Client, job->Owner(), job->Path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Set"), {ZipIface, name, QVariant::fromValue(QDBusVariant(value))});
        QCOMPARE(set.type(), QDBusMessage::ReplyMessage);
    }
    QCOMPARE(GetProperty(*job, name).arguments().value(0).value<QDBusVariant>().variant(), reads);
}

// The same properties through the client's typed methods. The setters return a brm::Error that
// tests false on success, hence the negations. Reading comes after all the writes, so a setter
// that changed another property would be noticed.
void tst_Tarnel::typedProperties()
{
    auto job = NewJob();
    QVERIFY(job);
    QCOMPARE(job->StoreDirectories(), true);
    QCOMPARE(job->MessageLevel(), int(tarnel::ezpNoMessages));
    QVERIFY(!job->SetZipFile(QStringLiteral("/tmp/x.zip")));
    QVERIFY(!job->SetBasePath(QStringLiteral("/tmp")));
    QVERIFY(!job->SetEncrypt(true));
    QVERIFY(!job->SetStoreDirectories(false));
    QVERIFY(!job->SetCompressionLevel(tarnel::ezpMax));
    QVERIFY(!job->SetMessageLevel(tarnel::ezpPartialMessages));
    QCOMPARE(job->ZipFile(), QStringLiteral("/tmp/x.zip"));
    QCOMPARE(job->BasePath(), QStringLiteral("/tmp"));
    QCOMPARE(job->Encrypt(), true);
    QCOMPARE(job->StoreDirectories(), false);
    QCOMPARE(job->CompressionLevel(), int(tarnel::ezpMax));
    QCOMPARE(job->MessageLevel(), int(tarnel::ezpPartialMessages));
    QVERIFY(!job->LastError());
}

namespace {

// A sink exported by a client of its own, answering nothing in particular.
class SilentSink : public QObject
{
    Q_OBJECT
};

// Writes a property with the type exactly as the caller chose it, which the client's typed setters
// would not allow. The QDBusVariant wrapper is needed because Set takes a variant as its third
// argument.
QDBusMessage SetRaw(const QDBusConnection& bus, const ZipJob& job, const QString& name, const QVariant& value)
{
    return Call(bus, job.Owner(), job.Path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Set"), {ZipIface, name, QVariant::fromValue(QDBusVariant(value))});
}

// A call whose answer waits for this thread to answer the engine back.
QDBusMessage CallServing(const QDBusConnection& bus, const ZipJob& job, const QString& member, const QVariant& arg)
{
    QDBusMessage call = QDBusMessage::createMethodCall(job.Owner(), job.Path(),
                                                       QLatin1String(tarnel::ConnectionPointInterface), member);
    call << arg;
    // BlockWithGui keeps the event loop turning during the wait. The engine may call the sink
    // object, which lives in this thread, before it answers; with a plain Block that call would
    // find nobody to serve it until the wait had timed out.
    return bus.call(call, QDBus::BlockWithGui, 10000);
}

} // namespace

void tst_Tarnel::inputRefused_data()
{
    // The first column is a small command that inputRefused takes apart: a phrase names a branch,
    // and "Encrypt=s" means writing a value of type s to Encrypt. An empty error means that the
    // input must be accepted.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");   // the D-Bus error name, or the client's error number; "" accepted
    QTest::addColumn<QString>("message"); // how the error's text begins
    // This text sends the check at the end of inputRefused to the client library's own refusal. It
    // is a mark for that branch and not a D-Bus error name.
    const QString nul = QStringLiteral("5");
    const QString nulText = QStringLiteral("Le texte « ");
    const QString relative = QStringLiteral("org.brumo.Tarnel.Error.E32545");
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    // The client library sends no text that D-Bus would cut at a NUL.
    QTest::newRow("archive path holding a NUL") << "zipfile nul" << nul << nulText;
    QTest::newRow("base path holding a NUL") << "basepath nul" << nul << nulText;
    QTest::newRow("specification holding a NUL") << "spec nul" << nul << nulText;
    QTest::newRow("a NUL among several specifications") << "specs nul" << nul << nulText;
    // Tarnel takes no path from its own folder.
    QTest::newRow("relative archive, no BasePath")
        << "relative zipfile" << relative << "Tarnel.cAsyncZip: A relative path needs a BasePath: out.zip";
    QTest::newRow("relative specification, no BasePath")
        << "relative spec" << relative << "Tarnel.cAsyncZip: A relative path needs a BasePath: data/*";
    QTest::newRow("relative specification, blank BasePath")
        << "blank base" << relative << "Tarnel.cAsyncZip: A relative path needs a BasePath: data/*";
    QTest::newRow("relative paths with a BasePath") << "relative with base" << "" << "";
    // A property takes its own D-Bus type and no other.
    QTest::newRow("text for a boolean") << "Encrypt=s" << invalid << "Property org.brumo.Tarnel._cAsyncZip.Encrypt takes a value of type b, not s";
    QTest::newRow("number for a boolean") << "Encrypt=i" << invalid << "Property org.brumo.Tarnel._cAsyncZip.Encrypt";
    QTest::newRow("boolean for a number") << "CompressionLevel=b" << invalid << "Property org.brumo.Tarnel._cAsyncZip.CompressionLevel";
    QTest::newRow("unsigned for a number") << "CompressionLevel=u" << invalid << "Property org.brumo.Tarnel._cAsyncZip.CompressionLevel";
    QTest::newRow("number for a text") << "ZipFile=i" << invalid << "Property org.brumo.Tarnel._cAsyncZip.ZipFile";
    // A write to the read-only count is answered with an error of its own, which differs from that
    // for a wrong type although the value has the right one.
    QTest::newRow("read-only count") << "FileSpecCount=i" << "org.freedesktop.DBus.Error.PropertyReadOnly" << "Property";
    QTest::newRow("unknown property") << "Nothing=i" << "org.freedesktop.DBus.Error.UnknownProperty" << "Property";
    QTest::newRow("the right types") << "right types" << "" << "";
    // A sink must be there, and a cookie must be one's own.
    QTest::newRow("Advise of a path where nothing is")
        << "advise nothing" << "org.brumo.Tarnel.Error.E32546"
        << "Tarnel.cAsyncZip: No event sink at /personne on the caller's connection";
    QTest::newRow("Advise of an exported sink, Unadvise twice")
        << "advise twice" << "org.brumo.Tarnel.Error.E32547" << "Tarnel.cAsyncZip: Unknown cookie: ";
    QTest::newRow("Unadvise of an unknown cookie")
        << "unadvise unknown" << "org.brumo.Tarnel.Error.E32547" << "Tarnel.cAsyncZip: Unknown cookie: 4242.";
    QTest::newRow("Unadvise of another client's cookie")
        << "unadvise other" << "org.brumo.Tarnel.Error.E32547" << "Tarnel.cAsyncZip: Unknown cookie: ";
}

// What Tarnel and its client library refuse, with the error the caller gets,
// and what stays as it was.
void tst_Tarnel::inputRefused()
{
    QFETCH(QString, input);
    QFETCH(QString, error);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    QString errorName;   // a D-Bus error
    brm::Error refused;  // or the client library's
    const QChar zero(0);

    // The NUL is put in the middle or at the end of an otherwise good path. Reading the property
    // back as empty shows that the text was refused whole, and that no shortened path reached the
    // server.
    if (input == "zipfile nul" || input == "basepath nul") {
        const bool zip = input == "zipfile nul";
        refused = zip ? job->SetZipFile(tree.path("out") + zero + ".zip") : job->SetBasePath(tree.path("data") + zero);
        QCOMPARE(zip ? job->ZipFile() : job->BasePath(), QString()); // nothing sent, nothing cut
    } else if (input == "spec nul") {
        // AddFileSpec returns a number and not an error, so -1 only says that it failed; the
        // reason has to be taken from LastError at once, before another call replaces it.
        QCOMPARE(job->AddFileSpec(tree.path("data") + zero + "/sub/*"), -1);
        refused = job->LastError();
        QCOMPARE(job->FileSpecCount(), 0);
    } else if (input == "specs nul") {
        // The first name is good and the second holds a NUL. The count of 0 shows that the whole
        // list is checked before any of it is sent.
        QVERIFY(!job->AddFileSpecs({tree.path("data/a.txt"), tree.path("data") + zero + "/sub/*"}));
        refused = job->LastError();
        QCOMPARE(job->FileSpecCount(), 0); // none of them went
    } else if (input.startsWith("relative") || input == "blank base") {
        // One setup serves four inputs. "relative zipfile" makes only the archive path relative,
        // "relative spec" and "blank base" only the specification, and "relative with base" both.
        // Each refusal therefore has a single possible cause, and the message names the path
        // concerned.
        const bool withBase = input == "relative with base";
        const bool relativeZip = input == "relative zipfile" || withBase;
        job->SetZipFile(relativeZip ? QStringLiteral("out.zip") : tree.path("out.zip"));
        if (withBase)
            job->SetBasePath(tree.root());
        else if (input == "blank base")
            job->SetBasePath(QStringLiteral("  "));
        job->SetStoreFolderNames(true);
        job->AddFileSpec(input == "relative zipfile" ? tree.path("data/a.txt") : QStringLiteral("data/*"));
        int result = -1;
        // Starts at -1, a value that can't be taken for the success code 0. The handler must be
        // connected before Zip, since Complete comes later from the event loop.
        QObject::connect(job.get(), &ZipJob::Complete, [&](int& lResult) { result = lResult; });
        // The missing base is found in Zip and not when the path is set, because BasePath may be
        // set after the paths that need it. The error comes back from the call itself and no
        // Complete follows.
        refused = job->Zip();
        if (withBase) {
            QTRY_COMPARE_WITH_TIMEOUT(result, 0, JobWait);
            QVERIFY(ArchiveNames(tree.path("out.zip")).contains(QStringLiteral("data/a.txt")));
        } else {
            // Refused at once: the job never ran.
            QVERIFY(!job->IsRunning());
            QVERIFY(!QFileInfo::exists(tree.path("out.zip")));
        }
    } else if (input.contains(u'=')) {
        // "CompressionLevel=u" is split at the equals sign into the property's name and a letter
        // for the type. The letter b, and any letter not listed, gives a boolean.
        const QString name = input.section(u'=', 0, 0);
        const QChar type = input.section(u'=', 1)[0];
        const QVariant value = type == u's' ? QVariant(QStringLiteral("yes"))
                               : type == u'i' ? QVariant(int(1))
                               : type == u'u' ? QVariant(uint(9))
                                              : QVariant(true);
        const QDBusMessage reply = SetRaw(m_Client, *job, name, value);
        errorName = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
        // Only the text is copied, and the number stays unset: what makes this a D-Bus error for
        // the checks at the end is errorName, which is filled in for an error reply.
        refused.description = reply.errorMessage();
        // Nothing changed.
        QCOMPARE(job->Encrypt(), false);
        QCOMPARE(job->CompressionLevel(), int(tarnel::ezpDefault));
        QCOMPARE(job->ZipFile(), QString());
    } else if (input == "right types") {
        for (const auto& [name, value] : {std::pair<QString, QVariant>{"Encrypt", true},
                                          {"CompressionLevel", int(tarnel::ezpMax)},
                                          {"ZipFile", QStringLiteral("/a.zip")}}) {
            const QDBusMessage reply = SetRaw(m_Client, *job, name, value);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        }
        QCOMPARE(job->Encrypt(), true);
        QCOMPARE(job->CompressionLevel(), int(tarnel::ezpMax));
        QCOMPARE(job->ZipFile(), QStringLiteral("/a.zip"));
    } else {
        // A connection of its own makes this a client different from m_Client in the server's
        // eyes. The sink is exported on it, since the server looks for a sink only on the
        // connection of the caller.
        QDBusConnection other = m_Bus.connect();
        SilentSink sink;
        QVERIFY(other.registerObject(QStringLiteral("/puits"), &sink, QDBusConnection::ExportAllSlots));
        // Advise is always called by the second client; this picks who gives the cookie back. For
        // "unadvise other" it is m_Client, which must be told that the cookie is unknown although
        // it is valid for its owner.
        const QDBusConnection& caller = input == "unadvise other" ? m_Client : other;
        QDBusMessage reply;
        if (input == "advise nothing") {
            reply = CallServing(other, *job, QLatin1String(tarnel::ConnectionPointMethod::Advise),
                                QVariant::fromValue(QDBusObjectPath("/personne")));
        } else if (input == "unadvise unknown") {
            reply = CallServing(other, *job, QLatin1String(tarnel::ConnectionPointMethod::Unadvise),
                                QVariant::fromValue(uint(4242)));
        } else {
            reply = CallServing(other, *job, QLatin1String(tarnel::ConnectionPointMethod::Advise),
                                QVariant::fromValue(QDBusObjectPath("/puits")));
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            const QVariant cookie = reply.arguments().value(0);
            QVERIFY(cookie.toUInt() > 0);
            // In this case the first Unadvise has to work, and the call after it has to fail: a
            // cookie is good for one Unadvise.
            if (input == "advise twice") {
                reply = CallServing(caller, *job, QLatin1String(tarnel::ConnectionPointMethod::Unadvise), cookie);
                QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            }
            reply = CallServing(caller, *job, QLatin1String(tarnel::ConnectionPointMethod::Unadvise), cookie);
        }
        errorName = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
        refused.description = reply.errorMessage();
        m_Bus.disconnect(other);
    }

    // A refusal can arrive in three forms: a NUL stopped by the client library, an error of Tarnel
    // that came through the library with its number, or a raw D-Bus error with its name. The
    // branches bring them to one form, so that one table of expected texts serves all.
    if (error.isEmpty()) {
        QVERIFY2(errorName.isEmpty() && !refused, qPrintable(errorName + refused.description));
        return;
    }
    if (error == QLatin1String("5")) {
        QCOMPARE(refused.number, int(tarnel::ErrTextHoldsNul));
        QVERIFY2(refused.description.contains(QStringLiteral("<NUL>")), qPrintable(refused.description));
    } else if (errorName.isEmpty()) {
        // Tarnel's own errors come through the client library with their number.
        QCOMPARE(QStringLiteral("org.brumo.Tarnel.Error.E%1").arg(refused.number), error);
        // The library splits Tarnel's text into source and description. Joining them again gives
        // "Tarnel.cAsyncZip: A relative path needs a BasePath: out.zip", the form in which the raw
        // D-Bus error carries it.
        refused.description = refused.source + QStringLiteral(": ") + refused.description;
    } else {
        QCOMPARE(errorName, error);
    }
    QVERIFY2(refused.description.startsWith(message), qPrintable(refused.description));
}

// Indexes count from 1, so with two specifications 1 and 2 are valid while 0, 3 and -1 give error
// 9. The failed reads return an invalid QVariant, which differs from a valid but empty text.
void tst_Tarnel::fileSpecs()
{
    auto job = NewJob();
    QVERIFY(job);
    QCOMPARE(job->AddFileSpec(QStringLiteral("/a/*.txt")), 0);
    QCOMPARE(job->AddFileSpec(QStringLiteral("rel/b")), 0);
    QCOMPARE(job->FileSpecCount(), 2);
    QCOMPARE(job->FileSpec(2), QVariant(QStringLiteral("rel/b")));

    for (int index : {0, 3, -1}) {
        QCOMPARE(job->FileSpec(index), QVariant());
        QCOMPARE(job->LastError().number, 9);
        QCOMPARE(job->LastError().source, QStringLiteral("Tarnel.cAsyncZip"));
        QCOMPARE(job->LastError().description, QStringLiteral("Subscript out of range"));
    }
    // The same failure seen by a client without the library: the number is the end of the error
    // name, and the source stands before the text, separated by a colon.
    const QDBusMessage raw = Call(m_Client, job->Owner(), job->Path(), ZipIface, QStringLiteral("FileSpec"), {0});
    QCOMPARE(raw.errorName(), QStringLiteral("org.brumo.Tarnel.Error.E9"));
    QCOMPARE(raw.errorMessage(), QStringLiteral("Tarnel.cAsyncZip: Subscript out of range"));

    QVERIFY(!job->ClearFileSpecs());
    QCOMPARE(job->FileSpecCount(), 0);
    QCOMPARE(job->AddFileSpec(QStringLiteral("c")), 0);
    QCOMPARE(job->FileSpecCount(), 1);

    // Many at once (a run sends one per folder) arrive whole and in order,
    // across the client's batches of the engine's AddFileSpecs.
    QStringList many;
    for (int i = 0; i < 10000; ++i)
        many << QStringLiteral("/backup/folder %1/*.*").arg(i);
    QVERIFY(job->AddFileSpecs(many));
    QVERIFY(!job->LastError());
    // The 10000 new names come after "c", which is already there, so the count is 10001.
    QCOMPARE(job->FileSpecCount(), 10001);
    // The list counts from 0 and FileSpec from 1, with "c" at 1, so the name at i is found at i +
    // 2: 0 is at 2 and 9999 at 10001. A batch lost, doubled or sent out of order would shift the
    // names behind it.
    for (int i : {0, 1, 63, 64, 65, 4095, 4096, 4097, 8192, 9999})
        QCOMPARE(job->FileSpec(i + 2), QVariant(many.at(i)));
    // An empty list is a success that changes nothing.
    QVERIFY(job->AddFileSpecs({}));
    QCOMPARE(job->FileSpecCount(), 10001);
    // The same method as any client calls it.
    const QDBusMessage batch = Call(m_Client, job->Owner(), job->Path(), ZipIface, QStringLiteral("AddFileSpecs"),
                                    {QStringList{QStringLiteral("x"), QStringLiteral("y")}});
    QCOMPARE(batch.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(batch.arguments().value(0).toInt(), 0);
    QCOMPARE(job->FileSpecCount(), 10003);
    QCOMPARE(job->FileSpec(10003), QVariant(QStringLiteral("y")));

    // After Release the job object is still there but has no engine any more. Calls then fail with
    // ErrEngineLost, the same error as for a server that died.
    job->Release();
    QVERIFY(!job->AddFileSpecs(many));
    QCOMPARE(job->LastError().number, int(tarnel::ErrEngineLost));
}

void tst_Tarnel::sinkRefusesOtherPeers()
{
    // Another program on the bus must not be able to ask for the password,
    // with the sink on the bus (the client's way without the engine's event
    // channel).
    tarnel::Engine::SetEventChannelAllowed(false);
    // The setting is static and read while the job is created, so it is switched off around this
    // one call and on again before the first check can leave the test. Left off, it would take the
    // channel from the jobs of later tests.
    auto job = NewJob();
    tarnel::Engine::SetEventChannelAllowed(true);
    QVERIFY(job);
    QVERIFY(!job->EventsOnChannel());
    int requests = 0;
    QObject::connect(job.get(), &ZipJob::PasswordRequest, [&](QString& sPassword, bool&) {
        ++requests;
        sPassword = QStringLiteral("secret");
    });
    // The intruder knows the sink's address and path and calls it exactly as the engine would.
    // Only the sender differs, so this is what the refusal must depend on.
    QDBusConnection intruder = m_Bus.connect();
    QDBusMessage call = QDBusMessage::createMethodCall(job->SinkService(), job->SinkPath(),
                                                       QLatin1String(tarnel::ZipEventsInterface),
                                                       QLatin1String(tarnel::ZipEventsMethod::PasswordRequest));
    call << QString() << false;
    // This process answers the call itself: keep its loop turning.
    const QDBusMessage reply = intruder.call(call, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    // It is not enough that the caller gets an error: the handler must not have run at all, as it
    // would have handed out the password.
    QCOMPARE(requests, 0);
    m_Bus.disconnect(intruder);
}

// ---- The deferred start ----

void tst_Tarnel::zipReturnsBeforeFirstEvent()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    QStringList order;
    // The texts don't matter here, only the order, so Progress and Cancel both count as "event".
    // The handlers note what reaches this thread's event loop, the reply to Zip included, in the
    // order in which it arrives.
    QObject::connect(job.get(), &ZipJob::Progress, [&](const QString&) { order << QStringLiteral("event"); });
    QObject::connect(job.get(), &ZipJob::Cancel, [&](const QString&, bool&) { order << QStringLiteral("event"); });
    QObject::connect(job.get(), &ZipJob::Complete, [&](int&) { order << QStringLiteral("Complete"); });
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    job->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));

    // Zip sent without waiting: its reply must come before any event call.
    QDBusPendingCallWatcher watcher(
        m_Client.asyncCall(QDBusMessage::createMethodCall(job->Owner(), job->Path(), ZipIface, QStringLiteral("Zip"))));
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { order << QStringLiteral("Zip returned"); });
    QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("Complete")), JobWait);
    // Complete may be there only if Zip was accepted, but its reply is checked all the same, as an
    // error would also set off the finished signal that writes "Zip returned".
    QVERIFY(!watcher.isError());
    QCOMPARE(order.first(), QStringLiteral("Zip returned"));
}

// While the handlers of Complete run, the job still counts as running. Zip is tried there once
// through the library and once raw, and both must be refused, with the same number and text.
void tst_Tarnel::alreadyRunningFromComplete()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    job->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));
    brm::Error inComplete;
    QDBusMessage raw;
    int completes = 0;
    QObject::connect(job.get(), &ZipJob::Complete, [&](int&) {
        // The second run at the end of the test raises Complete again. Without this guard the
        // handler would overwrite the answers already taken and call Zip once more.
        if (++completes > 1)
            return;
        inComplete = job->Zip();
        raw = Call(m_Client, job->Owner(), job->Path(), ZipIface, QStringLiteral("Zip"));
    });
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(completes, 1, JobWait);
    QCOMPARE(inComplete.number, 32540);
    QCOMPARE(inComplete.source, QStringLiteral("Tarnel.cAsyncZip"));
    QCOMPARE(inComplete.description, QStringLiteral("Already running."));
    QCOMPARE(raw.errorName(), QStringLiteral("org.brumo.Tarnel.Error.E32540"));
    QCOMPARE(raw.errorMessage(), QStringLiteral("Tarnel.cAsyncZip: Already running."));
    // Once Complete has returned the job can run again, and nothing was queued meanwhile.
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(completes, 2, JobWait);
    // Gives a run that had been queued by mistake time to show itself as a third Complete.
    QTest::qWait(100);
    QCOMPARE(completes, 2);
}

// Two connections stand for two programs. The server runs one job at a time in the order of the
// Zip calls, so the log must show all of A and then all of B, even though both were started before
// either had sent an event.
void tst_Tarnel::twoClientsShareOneServerJobsInOrder()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    QDBusConnection second = m_Bus.connect();
    auto first = NewJob();
    auto other = NewJob(second);
    QVERIFY(first && other);
    // Owner is the server's unique bus name. If it is the same for both, the second client was
    // given the server already running and not one of its own.
    QCOMPARE(other->Owner(), first->Owner());
    QStringList log;
    LogInto(first.get(), QStringLiteral("A"), &log);
    LogInto(other.get(), QStringLiteral("B"), &log);
    for (ZipJob* job : {first.get(), other.get()}) {
        job->SetZipFile(tree.path(QStringLiteral("out-%1.zip").arg(job == first.get() ? 'a' : 'b')));
        job->SetBasePath(tree.path(QStringLiteral("data")));
        job->SetStoreFolderNames(true);
        job->SetRecurseSubDirs(true);
        job->AddFileSpec(QStringLiteral("*"));
    }
    QVERIFY(!first->Zip());
    QVERIFY(!other->Zip());
    // Each Complete is the last event of its run, so once B's is the last line nothing more is
    // expected from either job.
    QTRY_VERIFY_WITH_TIMEOUT(log.size() >= 2 && log.last().startsWith(QLatin1String("B Complete")), JobWait);
    // Every event of A, Complete included, comes before the first of B.
    const qsizetype aComplete = log.indexOf(QRegularExpression(QStringLiteral("A Complete.*")));
    const qsizetype bFirst = log.indexOf(QRegularExpression(QStringLiteral("B .*")));
    QVERIFY2(aComplete >= 0 && aComplete < bFirst, qPrintable(log.join(u'\n')));
    QVERIFY(!log.mid(bFirst).join(u'\n').contains(QLatin1String("A ")));
    // The jobs go before the connection they were made on, since destroying one gives back its
    // reference through that connection.
    first.reset();
    other.reset();
    m_Bus.disconnect(second);
}

void tst_Tarnel::zipsDuringAnEventOnlyQueue()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    // Four jobs on one connection, each with a single file, so that the test is short. LogInto is
    // connected before startOthers, so an event is noted before its handler starts anything.
    std::unique_ptr<ZipJob> jobs[4];
    QStringList log;
    for (int i = 0; i < 4; ++i) {
        jobs[i] = NewJob();
        QVERIFY(jobs[i]);
        jobs[i]->SetZipFile(tree.path(QStringLiteral("out%1.zip").arg(i)));
        jobs[i]->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));
        LogInto(jobs[i].get(), QString::number(i), &log);
    }
    // Inside the first event of job 0, the others are started; they only
    // queue, behind the running job, in the pass already running.
    bool started = false;
    // Takes the answer to job 0 being started again from within its own event. It must be the
    // "Already running" error, while the jobs that were not running are accepted.
    brm::Error again;
    auto startOthers = [&] {
        if (started)
            return;
        started = true;
        for (int i = 1; i < 4; ++i)
            QVERIFY(!jobs[i]->Zip());
        again = jobs[0]->Zip();
    };
    // Whichever event comes first does the starting, and the flag keeps later ones from doing it
    // again. Complete is connected too, so the others are started even if the job ends without an
    // earlier event.
    QObject::connect(jobs[0].get(), &ZipJob::Cancel, startOthers);
    QObject::connect(jobs[0].get(), &ZipJob::Progress, startOthers);
    QObject::connect(jobs[0].get(), &ZipJob::Complete, startOthers);

    const int passesBefore = StartPasses();
    QVERIFY(!jobs[0]->Zip());
    QTRY_VERIFY_WITH_TIMEOUT(log.filter(QStringLiteral("Complete")).size() == 4, JobWait);
    QCOMPARE(again.number, 32540);
    QStringList completes = log.filter(QStringLiteral("Complete"));
    for (int i = 0; i < 4; ++i)
        QVERIFY2(completes.at(i).startsWith(QString::number(i) + u' '), qPrintable(log.join(u'\n')));
    // Each job's events come between the previous job's Complete and its own.
    QStringList owners;
    for (const QString& line : log)
        owners << line.left(1);
    QStringList runs = owners;
    // std::unique joins neighbours only: 0 0 0 1 1 2 3 3 becomes 0 1 2 3, while mixed events such
    // as 0 1 0 would leave the second 0 and fail the comparison.
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    QCOMPARE(runs, (QStringList{"0", "1", "2", "3"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_Bus.output().count(QLatin1String("start pass ended")) >= passesBefore + 1, 5000);
    // Exactly one pass for four jobs: calls made during an event must join the queue of the
    // running pass. A second pass inside the first would mean that the server had started a job
    // from within another.
    QCOMPARE(StartPasses(), passesBefore + 1);
}

// The running job keeps its own object alive. The reference is given back by a raw call, of which
// the ZipJob knows nothing, so it goes on receiving the events up to Complete.
void tst_Tarnel::droppedReferenceDoesNotStopJob()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    ZipWholeTree(job.get(), tree);
    QVERIFY(!job->Zip());
    // The reference goes at once, the sink stays connected.
    const QDBusMessage release = Call(m_Client, job->Owner(), job->Path(), QLatin1String(tarnel::ObjectInterface),
                                      QStringLiteral("Release"));
    QCOMPARE(release.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), 0);
    QVERIFY(ArchiveNames(tree.path(QStringLiteral("out.zip"))).contains(QStringLiteral("sub/deep/c.txt")));
    // Unlocked after its job, the object is gone.
    QTRY_COMPARE_WITH_TIMEOUT(GetProperty(*job, QStringLiteral("ZipFile")).errorName(),
                              QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), 5000);
}

// ---- Jobs that cannot reach the library call ----

void tst_Tarnel::endingCodes_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<int>("specs");
    QTest::addColumn<int>("result");
    QTest::newRow("BasePath names no folder") << QStringLiteral("/nonexistent/folder") << 1
                                              << int(tarnel::ResultBasePathNotFound);
    QTest::newRow("BasePath names a file") << QStringLiteral("<file>") << 1 << int(tarnel::ResultBasePathNotFound);
    // The library takes a name list of any length: the design's 1023 is no limit.
    QTest::newRow("1024 specifications") << QString() << 1024 << 0;
    QTest::newRow("5000 specifications") << QString() << 5000 << 0;
    QTest::newRow("blank BasePath is not made current") << QStringLiteral("   ") << 1 << 0;
}

void tst_Tarnel::endingCodes()
{
    QFETCH(QString, basePath);
    QFETCH(int, specs);
    QFETCH(int, result);
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    job->SetBasePath(basePath == QLatin1String("<file>") ? tree.path(QStringLiteral("data/a.txt")) : basePath);
    // The names are absolute, so the row with a blank BasePath needs no base and must end with 0.
    // This is the other half of "blank base" in inputRefused, where a relative name is refused.
    for (int i = 0; i < specs; ++i)
        job->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));
    // A BasePath that can't be used does not make Zip fail. The call is accepted, and the code
    // arrives later with Complete, so a client has to look at both.
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), result);
    // The running flag is cleared: the job starts again.
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 2, JobWait);
    if (result != 0)
        QVERIFY(!QFile::exists(tree.path(QStringLiteral("out.zip"))));
}

// The server loads the library from its own folder, so a folder without it gives
// ResultLibraryNotLoaded. That server needs a bus of its own, because the one on m_Bus runs from
// the build folder, where the library is present.
void tst_Tarnel::missingLibrary()
{
    QTemporaryDir folder;
    QVERIFY(MakeProgramFolder(folder.path(), false));
    brmtest::PrivateBus bus;
    QVERIFY(bus.start(folder.filePath(QStringLiteral("tarnel"))));
    QDBusConnection connection = bus.connect();
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    brm::Error error;
    auto job = ZipJob::Create(connection, &error);
    QVERIFY(job);
    EventLog log(job.get());
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    job->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), int(tarnel::ResultLibraryNotLoaded));
    QVERIFY(!tarnel::Engine::ResultText(log.result()).isEmpty());
    QVERIFY(!QFile::exists(tree.path(QStringLiteral("out.zip"))));
    // The server goes on serving.
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 2, JobWait);
    QCOMPARE(log.result(), int(tarnel::ResultLibraryNotLoaded));
    job.reset();
    QVERIFY(bus.waitTarnelGone(ServerEndWait));
}

void tst_Tarnel::blockLibraryKeepsTo1023_data()
{
    QTest::addColumn<int>("specs");
    QTest::addColumn<int>("result");
    QTest::newRow("1023") << 1023 << 0;
    QTest::newRow("1024") << 1024 << int(tarnel::ResultTooManyFileSpecs);
}

// A zip library without ZpArchiveList still works, with the design's block
// of 1024 slots: one name more is refused before the library is called.
void tst_Tarnel::blockLibraryKeepsTo1023()
{
    QFETCH(int, specs);
    QFETCH(int, result);
    // The folder gets the other library under the usual name, and a bus of its own so that this
    // server is the one activated.
    QTemporaryDir folder;
    QVERIFY(MakeProgramFolder(folder.path(), true, {},
                              brmtest::binDir() + QLatin1String("/../tests/blocklibs/libbrmz320.so")));
    brmtest::PrivateBus bus;
    QVERIFY(bus.start(folder.filePath(QStringLiteral("tarnel"))));
    QDBusConnection connection = bus.connect();
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = ZipJob::Create(connection);
    QVERIFY(job);
    EventLog log(job.get());
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    QStringList names;
    // The names alternate between two files, so 1023 names still give an archive with two .txt
    // entries. One block of 1024 slots holds 1023 names, and the row with 1024 is the first that
    // does not fit.
    for (int i = 0; i < specs; ++i)
        names << tree.path(i % 2 ? QStringLiteral("data/a.txt") : QStringLiteral("data/sub/deep/c.txt"));
    QVERIFY(job->AddFileSpecs(names));
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), result);
    // Covers both rows: an archive for 1023 names and none for 1024, where the refusal must come
    // before anything is written.
    QCOMPARE(QFile::exists(tree.path(QStringLiteral("out.zip"))), result == 0);
    if (result == 0)
        QCOMPARE(ArchiveNames(tree.path(QStringLiteral("out.zip"))).filter(QStringLiteral(".txt")).size(), 2);
    else
        QVERIFY(tarnel::Engine::ResultText(result).contains(QStringLiteral("1023")));
    job.reset();
    QVERIFY(bus.waitTarnelGone(ServerEndWait));
}

// ---- A real job ----

void tst_Tarnel::zipsTree()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    // Patterns under the current folder, which BasePath sets.
    job->SetBasePath(tree.path(QStringLiteral("data")));
    job->SetStoreFolderNames(true);
    job->SetRecurseSubDirs(true);
    job->AddFileSpec(QStringLiteral("*.txt"));
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), 0);
    const QStringList names = ArchiveNames(tree.path(QStringLiteral("out.zip")));
    for (const char* name : {"a.txt", "sub/b.txt", "sub/deep/c.txt"})
        QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(u' ')));
    // unzip -t unpacks each entry in memory and compares its checksum, so this checks the data and
    // not only the list of names.
    QCOMPARE(brmtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), tree.path(QStringLiteral("out.zip"))}), 0);
}

void tst_Tarnel::progressEndsWithOneNul()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    ZipWholeTree(job.get(), tree);
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    // Lines of other events are left out by the anchor. The list must not be empty, or the loop
    // below would check nothing and pass.
    const QStringList progress = log.lines().filter(QRegularExpression(QStringLiteral("^Progress ")));
    QVERIFY(!progress.isEmpty());
    for (const QString& line : progress) {
        // The two checks together say that the only NUL is the last character. A text cut at its
        // NUL on the way, or sent with two, fails one of them.
        QVERIFY2(line.endsWith(QChar(u'\0')), qPrintable(line));
        QCOMPARE(line.count(QChar(u'\0')), 1);
    }
    // A file added is reported with its stored name, "/" kept.
    QVERIFY2(progress.filter(QStringLiteral("Progress   adding: sub/deep/c.txt")).size() == 1,
             qPrintable(progress.join(u'\n')));
}

void tst_Tarnel::cancelGives9_data()
{
    // The tree has five entries (three files, two folders), each asked about.
    QTest::addColumn<int>("answeredAt");
    QTest::addColumn<int>("result");
    QTest::newRow("first Cancel") << 1 << 9;
    QTest::newRow("third Cancel") << 3 << 9;
    // The job has gone past every file when this answer comes back: it still
    // stops before the archive takes its place.
    QTest::newRow("last Cancel") << 5 << 9;
    QTest::newRow("never") << 0 << 0;
}

// The handler answers true from the chosen question on, so later questions get the same answer.
// The engine does not stand still for each answer, which is why the number of questions asked is
// checked as a range and not as an exact value.
void tst_Tarnel::cancelGives9()
{
    QFETCH(int, answeredAt);
    QFETCH(int, result);
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    int cancels = 0;
    QObject::connect(job.get(), &ZipJob::Cancel, [&](const QString&, bool& bCancel) {
        ++cancels;
        if (answeredAt > 0 && cancels >= answeredAt)
            bCancel = true;
    });
    ZipWholeTree(job.get(), tree);
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), result);
    QCOMPARE(QFile::exists(tree.path(QStringLiteral("out.zip"))), result == 0);
    // The job may have asked about a few more entries before the answer came
    // back, never about one entry twice.
    QVERIFY2(cancels >= std::max(answeredAt, 1) && cancels <= 5, qPrintable(QString::number(cancels)));
    // The tree's root must hold out.zip or nothing: a temporary file left over from the stopped
    // job would be found by one of the two patterns. The Hidden filter is needed for names that
    // begin with a dot.
    QCOMPARE(QDir(tree.path(QStringLiteral("."))).entryList({QStringLiteral("*.zip*"), QStringLiteral(".*zip*")},
                                                            QDir::Files | QDir::Hidden),
             QStringList(result == 0 ? QStringList{QStringLiteral("out.zip")} : QStringList()));
}

void tst_Tarnel::passwordTrimmed()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    int requests = 0;
    QObject::connect(job.get(), &ZipJob::PasswordRequest, [&](QString& sPassword, bool&) {
        ++requests;
        sPassword = QStringLiteral("  mot de passe  ");
    });
    ZipWholeTree(job.get(), tree, true);
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), 0);
    QVERIFY(requests >= 1);
    const QString archive = tree.path(QStringLiteral("out.zip"));
    // 7z is an independent reader, so it shows which password really went into the archive. It
    // must open with the trimmed text and must refuse the text with its spaces; the spaces inside
    // the password stay.
    QCOMPARE(brmtest::runProgram(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-pmot de passe"), archive}), 0);
    QVERIFY(brmtest::runProgram(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-p  mot de passe  "), archive}) != 0);
}

// A password of four spaces is empty once trimmed. The job must not ask a second time but still
// has to end with Complete. What was learned holds for one run only, so the second run brings the
// count to 2.
void tst_Tarnel::spacesOnlyPasswordAsksNoMore()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    EventLog log(job.get());
    int requests = 0;
    QObject::connect(job.get(), &ZipJob::PasswordRequest, [&](QString& sPassword, bool&) {
        ++requests;
        sPassword = QStringLiteral("    ");
    });
    ZipWholeTree(job.get(), tree, true);
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(requests, 1);
    // The next job asks again.
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 2, JobWait);
    QCOMPARE(requests, 2);
}

// The same job from a client in another language that has only the published interface to go by.
// "Progress" and "Cancel" are looked for after a newline, so they must begin a line, and "Complete
// 0" must be the last thing printed.
void tst_Tarnel::scriptClientRunsJob()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    QByteArray out;
    const int code = brmtest::runProgram(Python(), {ScriptClient(), QStringLiteral("--base"), tree.path(QStringLiteral("data")),
                                                    tree.path(QStringLiteral("out.zip")), QStringLiteral("*")},
                                         &out, BusEnvironment(m_Bus.address()));
    QVERIFY2(code == 0, out.constData());
    const QString text = QString::fromUtf8(out);
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^created /org/brumo/Tarnel/cAsyncZip/\\d+$"),
                                              QRegularExpression::MultilineOption)), out.constData());
    QVERIFY2(text.contains(QStringLiteral("\nProgress   adding: ")), out.constData());
    QVERIFY2(text.contains(QStringLiteral("\nCancel ")), out.constData());
    QVERIFY2(text.endsWith(QStringLiteral("Complete 0\n")), out.constData());
    QVERIFY(ArchiveNames(tree.path(QStringLiteral("out.zip"))).contains(QStringLiteral("sub/deep/c.txt")));
}

// ---- Lifetime ----

void tst_Tarnel::releaseInsideComplete()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    // Starts with the number -1, so that the 0 of a successful Release can be told from a handler
    // that has not run yet.
    brm::Error released{-1, {}, {}};
    QObject::connect(job.get(), &ZipJob::Complete, [&](int&) { released = job->Release(); });
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    job->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(released.number, 0, JobWait);
    QVERIFY(job->IsReleased());
    // A released job must answer at once with ErrEngineLost. It must not reach for the server
    // again, as that would activate a new one.
    QCOMPARE(job->Zip().number, int(tarnel::ErrEngineLost));
    // Also shows that the server lets go of an object released in the middle of its last event. A
    // reference left by an earlier test would keep the server alive and make this wait fail.
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
}

void tst_Tarnel::deleteInsideComplete()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    bool deleted = false;
    QObject::connect(job.get(), &ZipJob::Complete, [&](int&) {
        // The job is destroyed while it is emitting Complete. ZipJob must therefore not touch its
        // own members after that signal has returned to it, and the engine must still get its
        // answer or see the client go, or the server would not end.
        job.reset();
        deleted = true;
    });
    job->SetZipFile(tree.path(QStringLiteral("out.zip")));
    job->AddFileSpec(tree.path(QStringLiteral("data/a.txt")));
    QVERIFY(!job->Zip());
    QTRY_VERIFY_WITH_TIMEOUT(deleted, JobWait);
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
}

void tst_Tarnel::referencesPerClient()
{
    QDBusConnection second = m_Bus.connect();
    auto job = NewJob();
    QVERIFY(job);
    // Owner and path are copied while the job is still in use, because the raw calls below go on
    // after it has been released.
    const QString owner = job->Owner();
    const QString path = job->Path();
    const QString objectIface = QLatin1String(tarnel::ObjectInterface);
    // The second client takes two references and gives one back.
    QCOMPARE(Call(second, owner, path, objectIface, QStringLiteral("AddRef")).type(), QDBusMessage::ReplyMessage);
    // Two AddRef and one Release leave the second client with one reference. Counts are kept per
    // client, so the third client's three releases can't take it away; with one common count the
    // object would be gone before the Get below.
    QCOMPARE(Call(second, owner, path, objectIface, QStringLiteral("AddRef")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(Call(second, owner, path, objectIface, QStringLiteral("Release")).type(), QDBusMessage::ReplyMessage);
    // A release by a client holding none changes nothing.
    QDBusConnection third = m_Bus.connect();
    for (int i = 0; i < 3; ++i)
        Call(third, owner, path, objectIface, QStringLiteral("Release"));
    QVERIFY(!job->Release());
    const auto get = [&] {
        return Call(second, owner, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {ZipIface, QStringLiteral("ZipFile")});
    };
    QCOMPARE(get().type(), QDBusMessage::ReplyMessage);
    // Leaving the bus drops the remaining reference.
    m_Bus.disconnect(second);
    // The second connection is closed, so the question whether the object still exists needs a new
    // one. The probe takes no reference and so does not keep the object alive. The wait is needed
    // because the server learns of the departure only through a message from the bus.
    QDBusConnection probe = m_Bus.connect();
    QTRY_COMPARE_WITH_TIMEOUT(Call(probe, owner, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {ZipIface, QStringLiteral("ZipFile")})
                                  .errorName(),
                              QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), 5000);
    m_Bus.disconnect(probe);
    m_Bus.disconnect(third);
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
}

// Three objects are made by raw calls and none is released. The server must notice by itself that
// their client has left the bus, drop all three and end.
void tst_Tarnel::clientLeavingDropsReferences()
{
    QDBusConnection client = m_Bus.connect();
    for (int i = 0; i < 3; ++i) {
        const QDBusMessage reply = Call(client, QStringLiteral("org.brumo.Tarnel"), QStringLiteral("/org/brumo/Tarnel"),
                                        QLatin1String(tarnel::FactoryInterface), QStringLiteral("CreateObject"),
                                        {QStringLiteral("Tarnel.cAsyncZip")});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
    QVERIFY(!m_Bus.tarnelOwner().isEmpty());
    m_Bus.disconnect(client);
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
}

void tst_Tarnel::crashedClient()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    QByteArray out;
    // The script kills itself inside its first Progress handler, while the
    // job waits for its answer.
    brmtest::runProgram(Python(), {ScriptClient(), QStringLiteral("--crash-in"), QStringLiteral("Progress"), QStringLiteral("--base"),
                                   tree.path(QStringLiteral("data")), tree.path(QStringLiteral("out.zip")), QStringLiteral("*")},
                        &out, BusEnvironment(m_Bus.address()));
    // Both checks make sure that the script died where it was meant to: it had received a
    // Progress, and it did not live to see Complete. Its exit code is of no interest.
    QVERIFY2(out.contains("Progress"), out.constData());
    QVERIFY2(!out.contains("Complete"), out.constData());
    // The job runs to its end without the client, then the server ends.
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
    QVERIFY(ArchiveNames(tree.path(QStringLiteral("out.zip"))).contains(QStringLiteral("sub/deep/c.txt")));
}

void tst_Tarnel::freshServerWaitsThenEnds()
{
    // The name must be free first. Otherwise the server started by hand would meet another that
    // already owns it, and the check for an owner below would see the wrong one.
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
    QProcess server;
    server.setProcessEnvironment(BusEnvironment(m_Bus.address()));
    // Started directly and not by the bus, so no call is waiting for it. It has to own its name
    // for a while, in case a client comes, and then end without having served anyone.
    server.start(brmtest::binDir() + QLatin1String("/tarnel"), {});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!m_Bus.tarnelOwner().isEmpty(), 5000);
    // No client comes: it ends by itself, cleanly.
    QVERIFY(server.waitForFinished(ServerEndWait));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    QVERIFY(m_Bus.tarnelOwner().isEmpty());
}

void tst_Tarnel::engineLost()
{
    auto job = NewJob();
    QVERIFY(job);
    QSignalSpy lost(job.get(), &ZipJob::EngineLost);
    const qint64 pid = m_Bus.pidOf(job->Owner());
    QVERIFY(pid > 0);
    // SIGKILL can't be caught, so the server says no goodbye. The client can only learn of it from
    // the bus, which reports that the owner is gone.
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(lost.wait(5000));
    // The old job stays usable as an object but does not move over to a new server, because its
    // properties and references died with the old one. The caller has to create another job.
    QCOMPARE(job->SetZipFile(QStringLiteral("x")).number, int(tarnel::ErrEngineLost));
    QVERIFY(!job->LastError().description.isEmpty());
    // A new job finds a new server.
    auto next = NewJob();
    QVERIFY(next);
    // A bus does not give a unique name twice, so a different owner proves that a new server was
    // started.
    QVERIFY(next->Owner() != job->Owner());
}

void tst_Tarnel::engineLostDuringJob()
{
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob();
    QVERIFY(job);
    QSignalSpy lost(job.get(), &ZipJob::EngineLost);
    EventLog log(job.get());
    const qint64 pid = m_Bus.pidOf(job->Owner());
    // The process number is read beforehand, as the bus can't name the process any more once it is
    // dead. The kill happens inside an event, so the job is surely under way.
    QObject::connect(job.get(), &ZipJob::Progress, [&](const QString&) { ::kill(pid_t(pid), SIGKILL); });
    ZipWholeTree(job.get(), tree);
    QVERIFY(!job->Zip());
    QVERIFY(lost.wait(JobWait));
    // No Complete is made up for a server that died, and the job goes on saying that it runs. A
    // client that waits for Complete alone would wait for good, so it has to handle EngineLost as
    // well.
    QVERIFY(job->IsRunning());
    QCOMPARE(log.completes(), 0);
    // No partial archive is left under the archive's name.
    QVERIFY(!QFile::exists(tree.path(QStringLiteral("out.zip"))));
}

void tst_Tarnel::registration()
{
    QTemporaryDir data;
    QTemporaryDir programs;
    // The space in the folder's name is there on purpose: a service file splits its Exec line at
    // spaces, so the path has to be quoted.
    const QString folder = programs.filePath(QStringLiteral("Mes programmes"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(MakeProgramFolder(folder, true));
    const QString tarnel = folder + QLatin1String("/tarnel");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The service file goes under XDG_DATA_HOME, so with a temporary folder the test writes
    // nothing into the user's own registrations.
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    const QString serviceFile = data.filePath(QStringLiteral("dbus-1/services/org.brumo.Tarnel.service"));

    QCOMPARE(brmtest::runProgram(tarnel, {QStringLiteral("--regserver")}, nullptr, env), 0);
    QFile file(serviceFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[D-BUS Service]\nName=org.brumo.Tarnel\nExec='%1'\n").arg(tarnel));
    file.close();

    // A session bus of the standard kind activates what was registered.
    {
        brmtest::PrivateBus session;
        // This bus finds its services in the standard places and not through a path given by the
        // test, so a job can be created only if the file written above is right.
        QVERIFY(session.startStandard({QStringLiteral("XDG_DATA_HOME=") + data.path()}));
        QDBusConnection client = session.connect();
        auto job = ZipJob::Create(client);
        QVERIFY(job);
        // The exe link in /proc leads to the program that is really running. It must be the copy
        // that was registered and not the one in the build folder.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(session.pidOf(job->Owner()))).canonicalFilePath(),
                 QFileInfo(tarnel).canonicalFilePath());
        job.reset();
        QVERIFY(session.waitTarnelGone(ServerEndWait));
    }

    QCOMPARE(brmtest::runProgram(tarnel, {QStringLiteral("--unregserver")}, nullptr, env), 0);
    QVERIFY(!QFile::exists(serviceFile));
    // Nothing to remove is no failure.
    QCOMPARE(brmtest::runProgram(tarnel, {QStringLiteral("--unregserver")}, nullptr, env), 0);
    QVERIFY(brmtest::runProgram(tarnel, {QStringLiteral("--nonsense")}, nullptr, env) != 0);
}

void tst_Tarnel::clientStartsEngine_data()
{
    QTest::addColumn<QString>("bus");
    QTest::newRow("bus without Tarnel: started from the client's folder") << QStringLiteral("plain");
    QTest::newRow("registration names a program gone") << QStringLiteral("stale");
    QTest::newRow("no session bus: a private bus for the run") << QStringLiteral("none");
}

void tst_Tarnel::clientStartsEngine()
{
    QFETCH(QString, bus);
    QTemporaryDir folder;
    // The client program is copied beside the server, because it is from its own folder that it
    // must start the engine when the bus can't provide one.
    const QString probe = brmtest::binDir() + QLatin1String("/tarnelzip");
    QVERIFY(MakeProgramFolder(folder.path(), true, {probe}));
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    QTemporaryDir runtime;

    brmtest::PrivateBus session;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Takes away the other ways to a session bus. Without an address, D-Bus libraries may find one
    // through the X display or through a socket in the runtime folder, and the "none" row would
    // then meet the real desktop session.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (bus == QLatin1String("none")) {
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    } else {
        // A stale registration: the bus would activate a program that is not there.
        QVERIFY(session.start(bus == QLatin1String("stale") ? runtime.filePath(QStringLiteral("gone/tarnel"))
                                                            : QStringLiteral("/nonexistent")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    }
    QByteArray out;
    const int code = brmtest::runProgram(folder.filePath(QStringLiteral("tarnelzip")),
                                         {QStringLiteral("-r"), QStringLiteral("-b"), tree.path(QStringLiteral("data")),
                                          tree.path(QStringLiteral("out.zip")), QStringLiteral("*")},
                                         &out, env, 30000);
    QVERIFY2(code == 0, out.constData());
    const QString text = QString::fromUtf8(out);
    // tarnelzip prints the owner, the object's path and the server's process number. The last one
    // is captured, so that the process can be followed after the client has ended.
    const QRegularExpressionMatch created =
        QRegularExpression(QStringLiteral("^created \\S+ /org/brumo/Tarnel/cAsyncZip/\\d+ (\\d+)$"),
                           QRegularExpression::MultilineOption)
            .match(text);
    QVERIFY2(created.hasMatch(), out.constData());
    const qint64 pid = created.captured(1).toLongLong();
    QVERIFY2(text.contains(QStringLiteral("Progress   adding: sub/deep/c.txt")), out.constData());
    // tarnelzip writes the NUL at the end of a Progress text as "<NUL>". The last Progress must
    // come right before the successful Complete, with nothing between them.
    QVERIFY2(text.contains(QStringLiteral("<NUL>\nComplete 0\n")), out.constData());
    QVERIFY(ArchiveNames(tree.path(QStringLiteral("out.zip"))).contains(QStringLiteral("sub/deep/c.txt")));
    // The engine came from the client's own folder, and ends (with the private bus, or idle).
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid))
                                 || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath()
                                        == QFileInfo(folder.filePath(QStringLiteral("tarnel"))).canonicalFilePath(),
                             1000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)), ServerEndWait);
}

// The macro needs only the declared class, so the tests defined below it run as well; their order
// is that of the slots in the class. The moc file has to be included here because this source file
// itself declares classes with Q_OBJECT.
QTEST_GUILESS_MAIN(tst_Tarnel)
#include "tst_tarnel.moc"

// ---- The event channel, beside the published contract ----

void tst_Tarnel::eventTablesAreThePublishedOnes()
{
    // The tables made from the XML at build time, which the engine raises
    // from and the client answers from, say what the published XML says, read
    // here on its own: names, types, and which in argument each out argument
    // answers.
    const QString dbus = brmtest::sourceDir() + QLatin1String("/engine/dbus/");
    // The lists are compared in order, so the tables must also keep the methods in the order of
    // the XML.
    QCOMPARE(TableEvents(tarnel::ZipEvents), PublishedEvents(dbus + QLatin1String("org.brumo.Tarnel.__cAsyncZip.xml")));
    QCOMPARE(TableEvents(tarnel::UnzipEvents),
             PublishedEvents(dbus + QLatin1String("org.brumo.Tarnel.__cAsyncUnzip.xml")));
}

void tst_Tarnel::channelCarriesTheEvents()
{
    // The same job through the channel and through the bus daemon: the same
    // events in the same order with the same answers, and on the channel not
    // one of them crosses the bus.
    brmtest::TempTree tree;
    QVERIFY(MakeEventTree(tree));
    QStringList logs[2];
    QStringList seen[2];
    // The first round goes over the bus and the second over the channel. Each has its own archive,
    // so the second does not find the first one's file in its place.
    for (int onChannel = 0; onChannel < 2; ++onChannel) {
        tarnel::Engine::SetEventChannelAllowed(onChannel == 1);
        auto job = NewJob();
        tarnel::Engine::SetEventChannelAllowed(true);
        QVERIFY(job);
        QCOMPARE(job->EventsOnChannel(), onChannel == 1);
        EventLog log(job.get());
        QObject::connect(job.get(), &ZipJob::PasswordRequest, [](QString& sPassword, bool&) {
            sPassword = QStringLiteral("mot de passe");
        });
        const QString archive = tree.path(QStringLiteral("out%1.zip").arg(onChannel));
        ZipWholeTree(job.get(), tree, true);
        // Set after ZipWholeTree, which had pointed the job at out.zip.
        job->SetZipFile(archive);
        // The monitor starts after the job has been set up and its channel opened, so what it sees
        // is the run itself.
        BusMonitor monitor(m_Bus.address());
        QVERIFY(monitor.waitReady());
        QVERIFY(!job->Zip());
        QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
        seen[onChannel] = monitor.stop();
        QCOMPARE(log.result(), 0);
        logs[onChannel] = log.lines();
        QCOMPARE(brmtest::runProgram(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-pmot de passe"), archive}), 0);
    }
    QCOMPARE(logs[1], logs[0]);
    // 40 small files, big.bin and the four folders d0 to d3 make 45 entries, with one Cancel for
    // each.
    QVERIFY2(logs[0].filter(QStringLiteral("Cancel ")).size() == 45, qPrintable(logs[0].join(u'\n')));
    QVERIFY(logs[0].contains(QStringLiteral("PasswordRequest")));
    QVERIFY(logs[0].contains(QStringLiteral("Progress   adding: big.bin") + QChar(u'\0')));
    const auto events = [](const QStringList& messages) {
        // The first name belongs to the published event interface, and the second would show the
        // channel's own event calls if they took the way over the bus.
        return messages.filter(QRegularExpression(QStringLiteral("__cAsyncZip|EventChannelSink")));
    };
    // On the bus each logged event is at least one message, so there must be as many as log lines.
    // This also proves that the monitor works; without it the empty list of the second round would
    // mean nothing.
    QVERIFY2(events(seen[0]).size() >= logs[0].size(), qPrintable(seen[0].join(u'\n')));
    QVERIFY2(events(seen[1]).isEmpty(), qPrintable(events(seen[1]).join(u'\n')));
}

void tst_Tarnel::eventsOnABusOverTcp()
{
    // A bus reached through no local socket: the events still come, password
    // answered, to a sink on a libdbus connection of the client (its second
    // connection to that bus: Tarnel gives no channel to a client whose
    // process the bus cannot name).
    brmtest::PrivateBus bus;
    QVERIFY(bus.startOnTcp());
    QVERIFY2(bus.address().startsWith(QLatin1String("tcp:")), qPrintable(bus.address()));
    QDBusConnection client = bus.connect();
    QVERIFY(client.isConnected());
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    auto job = NewJob(client);
    QVERIFY(job);
    QVERIFY(!job->EventsOnChannel());
    QVERIFY(!job->SinkService().isEmpty());
    // The sink has a bus name of its own, different from that of the connection the job was
    // created on.
    QVERIFY(job->SinkService() != client.baseService());
    EventLog log(job.get());
    QObject::connect(job.get(), &ZipJob::PasswordRequest, [](QString& sPassword, bool&) {
        sPassword = QStringLiteral("secret");
    });
    ZipWholeTree(job.get(), tree, true);
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), 0);
    QVERIFY(log.lines().contains(QStringLiteral("PasswordRequest")));
    QCOMPARE(log.lines().filter(QStringLiteral("Cancel ")).size(), 5);
    QCOMPARE(brmtest::runProgram(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-psecret"),
                                                        tree.path(QStringLiteral("out.zip"))}),
             0);
    // The job gives back its reference while its connection is still open. Then the client leaves,
    // and the server on this bus has nothing to stay for.
    job.reset();
    bus.disconnect(client);
    QVERIFY(bus.waitTarnelGone(JobWait));
}

void tst_Tarnel::channelOnlyForTheJobsClient_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("socket in the user's runtime folder") << true;
    QTest::newRow("abstract socket") << false;
}

void tst_Tarnel::channelOnlyForTheJobsClient()
{
    QFETCH(bool, runtimeFolder);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // A runtime folder is expected to be open to its owner alone, and the test sets this itself so
    // as not to depend on how the folder was made.
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
    brmtest::PrivateBus bus;
    // An empty XDG_RUNTIME_DIR leaves the server no folder for a socket file, so that it takes an
    // abstract socket. The debug rule is needed again because this is another bus with another
    // server.
    QVERIFY(bus.start(QString(), {QStringLiteral("XDG_RUNTIME_DIR=") + (runtimeFolder ? runtime.path() : QString()),
                                  QStringLiteral("QT_LOGGING_RULES=tarnel.debug=true")}));
    QDBusConnection client = bus.connect();
    auto job = NewJob(client);
    QVERIFY(job);
    QVERIFY(job->EventsOnChannel());
    QVERIFY(bus.pidOf(job->Owner()) > 0); // waited for at the end
    const QDBusMessage opened = Call(client, job->Owner(), job->Path(), QLatin1String(tarnel::EventChannelInterface),
                                     QLatin1String(tarnel::EventChannelMethod::Open));
    QCOMPARE(opened.type(), QDBusMessage::ReplyMessage);
    const QString address = opened.arguments().value(0).toString();
    if (runtimeFolder) {
        QVERIFY2(address.startsWith(QLatin1String("unix:path=") + runtime.path() + u'/'), qPrintable(address));
        // "unix:path=" has 10 characters, and 1 more is skipped for the slash. With the folder
        // /tmp/r, "unix:path=/tmp/r/s1,guid=ab" is cut at 17, and the part before the comma is
        // "s1". The System filter makes QDir list sockets; the folder must hold this one and
        // nothing else.
        QCOMPARE(QDir(runtime.path()).entryList(QDir::System | QDir::NoDotAndDotDot),
                 QStringList{address.mid(10 + runtime.path().size() + 1).section(u',', 0, 0)});
    } else {
        QVERIFY2(address.startsWith(QLatin1String("unix:abstract=")), qPrintable(address));
    }
    // A peer of the channel in another process: calls the method of the job
    // with an object path, or none, and prints the error's name.
    const QStringList advise{QStringLiteral("-c"), QStringLiteral(R"(
import dbus, sys
address, path, method = sys.argv[1:4]
connection = dbus.connection.Connection(address)
args = sys.argv[4:]
try:
    print(connection.call_blocking(None, path, method.rsplit('.', 1)[0], method.rsplit('.', 1)[1], 'o' if args else '', args))
except dbus.DBusException as error:
    print(error.get_dbus_name())
    sys.exit(1)
)"), address, job->Path(),
                                  QLatin1String(tarnel::ConnectionPointInterface) + u'.'
                                      + QLatin1String(tarnel::ConnectionPointMethod::Advise),
                                  QStringLiteral("/intruder")};
    QByteArray out;
    // Another process of the user, which did not open the channel for the job.
    QVERIFY(brmtest::runProgram(Python(), advise, &out) != 0);
    QVERIFY2(out.contains("org.freedesktop.DBus.Error.AccessDenied"), out.constData());
    // Nothing of the job but Advise and Unadvise is served there.
    QStringList zip = advise;
    // In the argument list, index 4 is the method, after "-c", the script, the address and the
    // path. It becomes Zip, and the last entry goes because Zip takes no argument. The script then
    // makes the same kind of call to a method that is not served on the channel.
    zip.replace(4, QLatin1String(tarnel::ZipInterface) + QLatin1String(".Zip"));
    zip.removeLast();
    QVERIFY(brmtest::runProgram(Python(), zip, &out) != 0);
    QVERIFY2(out.contains("org.freedesktop.DBus.Error.UnknownMethod"), out.constData());
    // Another user gets nowhere (CI runs as root, which may become another).
    if (::geteuid() == 0) {
        QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                             Python()};
        // setpriv runs the same python call under user and group 65534, with the extra groups
        // dropped, so that only the identity of the caller differs from the first attempt.
        asNobody += advise;
        QVERIFY(brmtest::runProgram(QStringLiteral("setpriv"), asNobody, &out) != 0);
        // Refused before the job is asked: no cookie, and not the job's refusal.
        QVERIFY2(!out.contains("dbus.UInt32") && !out.contains("Tarnel:"), out.constData());
        // An abstract socket has no file permissions, so any user can connect and the server
        // itself has to turn the connection away, which it logs. In the other case the folder's
        // mode 0700 stops the user before the server hears of it, so no such line is expected.
        if (!runtimeFolder)
            QTRY_VERIFY_WITH_TIMEOUT(bus.output().contains(QLatin1String("refused a connection of uid 65534")), 5000);
    }
    // The job's own client still gets its events there.
    brmtest::TempTree tree;
    QVERIFY(MakeTree(tree));
    EventLog log(job.get());
    ZipWholeTree(job.get(), tree);
    QVERIFY(!job->Zip());
    QTRY_COMPARE_WITH_TIMEOUT(log.completes(), 1, JobWait);
    QCOMPARE(log.result(), 0);
    // Five entries, five questions: the refused callers above have neither taken over the sink nor
    // disturbed the channel.
    QVERIFY(log.lines().filter(QStringLiteral("Cancel ")).size() == 5);
    job.reset();
    bus.disconnect(client);
    QVERIFY(bus.waitTarnelGone(ServerEndWait));
    // The socket goes with the engine.
    if (runtimeFolder)
        QVERIFY2(QDir(runtime.path()).entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty(), qPrintable(bus.output()));
}

void tst_Tarnel::clientDiesOnTheChannel()
{
    // tarnelzip takes its events over the channel; killed in the middle of
    // its job, the job still runs to its end and the server ends after it.
    brmtest::TempTree tree;
    for (int i = 0; i < 400; ++i)
        QVERIFY(tree.file(QStringLiteral("data/f%1.txt").arg(i), QByteArray(2000, char('a' + i % 26))));
    // Starts from a server that is not there yet, so that the one seen to end later is the one
    // that served this client.
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
    QProcess client;
    client.setProcessEnvironment(BusEnvironment(m_Bus.address()));
    client.start(brmtest::binDir() + QLatin1String("/tarnelzip"),
                 {QStringLiteral("-r"), QStringLiteral("-b"), tree.path(QStringLiteral("data")), tree.path(QStringLiteral("out.zip")),
                  QStringLiteral("*")});
    QVERIFY(client.waitForStarted());
    // Waits for the first Progress in the client's output, which shows that the job is running.
    // The 400 files give it enough work still to do when the client is killed.
    const QByteArray out = brmtest::readUntil(client, "Progress", JobWait);
    QVERIFY2(out.contains("Progress"), out.constData());
    const qint64 pid = client.processId();
    // The server's log names the process that connected to the channel. The newline after the
    // number belongs to the search, as pid 12 would otherwise also match the line of pid 123.
    QTRY_VERIFY2_WITH_TIMEOUT(m_Bus.output().contains(QStringLiteral("connection of pid %1\n").arg(pid)),
                              "tarnelzip took no event channel", 5000);
    ::kill(pid_t(pid), SIGKILL);
    QVERIFY(client.waitForFinished(5000));
    // The engine must neither hang on an answer that will not come nor give up the job: it ends
    // only after the archive is finished, which the 400 names below confirm.
    QVERIFY(m_Bus.waitTarnelGone(ServerEndWait));
    QCOMPARE(ArchiveNames(tree.path(QStringLiteral("out.zip"))).size(), 400);
}
