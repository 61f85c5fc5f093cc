// Sets that run by themselves: the schedules as the command line takes them,
// the units checked by systemd-analyze, a real systemd user manager enabling,
// firing and removing them, and the crontab fallback on the real crontab
// program, each in a private namespace that never reaches the user's own.
#include "crontabentry.h"
#include "runsupport.h"
#include "schedule.h"
#include "schedulesandbox.h"
#include "setkey.h"
#include "systemdtimer.h"
#include "temptree.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace scheduletest;

namespace {

const QString kTarnelWait = QStringLiteral("60000");

// Set names that must reach korvane exactly and never change a unit or a
// crontab line: quotes, specifiers, variables, shell words, a new line that
// would start a directive of its own.
QList<QPair<QByteArray, QString>> HostileNames()
{
    // Each name ends in the four characters ".ksv"; the tests rely on that when they cut them off
    // with chopped(4). The first member of a pair is only the data row's label.
    return {
        {"plain", QStringLiteral("Travail.ksv")},
        {"specifiers and variables", QStringLiteral("Mon set d'été 100% %h $HOME ${USER}.ksv")},
        {"quotes and backslashes", QStringLiteral("a\"b\\c'd\\.ksv")},
        {"shell words", QStringLiteral("x;y `id` $(id) & | *.ksv")},
        {"new line", QStringLiteral("ligne\nExecStartPre=rm -rf ~\n[Service].ksv")},
        {"dot name", QStringLiteral(".caché.ksv")},
    };
}

// The folder is fixed, so between two rows only the name changes; setKey sets this key against one
// for another folder.
QString Key(const QString& name)
{
    return SetKey(QStringLiteral("/srv/sauvegardes/") + name);
}

} // namespace

class tst_Schedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void parse_data();
    void parse();
    void nextRun_data();
    void nextRun();
    void setKey_data();
    void setKey();
    void unitsVerify_data();
    void unitsVerify();

    void managerEnablesAndRemoves();
    void timerCatchesUpMissedRun();
    void crontabFallback();
    void crontabLineRunsTheSet_data();
    void crontabLineRunsTheSet();
    void movedSetIsSaid();

private:
    /// A set of two files whose archives go to dest, named name, in folder.
    QString writeSet(brmtest::TempTree& tree, const QString& name);
    // With manager true the sandbox has a real systemd user manager; with false korvane has to
    // fall back on crontab. A failure prints its reason as a warning, as the caller only gets a
    // bool.
    bool startSandbox(Sandbox& sandbox, bool manager);

    brmtest::PrivateBus m_bus;
};

void tst_Schedule::initTestCase()
{
    QVERIFY(m_bus.start());
}

bool tst_Schedule::startSandbox(Sandbox& sandbox, bool manager)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    QString why;
    const bool started = sandbox.start(manager, env, why);
    if (!started)
        qWarning("%s", qPrintable(why));
    return started;
}

// Returns an empty path when a file or folder cannot be written, which callers check before they
// use the set. A second call on the same tree writes the same sources again and adds another set
// beside the first.
QString tst_Schedule::writeSet(brmtest::TempTree& tree, const QString& name)
{
    if (!tree.file(QStringLiteral("src/un.txt"), "un") || !tree.file(QStringLiteral("src/deux.txt"), "deux")
        || !tree.folder(QStringLiteral("dest")))
        return {};
    // Folders the manager's and cron's jobs reach as any user would.
    ::chmod(QFile::encodeName(tree.root()).constData(), 0755);
    const QString set = tree.path(name);
    if (!runtest::WriteRawSet(set, runtest::SetLines(tree.path(QStringLiteral("dest")), QStringLiteral("1"), 3,
                                                     QStringLiteral("0"), QStringLiteral("0"),
                                                     {QStringLiteral("A") + tree.path(QStringLiteral("src/*.txt"))})))
        return {};
    return set;
}

// A row with an empty onCalendar expects a refusal. Its other expected values are then never
// compared, so the catchUp of those rows means nothing.
void tst_Schedule::parse_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("onCalendar"); // empty: refused
    QTest::addColumn<QString>("cron");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("catchUp");

    QTest::newRow("daily") << QStringList{"daily", "02:30"} << "*-*-* 02:30:00" << "30 2 * * *"
                           << "tous les jours à 02:30" << true;
    // The hour is padded for systemd and in the description (07:05), while the cron fields are
    // plain numbers, minute first: 5 7.
    QTest::newRow("daily, one-digit hour, French form") << QStringList{"daily", "7h05"} << "*-*-* 07:05:00"
                                                         << "5 7 * * *" << "tous les jours à 07:05" << true;
    // Days given out of order come out in week order: Thursday then Monday becomes Mon,Thu, and
    // 1,4 for cron.
    QTest::newRow("weekly, names and abbreviations") << QStringList{"weekly", "Jeudi,lun.", "23:59"}
                                                     << "Mon,Thu *-*-* 23:59:00" << "59 23 * * 1,4"
                                                     << "le lundi et le jeudi à 23:59" << true;
    // The range runs past Sunday: Saturday, Sunday, Monday. systemd's list and the description
    // start the week on Monday, but cron counts Sunday as 0, hence 0,1,6.
    QTest::newRow("weekly, a range over the week's end") << QStringList{"weekly", "sam-lun", "00:00"}
                                                          << "Mon,Sat,Sun *-*-* 00:00:00" << "0 0 * * 0,1,6"
                                                          << "le lundi, le samedi et le dimanche à 00:00" << true;
    QTest::newRow("hourly") << QStringList{"hourly"} << "*-*-* *:00:00" << "0 * * * *" << "toutes les heures"
                            << true;
    QTest::newRow("without catch-up") << QStringList{"daily", "12:00", "--no-catch-up"} << "*-*-* 12:00:00"
                                      << "0 12 * * *" << "tous les jours à 12:00" << false;
    // Hours stop at 23, so midnight has to be written 00:00, as in the row for the week's end.
    QTest::newRow("hour out of range") << QStringList{"daily", "24:00"} << "" << "" << "" << true;
    QTest::newRow("minute out of range") << QStringList{"daily", "10:60"} << "" << "" << "" << true;
    QTest::newRow("no time") << QStringList{"daily"} << "" << "" << "" << true;
    QTest::newRow("unknown day") << QStringList{"weekly", "lun,funday", "10:00"} << "" << "" << "" << true;
    // Day names are read in French only, although the calendar written for systemd uses the
    // English ones.
    QTest::newRow("English day") << QStringList{"weekly", "monday", "10:00"} << "" << "" << "" << true;
    QTest::newRow("hourly with a time") << QStringList{"hourly", "10:00"} << "" << "" << "" << true;
    QTest::newRow("unknown kind") << QStringList{"monthly", "10:00"} << "" << "" << "" << true;
    QTest::newRow("nothing") << QStringList{} << "" << "" << "" << true;
}

void tst_Schedule::parse()
{
    QFETCH(QStringList, words);
    QFETCH(QString, onCalendar);
    QFETCH(QString, cron);
    QFETCH(QString, description);
    QFETCH(bool, catchUp);
    Schedule schedule;
    QString error;
    const bool parsed = Schedule::Parse(words, schedule, error);
    // Whether a refusal is expected is read from the data: no calendar means that Parse must
    // return false.
    QCOMPARE(parsed, !onCalendar.isEmpty());
    if (!parsed) {
        // A refusal must come with a message, as the user has nothing else to tell what was wrong.
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(schedule.OnCalendar(), onCalendar);
    QCOMPARE(schedule.CronFields(), cron);
    QCOMPARE(schedule.Description(), description);
    QCOMPARE(schedule.catchUp, catchUp);
    // What the units and the crontab line keep reads back the same.
    Schedule again;
    // The round trip goes through Words(), the form in which a schedule is stored, so a field
    // missing from it would come back changed and fail the comparison.
    QVERIFY(Schedule::Parse(schedule.Words(), again, error));
    QCOMPARE(again, schedule);
    // systemd reads the calendar as we mean it.
    QByteArray output;
    // This needs systemd-analyze on the machine. The exit status shows that the expression is
    // valid; the next check shows what it means to systemd.
    QCOMPARE(brmtest::runProgram(QStringLiteral("systemd-analyze"), {QStringLiteral("calendar"), onCalendar}, &output),
             0);
    // The normalized form must be the very text OnCalendar gave, so it is already in systemd's own
    // spelling and day order and can be compared as it is elsewhere.
    QVERIFY2(output.contains(QByteArray(QByteArray("Normalized form: ") + onCalendar.toUtf8())), output.constData());
}

void tst_Schedule::nextRun_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<qint64>("period");
    // A Thursday, which the weekly rows count on: "jeu" at 09:00 has already passed at 10:00, so
    // its next run is a full week away.
    const QDateTime thursday10(QDate(2026, 12, 24), QTime(10, 0));
    QTest::newRow("daily, later today") << QStringList{"daily", "11:00"} << thursday10
                                        << QDateTime(QDate(2026, 12, 24), QTime(11, 0)) << qint64(86400);
    // The next run is strictly later than the given moment; otherwise a set that runs at 10:00
    // sharp would be told that its next run is now.
    QTest::newRow("daily, at this very minute: tomorrow")
        << QStringList{"daily", "10:00"} << thursday10 << QDateTime(QDate(2026, 12, 25), QTime(10, 0))
        << qint64(86400);
    QTest::newRow("weekly, next week") << QStringList{"weekly", "jeu", "09:00"} << thursday10
                                       << QDateTime(QDate(2026, 12, 31), QTime(9, 0)) << qint64(7 * 86400);
    // Between Monday and Tuesday there is one day, between Tuesday and the next Monday six. The
    // period is the wider gap, or a set would count as late in the middle of its normal pause.
    QTest::newRow("weekly, widest gap") << QStringList{"weekly", "lun,mar", "09:00"} << thursday10
                                        << QDateTime(QDate(2026, 12, 28), QTime(9, 0)) << qint64(6 * 86400);
    // From 10:59 the next full hour is one minute away, while the period stays at 3600 seconds.
    QTest::newRow("hourly") << QStringList{"hourly"} << thursday10.addSecs(59 * 60)
                            << QDateTime(QDate(2026, 12, 24), QTime(11, 0)) << qint64(3600);
}

void tst_Schedule::nextRun()
{
    QFETCH(QStringList, words);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, next);
    QFETCH(qint64, period);
    Schedule schedule;
    QString error;
    QVERIFY(Schedule::Parse(words, schedule, error));
    QCOMPARE(schedule.NextRun(from), next);
    QCOMPARE(schedule.PeriodSeconds(), period);
    // Overdue once the last success is more than the period and a day back.
    QVERIFY(!schedule.IsOverdue(from.addSecs(-(period + 86400)), from));
    // The limit itself is still in time. For a daily set it is 86400 + 86400 = 172800 seconds: a
    // success that old is not overdue, one second older is.
    QVERIFY(schedule.IsOverdue(from.addSecs(-(period + 86400) - 1), from));
    // An invalid date stands for no success at all, and such a set is not called overdue.
    QVERIFY(!schedule.IsOverdue(QDateTime(), from));
}

void tst_Schedule::setKey_data()
{
    QTest::addColumn<QString>("name");
    for (const auto& [row, name] : HostileNames())
        QTest::newRow(row.constData()) << name;
    // Each é is two bytes in UTF-8 and each byte is escaped in four characters, so this name
    // escapes to 300 × 8 = 2400 characters before its extension and has to be cut.
    QTest::newRow("very long") << QString(300, u'é') + QStringLiteral(".ksv");
}

// A unit name systemd takes as it is, the escape systemd-escape itself gives,
// and a different name for the same set name in another folder.
void tst_Schedule::setKey()
{
    QFETCH(QString, name);
    const QString key = Key(name);
    // At most 64 characters of escaped name, then a tail of nine.
    QVERIFY(key.size() <= 64 + 9);
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9:_.\\\\-]+$"));
    QVERIFY2(valid.match(key).hasMatch(), qPrintable(key));
    // The escaped name is the same in both folders, so the difference has to come from the
    // nine-character tail.
    QVERIFY(key != SetKey(QStringLiteral("/ailleurs/") + name));
    QByteArray escaped;
    // The "--" keeps a name from being read as an option. No shell is involved, so quotes, dollars
    // and new lines reach systemd-escape as they are.
    QCOMPARE(brmtest::runProgram(QStringLiteral("systemd-escape"), {QStringLiteral("--"), name.chopped(4)}, &escaped), 0);
    const QString expected = QString::fromUtf8(escaped.trimmed());
    // Cut short, never inside an escape.
    if (expected.size() <= 64)
        QCOMPARE(key.chopped(9), expected);
    else
        QVERIFY2(expected.startsWith(key.chopped(9)) && key.size() > 9 + 60, qPrintable(key));
}

// Crosses the four kinds of schedule with the six names, 24 rows in all, so a quoting slip in
// either unit is caught whatever the calendar looks like.
void tst_Schedule::unitsVerify_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("name");
    const QList<QPair<const char*, QStringList>> kinds{
        {"daily", {"daily", "02:30"}},
        {"weekly", {"weekly", "lun,mer,ven", "21:15"}},
        {"hourly", {"hourly"}},
        {"daily without catch-up", {"daily", "02:30", "--no-catch-up"}},
    };
    for (const auto& [kind, words] : kinds) {
        for (const auto& [row, name] : HostileNames())
            QTest::addRow("%s, %s", kind, row.constData()) << words << name;
    }
}

// systemd-analyze verify takes both units without a word, and reads from
// them the set path and the schedule they were written for.
void tst_Schedule::unitsVerify()
{
    QFETCH(QStringList, words);
    QFETCH(QString, name);
    Schedule schedule;
    QString error;
    QVERIFY(Schedule::Parse(words, schedule, error));
    brmtest::TempTree tree;
    const QString set = tree.path(name);
    // The real program is named because systemd-analyze verify also checks that the command of
    // ExecStart exists and can be executed.
    const QString program = brmtest::binDir() + QStringLiteral("/korvane");
    // Both files take this one base name, which is how systemd pairs a timer with its service by
    // default.
    const QString unit = SystemdTimer::UnitName(set);
    QVERIFY(tree.file(unit + QStringLiteral(".service"), SystemdTimer::ServiceUnit(program, set, schedule)));
    QVERIFY(tree.file(unit + QStringLiteral(".timer"), SystemdTimer::TimerUnit(set, schedule)));

    QProcess verify;
    verify.start(QStringLiteral("systemd-analyze"),
                 {QStringLiteral("verify"), tree.path(unit + QStringLiteral(".timer")),
                  tree.path(unit + QStringLiteral(".service"))});
    QVERIFY(verify.waitForFinished(30000));
    // verify can exit with 0 and still print warnings, about an unknown directive for instance, so
    // both outputs are gathered and have to be empty.
    const QByteArray said = verify.readAllStandardError() + verify.readAllStandardOutput();
    QVERIFY2(verify.exitCode() == 0, said.constData());
    QVERIFY2(said.isEmpty(), said.constData());

    const QByteArray timer = tree.read(unit + QStringLiteral(".timer"));
    // The new line on each side ties the match to a whole line: the same text inside a description
    // or a path would not count.
    QVERIFY(timer.contains(QByteArray("\nOnCalendar=" + schedule.OnCalendar().toUtf8() + '\n')));
    QVERIFY(timer.contains(schedule.catchUp ? "\nPersistent=true\n" : "\nPersistent=false\n"));
    // One directive a line: the name never starts a line of its own.
    const QByteArray service = tree.read(unit + QStringLiteral(".service"));
    for (const QByteArray& text : {timer, service})
        QVERIFY(!text.contains("\nExecStartPre"));
    // Each section header is counted at a line start. The "new line" name contains "[Service]"
    // after a line break, so writing it raw into the unit would give a fourth header here.
    QCOMPARE(service.count("\n["), 3); // Unit, Service, X-Korvane
    QCOMPARE(timer.count("\n["), 4);   // Unit, Timer, Install, X-Korvane
    // The "=" right after ExecStart leaves ExecStartPre out of this count, which is checked on its
    // own above.
    QCOMPARE(service.count("\nExecStart="), 1);
}

// On a real user manager: the timer enabled and waiting, listed, then gone
// with its units.
void tst_Schedule::managerEnablesAndRemoves()
{
    Sandbox sandbox;
    QVERIFY(startSandbox(sandbox, true));
    brmtest::TempTree tree;
    const QString set = writeSet(tree, QStringLiteral("Travail hebdomadaire.ksv"));
    QVERIFY(!set.isEmpty());

    Ran ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("weekly"),
                               QStringLiteral("mar,sam"), QStringLiteral("03:45")});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    // The test works the name out from the set's path by itself, so it also checks that korvane
    // used the same path, unchanged, for its unit.
    const QString timer = SystemdTimer::UnitName(set) + QStringLiteral(".timer");
    QVERIFY2(ran.out.contains(timer), qPrintable(ran.out));
    QVERIFY(QFileInfo::exists(sandbox.unitFolder() + u'/' + timer));

    // The options shared by the systemctl calls: the user's manager rather than the system's, and
    // output that never waits in a pager.
    const QStringList user{QStringLiteral("--user"), QStringLiteral("--no-pager")};
    // Enabled and active are separate states: the first brings the timer back at the next start of
    // the manager, the second means that it is waiting now.
    QCOMPARE(sandbox.run(QStringLiteral("systemctl"), user + QStringList{QStringLiteral("is-enabled"), timer}).out.trimmed(),
             QStringLiteral("enabled"));
    QCOMPARE(sandbox.run(QStringLiteral("systemctl"), user + QStringList{QStringLiteral("is-active"), timer}).out.trimmed(),
             QStringLiteral("active"));
    // The property comes from the manager's memory, not from the file, so it proves that the
    // manager has loaded the new unit.
    ran = sandbox.run(QStringLiteral("systemctl"),
                      user + QStringList{QStringLiteral("show"), timer, QStringLiteral("--property=TimersCalendar")});
    QVERIFY2(ran.out.contains(QStringLiteral("OnCalendar=Tue,Sat *-*-* 03:45:00")), qPrintable(ran.out));

    ran = sandbox.korvane({QStringLiteral("--schedules")});
    QCOMPARE(ran.status, 0);
    // The new line after the path shows that the list prints it whole, with nothing following it
    // on its line.
    QVERIFY2(ran.out.contains(set + u'\n'), qPrintable(ran.out));
    QVERIFY2(ran.out.contains(QStringLiteral("le mardi et le samedi à 03:45, rattrapage au démarrage")), qPrintable(ran.out));
    QVERIFY2(ran.out.contains(QStringLiteral("Prochaine exécution : ")), qPrintable(ran.out));

    // Changed: the same units, the new calendar, in force at once.
    ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("hourly")});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    // Asking the manager again matters here: a file rewritten without a reload would still show
    // Tuesday and Saturday.
    ran = sandbox.run(QStringLiteral("systemctl"),
                      user + QStringList{QStringLiteral("show"), timer, QStringLiteral("--property=TimersCalendar")});
    QVERIFY2(ran.out.contains(QStringLiteral("OnCalendar=*-*-* *:00:00")), qPrintable(ran.out));

    ran = sandbox.korvane({QStringLiteral("--unschedule"), set});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QCOMPARE(QDir(sandbox.unitFolder()).entryList({QStringLiteral("korvane-*")}), QStringList());
    // With --all the inactive timers are listed too, so a timer missing here is really unloaded,
    // not merely stopped.
    ran = sandbox.run(QStringLiteral("systemctl"), user + QStringList{QStringLiteral("list-timers"), QStringLiteral("--all")});
    QVERIFY2(!ran.out.contains(timer), qPrintable(ran.out));
    QVERIFY(!QFileInfo::exists(sandbox.unitFolder() + QStringLiteral("/timers.target.wants/") + timer));
    // Removing a schedule that is no longer there is an error with its own message, not a silent
    // success.
    ran = sandbox.korvane({QStringLiteral("--unschedule"), set});
    QCOMPARE(ran.status, 1);
    QVERIFY2(ran.err.contains(QStringLiteral("n'est pas planifié")), qPrintable(ran.err));
}

// A run the computer missed (the timer's last run two days ago, its time
// passed today) is made up as soon as the timer starts: the manager runs
// korvane on the set, whose name is as hostile as a name gets.
void tst_Schedule::timerCatchesUpMissedRun()
{
    Sandbox sandbox;
    QVERIFY(startSandbox(sandbox, true));
    brmtest::TempTree tree;
    // Holds a specifier, a variable, quotes, a backslash and a line break that would open a
    // section; here the manager itself has to turn the escaped form back into the path.
    const QString name = QStringLiteral("Nuit 100% $HOME \"a\\b\"\n[Service].ksv");
    const QString set = writeSet(tree, name);
    QVERIFY(!set.isEmpty());
    const QString unit = SystemdTimer::UnitName(set);

    // The last run the manager remembers: two days ago.
    const QString stamps = sandbox.dataHome() + QStringLiteral("/systemd/timers");
    QVERIFY(QDir().mkpath(stamps));
    const QString stamp = stamps + QStringLiteral("/stamp-") + unit + QStringLiteral(".timer");
    QVERIFY(tree.file(QStringLiteral("stamp"), {}));
    QVERIFY(QFile::rename(tree.path(QStringLiteral("stamp")), stamp));
    const time_t twoDaysAgo = QDateTime::currentDateTime().addDays(-2).toSecsSinceEpoch();
    utimbuf times{twoDaysAgo, twoDaysAgo};
    // The time is set after the move, because QFile::rename may have to copy between file systems,
    // which would leave a fresh date on the file. It has to be in place before the timer starts.
    QCOMPARE(::utime(QFile::encodeName(stamp).constData(), &times), 0);

    // Two minutes back is surely past once the seconds are cut off: 14:30:50 gives 14:28. Just
    // after midnight the time wraps to the evening before, which still lies after the stamp, so a
    // run is missed in that case too.
    const QTime passed = QTime::currentTime().addSecs(-120);
    Ran ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("daily"),
                               passed.toString(QStringLiteral("HH:mm"))});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));

    // The archive takes the set's name without its extension, then 01.zip. Finding it under this
    // exact name shows that the hostile path came through the unit unharmed.
    const QString archive = tree.path(QStringLiteral("dest/") + name.chopped(4) + QStringLiteral("01.zip"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(archive), 60000);
    QStringList entries = runtest::ArchiveEntries(archive);
    // Sorted, as the order in which the files were archived is of no interest here; "deux" then
    // comes before "un".
    entries.sort();
    QCOMPARE(entries, (QStringList{runtest::EntryName(tree.path(QStringLiteral("src/deux.txt"))),
                                   runtest::EntryName(tree.path(QStringLiteral("src/un.txt")))}));
    // The service ended well.
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.run(QStringLiteral("systemctl"),
                                          {QStringLiteral("--user"), QStringLiteral("show"), unit + QStringLiteral(".service"),
                                           QStringLiteral("--property=Result,ExecMainStatus")})
                                  .out,
                              QStringLiteral("Result=success\nExecMainStatus=0\n"), 30000);
    // The run's line in the set's history, and as the list tells it. The
    // archive shows a moment before the run ends and writes its line.
    QTRY_VERIFY2_WITH_TIMEOUT((ran = sandbox.korvane({QStringLiteral("--history"), set}))
                                  .out.contains(QStringLiteral(", console) : Opération terminée. [code 0]\n  Archive : ") + archive),
                              qPrintable(ran.out), 30000);
    // The list must tell the same outcome as the history did, now as the set's last run.
    ran = sandbox.korvane({QStringLiteral("--schedules")});
    QVERIFY2(ran.out.contains(QStringLiteral("  Dernière exécution : ")), qPrintable(ran.out));
    QVERIFY2(ran.out.contains(QStringLiteral("console) : Opération terminée. [code 0]")), qPrintable(ran.out));
    qInfo("%s", qPrintable(ran.out));
    QVERIFY(sandbox.korvane({QStringLiteral("--unschedule"), set}).status == 0);
}

// Without a user manager: one marked line in the real crontab, the user's
// other lines kept byte for byte, changed in place, removed alone.
void tst_Schedule::crontabFallback()
{
    Sandbox sandbox;
    QVERIFY(startSandbox(sandbox, false));
    brmtest::TempTree tree;
    const QString set = writeSet(tree, QStringLiteral("Travail.ksv"));
    QVERIFY(!set.isEmpty());
    // The last line is a trap: it ends in korvane's own marker word, yet belongs to the user. A
    // program that looked for that word alone would take the line for its own and change or remove
    // it.
    const QByteArray mine = "# mes tâches\nMAILTO=\"\"\n*/5 * * * * date +\\%s >> /tmp/x # korvane-planification\n";
    // With "-" the crontab program reads the whole new table from its standard input.
    QCOMPARE(sandbox.run(QStringLiteral("crontab"), {QStringLiteral("-")}, 10000, mine).status, 0);

    Ran ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("daily"), QStringLiteral("02:30")});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QVERIFY2(ran.out.contains(QStringLiteral("(crontab)")), qPrintable(ran.out));
    // cron does not make up for missed runs, and the user must be told so when the fallback is
    // taken.
    QVERIFY2(ran.out.contains(QStringLiteral("ne rattrape pas")), qPrintable(ran.out));
    QString error;
    Schedule daily;
    QVERIFY(Schedule::Parse({QStringLiteral("daily"), QStringLiteral("02:30")}, daily, error));
    const QString line = CrontabEntry::Line(brmtest::binDir() + QStringLiteral("/korvane"), set, daily, error);
    // The whole table is compared, so the user's lines must be unchanged and korvane's must come
    // after them, as the only addition.
    QCOMPARE(sandbox.run(QStringLiteral("crontab"), {QStringLiteral("-l")}).out, QString::fromUtf8(mine) + line + u'\n');
    // The fallback must leave no unit files behind; a user manager started later would find them
    // and the set would be scheduled twice.
    QVERIFY(QDir(sandbox.unitFolder()).entryList({QStringLiteral("korvane-*")}).isEmpty());

    ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("weekly"), QStringLiteral("dim"),
                           QStringLiteral("04:00")});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    const QString crontab = sandbox.run(QStringLiteral("crontab"), {QStringLiteral("-l")}).out;
    QVERIFY(crontab.startsWith(QString::fromUtf8(mine)));
    // The space after the word tells the two kinds of line apart: the user's line ends right after
    // it. One match therefore means that the weekly line replaced the daily one instead of joining
    // it.
    QCOMPARE(crontab.count(QStringLiteral("korvane-planification ")), 1);
    // Minute 0, hour 4, day 0 for Sunday, then the command, which opens with a single quote.
    QVERIFY2(crontab.contains(QStringLiteral("\n0 4 * * 0 '")), qPrintable(crontab));

    ran = sandbox.korvane({QStringLiteral("--schedules")});
    QVERIFY2(ran.out.contains(set + QStringLiteral("\n  le dimanche à 04:00, sans rattrapage")), qPrintable(ran.out));

    ran = sandbox.korvane({QStringLiteral("--unschedule"), set});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    // Byte for byte the table from before the first scheduling, including the user's line that
    // ends in the marker word.
    QCOMPARE(sandbox.run(QStringLiteral("crontab"), {QStringLiteral("-l")}).out, QString::fromUtf8(mine));
    ran = sandbox.korvane({QStringLiteral("--schedules")});
    QCOMPARE(ran.out, QStringLiteral("Aucun set de sauvegarde n'est planifié.\n"));

    // A path no crontab line can carry is refused, and nothing is written.
    const QString broken = writeSet(tree, QStringLiteral("deux\nlignes.ksv"));
    ran = sandbox.korvane({QStringLiteral("--schedule"), broken, QStringLiteral("hourly")});
    QCOMPARE(ran.status, 1);
    QVERIFY2(ran.err.contains(QStringLiteral("caractère de contrôle")), qPrintable(ran.err));
    // The refusal has to come before the table is written, or a half-made line could reach cron.
    QCOMPARE(sandbox.run(QStringLiteral("crontab"), {QStringLiteral("-l")}).out, QString::fromUtf8(mine));
}

void tst_Schedule::crontabLineRunsTheSet_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("Travail.ksv");
    // The \\n in this literal is a backslash and the letter n, not a line break, so a crontab line
    // can carry the name.
    QTest::newRow("quote, percent, variables, shell words")
        << QStringLiteral("l'été 100% $HOME `id` ; & \\n *.ksv");
}

// The command of the line, as cron hands it to /bin/sh (a bare "%" a new
// line, "\%" a "%"), runs korvane on exactly that set.
void tst_Schedule::crontabLineRunsTheSet()
{
    QFETCH(QString, name);
    brmtest::TempTree tree;
    const QString set = writeSet(tree, name);
    QVERIFY(!set.isEmpty());
    Schedule schedule;
    QString error;
    QVERIFY(Schedule::Parse({QStringLiteral("hourly")}, schedule, error));
    const QString line = CrontabEntry::Line(brmtest::binDir() + QStringLiteral("/korvane"), set, schedule, error);
    QVERIFY2(!line.isEmpty(), qPrintable(error));
    // Five spaces end the five time fields; everything after them is the command, its own spaces
    // kept.
    QString command = line.section(u' ', 5);
    // Looks for a % at the start or after a character other than a backslash. This must come
    // before the replacement below, which removes the backslashes it looks for.
    QVERIFY2(!QRegularExpression(QStringLiteral("(^|[^\\\\])%")).match(command).hasMatch(), qPrintable(command));
    // Does the part of cron: "100\%" in the line becomes "100%" in the command given to the shell.
    command.replace(QStringLiteral("\\%"), QStringLiteral("%"));

    QProcess sh;
    QProcessEnvironment env = runtest::BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    sh.setProcessEnvironment(env);
    // A real shell reads the command, so $HOME, `id`, ; and & stay text only if the quoting holds,
    // the apostrophe in "l'été" included.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY(sh.waitForFinished(60000));
    QCOMPARE(sh.exitCode(), 0);
    // Only a run on the set of exactly this name leaves an archive of this name.
    QVERIFY(QFileInfo::exists(tree.path(QStringLiteral("dest/") + name.chopped(4) + QStringLiteral("01.zip"))));

    ScheduledSet read;
    // Reads the line as it stands in the crontab, with its escapes, and has to give back the path
    // and schedule it was made from; the list and the removal depend on this.
    QVERIFY(CrontabEntry::ReadLine(line, read));
    QCOMPARE(read.setPath, set);
    QCOMPARE(read.schedule, schedule);
}

// A set moved away from where it was scheduled: the list says its file is gone.
void tst_Schedule::movedSetIsSaid()
{
    Sandbox sandbox;
    QVERIFY(startSandbox(sandbox, false));
    brmtest::TempTree tree;
    const QString set = writeSet(tree, QStringLiteral("Déplacé.ksv"));
    QVERIFY(!set.isEmpty());
    Ran ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("daily"), QStringLiteral("12:00")});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    // Only the file moves. The crontab line still holds the old path, which is what the list then
    // has to report on.
    QVERIFY(QFile::rename(set, tree.path(QStringLiteral("Ailleurs.ksv"))));
    ran = sandbox.korvane({QStringLiteral("--schedules")});
    // A set that is gone does not make the list fail: its entry is still shown, under the old path
    // and with its schedule, so the user can find it and remove it.
    QCOMPARE(ran.status, 0);
    QVERIFY2(ran.out.contains(set + QStringLiteral("\n  tous les jours à 12:00")), qPrintable(ran.out));
    QVERIFY2(ran.out.contains(QStringLiteral("Le fichier du set est introuvable")), qPrintable(ran.out));
    // Scheduling a set that is not there is refused.
    ran = sandbox.korvane({QStringLiteral("--schedule"), set, QStringLiteral("daily"), QStringLiteral("12:00")});
    QCOMPARE(ran.status, 1);
    QVERIFY2(ran.err.contains(QStringLiteral("introuvable")), qPrintable(ran.err));
}

// No window is opened, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(tst_Schedule)
#include "tst_schedule.moc"
