// The schedule dialog, used with the keyboard and the mouse: what it writes
// for each kind of schedule on a real systemd user manager (units checked by
// systemd-analyze, the timer enabled, changed, removed) and on the real
// crontab without one; the editor's menu that opens it, an unsaved set saved
// first; a timer it set seen running the set, and the run in the history
// window; schedules whose set file is gone, said at the editor's start.
#include "brmbrowser.h"
#include "crontabentry.h"
#include "frmedition.h"
#include "frmhistorique.h"
#include "frmplanification.h"
#include "history.h"
#include "lastbackupline.h"
#include "modalanswers.h"
#include "privatebus.h"
#include "privatescheduling.h"
#include "runsupport.h"
#include "schedule.h"
#include "scheduledialogs.h"
#include "systemdtimer.h"
#include "temptree.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include <utime.h>

using namespace scheduletest;

namespace {

const QString kNotScheduled =
    QStringLiteral("Ce set n'est pas planifié : il ne s'exécute que lorsque vous le lancez.");
const QString kCrontabNote = QStringLiteral(
    "Sans gestionnaire systemd de l'utilisateur, la planification passe par la crontab, qui ne "
    "rattrape pas les exécutions manquées.");
const QString kRemove =
    QStringLiteral("Ce set de sauvegarde ne s'exécutera plus de lui-même.\nRetirer sa planification ?");
const QString kScheduleUnnamed = QStringLiteral(
    "Ce set de sauvegarde n'a pas de nom.\n"
    "Pour être planifié, il doit d'abord être enregistré dans un fichier.\n"
    "Voulez-vous l'enregistrer ?");
// Lines of the user's own that the crontab must keep as they are.
const QByteArray kMine = "# mes tâches\nMAILTO=\"\"\n*/5 * * * * date >> /tmp/x\n";

QString Program()
{
    return brmtest::binDir() + QStringLiteral("/korvane");
}

Schedule Parsed(const QStringList& words)
{
    Schedule schedule;
    QString error;
    if (!Schedule::Parse(words, schedule, error))
        qWarning("%s", qPrintable(error));
    return schedule;
}

QString Capitalized(QString text)
{
    text[0] = text[0].toUpper();
    return text;
}

/// The next-run line for schedule, as it may read a moment before or after.
QStringList NextRunLines(const Schedule& schedule)
{
    const QDateTime now = QDateTime::currentDateTime();
    QStringList lines;
    for (const QDateTime& from : {now.addSecs(-60), now, now.addSecs(60)})
        lines << QStringLiteral("Prochaine exécution : ") + History::DateText(schedule.NextRun(from));
    return lines;
}

/// A click on a check box or option button where its box is drawn (the
/// rest of a wide button is no place to click).
void ClickBox(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

/// What the user does in the dialog to ask for schedule: the kind's option
/// clicked, the days clicked, the time typed after Alt+L, the catch-up box
/// clicked where it must change.
void Choose(frmPlanification& dialog, const Schedule& schedule)
{
    ClickBox(dialog.optFrequence(int(schedule.kind)));
    if (schedule.kind == Schedule::Kind::Weekly) {
        for (int day = 1; day <= 7; ++day) {
            if (dialog.chkJour(day)->isChecked() != schedule.days.contains(day))
                ClickBox(dialog.chkJour(day));
        }
    }
    if (schedule.kind != Schedule::Kind::Hourly) {
        QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
        QTest::keyClicks(dialog.txtHeure(), schedule.time.toString(QStringLiteral("HHmm")));
    }
    if (dialog.chkRattrapage()->isEnabled() && dialog.chkRattrapage()->isChecked() != schedule.catchUp)
        ClickBox(dialog.chkRattrapage());
}

/// A run's date as the last-backup line writes it.
QString LineDate(const RunRecord& run)
{
    return QLocale(QLocale::French, QLocale::France).toString(run.start, QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

} // namespace

class tst_frmPlanification : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void crontabKinds_data();
    void crontabKinds();
    void systemdKinds_data();
    void systemdKinds();
    void weekWithoutDayRefused();
    void editorMenuOpensDialog();
    void unsavedSetSavedFirst();
    void timerRunsTheSet();
    void missingSetFiles();

private:
    /// A set of one file saving into dest, named name.
    QString writeSet(const QString& name);
    /// The dialog for set, shown and active.
    std::unique_ptr<frmPlanification> openDialog(const QString& set);
    bool manager(bool on);

    brmtest::PrivateBus m_bus;
    UserManager m_manager;
    std::unique_ptr<brmtest::TempTree> m_tree;
};

void tst_frmPlanification::initTestCase()
{
    QString why;
    QVERIFY2(InPrivateScheduling(why), qPrintable(why));
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
    // The manager's services reach the same engine.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ScheduleDialogs::SetSchedulerSetup(SchedulerSetup{Program(), 30000});
}

void tst_frmPlanification::cleanupTestCase()
{
    m_manager.stop();
}

void tst_frmPlanification::init()
{
    // Nothing of one test's schedules in the next.
    Run(QStringLiteral("crontab"), {QStringLiteral("-r")});
    QDir units(SystemdTimer::UnitFolder());
    for (const QString& file : units.entryList({QStringLiteral("korvane-*")}, QDir::Files))
        units.remove(file);
    QDir(History::Folder()).removeRecursively();
    QFile::remove(QFileInfo(History::Folder()).absolutePath() + QStringLiteral("/avis.json"));
    Common::CurrentSetPath.clear();
    m_tree = std::make_unique<brmtest::TempTree>();
}

bool tst_frmPlanification::manager(bool on)
{
    if (!on) {
        m_manager.stop();
        return true;
    }
    QString why;
    const bool started = m_manager.start(why);
    if (!started)
        qWarning("%s", qPrintable(why));
    return started;
}

QString tst_frmPlanification::writeSet(const QString& name)
{
    if (!m_tree->file(QStringLiteral("src/lettre.txt"), "Bonjour") || !m_tree->folder(QStringLiteral("dest")))
        return {};
    const QString set = m_tree->path(name);
    if (!runtest::WriteRawSet(set, runtest::SetLines(m_tree->path(QStringLiteral("dest")), QStringLiteral("1"), 3,
                                                     QStringLiteral("0"), QStringLiteral("0"),
                                                     {QStringLiteral("X") + m_tree->path(QStringLiteral("src/lettre.txt"))})))
        return {};
    return set;
}

std::unique_ptr<frmPlanification> tst_frmPlanification::openDialog(const QString& set)
{
    auto dialog = std::make_unique<frmPlanification>(set, ScheduleDialogs::MakeScheduler());
    dialog->show();
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog.get()))
        return {};
    return dialog;
}

void tst_frmPlanification::crontabKinds_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("changed");
    QTest::newRow("daily") << QStringList{"daily", "07:30"} << QStringList{"hourly"};
    QTest::newRow("weekly") << QStringList{"weekly", "lun,mer,ven", "21:15"} << QStringList{"daily", "00:05"};
    QTest::newRow("hourly") << QStringList{"hourly"} << QStringList{"weekly", "dim", "04:00"};
}

// Without a user manager: one marked line, the user's own lines kept; the
// catch-up box off and greyed, the note saying why.
void tst_frmPlanification::crontabKinds()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, changed);
    QVERIFY(manager(false));
    QCOMPARE(Run(QStringLiteral("crontab"), {QStringLiteral("-")}, kMine).status, 0);
    const QString set = writeSet(QStringLiteral("Travail.ksv"));
    QVERIFY(!set.isEmpty());

    auto dialog = openDialog(set);
    QVERIFY(dialog);
    QCOMPARE(dialog->lblActuelle()->text(), kNotScheduled);
    QVERIFY(dialog->lblProchaine()->isHidden());
    QVERIFY(dialog->lblNote()->isVisible());
    QCOMPARE(dialog->lblNote()->text(), kCrontabNote);
    QVERIFY(!dialog->chkRattrapage()->isEnabled());
    QVERIFY(!dialog->chkRattrapage()->isChecked());
    QVERIFY(!dialog->cmdRetirer()->isEnabled());
    QCOMPARE(dialog->cmdPlanifier()->text(), QStringLiteral("&Planifier"));

    // Asked with catch-up off: the crontab has none.
    Schedule schedule = Parsed(words + QStringList{QStringLiteral("--no-catch-up")});
    Choose(*dialog, schedule);
    QCOMPARE(dialog->ScheduleShown(), schedule);
    QTest::mouseClick(dialog->cmdPlanifier(), Qt::LeftButton);
    QString error;
    QCOMPARE(Crontab(), QString::fromUtf8(kMine) + CrontabEntry::Line(Program(), set, schedule, error) + u'\n');
    QCOMPARE(dialog->lblActuelle()->text(),
             Capitalized(schedule.Description())
                 + QStringLiteral(", sans rattrapage (cron ne rattrape pas les exécutions manquées).\n"
                                  "Planificateur : crontab de l'utilisateur."));
    QVERIFY(dialog->lblProchaine()->isVisible());
    QVERIFY2(NextRunLines(schedule).contains(dialog->lblProchaine()->text()), qPrintable(dialog->lblProchaine()->text()));
    QCOMPARE(dialog->cmdPlanifier()->text(), QStringLiteral("&Modifier"));
    QVERIFY(dialog->cmdRetirer()->isEnabled());

    // A dialog opened again shows what is there.
    auto again = openDialog(set);
    QVERIFY(again);
    QCOMPARE(again->ScheduleShown(), schedule);
    again.reset();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));

    // Changed: still one line, the new one.
    schedule = Parsed(changed + QStringList{QStringLiteral("--no-catch-up")});
    Choose(*dialog, schedule);
    QVERIFY2(dialog->ScheduleShown() == schedule, qPrintable(dialog->ScheduleShown().Words().join(u' ')));
    QTest::mouseClick(dialog->cmdPlanifier(), Qt::LeftButton);
    const QString crontab = Crontab();
    QCOMPARE(crontab, QString::fromUtf8(kMine) + CrontabEntry::Line(Program(), set, schedule, error) + u'\n');
    QCOMPARE(crontab.count(QStringLiteral("korvane-planification")), 1);

    // Removed, after the question: the user's lines as they were.
    ModalAnswers answers;
    answers.box(QMessageBox::Yes);
    QTest::mouseClick(dialog->cmdRetirer(), Qt::LeftButton);
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kRemove);
    QCOMPARE(answers.seen.last().icon, QMessageBox::Question);
    QCOMPARE(Crontab(), QString::fromUtf8(kMine));
    QCOMPARE(dialog->lblActuelle()->text(), kNotScheduled);
    QCOMPARE(dialog->cmdPlanifier()->text(), QStringLiteral("&Planifier"));
    QVERIFY(!dialog->cmdRetirer()->isEnabled());
    QVERIFY(answers.unexpected.isEmpty());
}

void tst_frmPlanification::systemdKinds_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("changed");
    QTest::newRow("daily") << QStringList{"daily", "07:30"} << QStringList{"hourly"};
    QTest::newRow("weekly") << QStringList{"weekly", "mar,sam", "03:45"} << QStringList{"daily", "23:59"};
    QTest::newRow("hourly") << QStringList{"hourly"} << QStringList{"weekly", "lun,jeu", "12:00"};
    QTest::newRow("daily without catch-up") << QStringList{"daily", "02:30", "--no-catch-up"}
                                            << QStringList{"daily", "02:30"};
}

// On a real user manager: the units written, taken by systemd-analyze
// without a word, the timer enabled on its calendar; changed; removed.
void tst_frmPlanification::systemdKinds()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, changed);
    QVERIFY(manager(true));
    const QString set = writeSet(QStringLiteral("Travail d'été 100%.ksv"));
    QVERIFY(!set.isEmpty());
    const QString unit = SystemdTimer::UnitName(set);
    const QString timer = SystemdTimer::UnitFolder() + u'/' + unit + QStringLiteral(".timer");
    const QString service = SystemdTimer::UnitFolder() + u'/' + unit + QStringLiteral(".service");

    auto dialog = openDialog(set);
    QVERIFY(dialog);
    QVERIFY(dialog->lblNote()->isHidden());
    QVERIFY(dialog->chkRattrapage()->isEnabled());
    QVERIFY(dialog->chkRattrapage()->isChecked()); // on by default
    QCOMPARE(dialog->lblActuelle()->text(), kNotScheduled);

    for (const QStringList& asked : {words, changed}) {
        const Schedule schedule = Parsed(asked);
        Choose(*dialog, schedule);
        QVERIFY2(dialog->ScheduleShown() == schedule, qPrintable(dialog->ScheduleShown().Words().join(u' ')));
        QTest::mouseClick(dialog->cmdPlanifier(), Qt::LeftButton);

        Said said = Run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), timer, service});
        QVERIFY2(said.status == 0, qPrintable(said.err));
        QVERIFY2(said.out.isEmpty() && said.err.isEmpty(), qPrintable(said.out + said.err));
        QFile file(timer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains(QByteArray("\nOnCalendar=" + schedule.OnCalendar().toUtf8() + '\n')));
        QVERIFY(text.contains(schedule.catchUp ? "\nPersistent=true\n" : "\nPersistent=false\n"));

        QCOMPARE(Systemctl({QStringLiteral("is-enabled"), unit + QStringLiteral(".timer")}).out.trimmed(),
                 QStringLiteral("enabled"));
        QCOMPARE(Systemctl({QStringLiteral("is-active"), unit + QStringLiteral(".timer")}).out.trimmed(),
                 QStringLiteral("active"));
        said = Systemctl({QStringLiteral("show"), unit + QStringLiteral(".timer"), QStringLiteral("--property=TimersCalendar")});
        QVERIFY2(said.out.contains(QStringLiteral("OnCalendar=") + schedule.OnCalendar() + u' '), qPrintable(said.out));

        QCOMPARE(dialog->lblActuelle()->text(),
                 Capitalized(schedule.Description())
                     + (schedule.catchUp ? QStringLiteral(", avec rattrapage au démarrage si une exécution a été manquée.")
                                         : QStringLiteral(", sans rattrapage."))
                     + QStringLiteral("\nPlanificateur : gestionnaire systemd de l'utilisateur (%1.timer).").arg(unit));
        QVERIFY2(NextRunLines(schedule).contains(dialog->lblProchaine()->text()), qPrintable(dialog->lblProchaine()->text()));
        QCOMPARE(dialog->cmdPlanifier()->text(), QStringLiteral("&Modifier"));
        QVERIFY(Crontab().isEmpty());
    }

    ModalAnswers answers;
    answers.box(QMessageBox::No);
    QTest::mouseClick(dialog->cmdRetirer(), Qt::LeftButton);
    QVERIFY(answers.done());
    QVERIFY(QFileInfo::exists(timer)); // No keeps it
    answers.box(QMessageBox::Yes);
    QTest::mouseClick(dialog->cmdRetirer(), Qt::LeftButton);
    QVERIFY(answers.done());
    QVERIFY(!QFileInfo::exists(timer));
    QVERIFY(!QFileInfo::exists(service));
    QVERIFY(!Systemctl({QStringLiteral("list-timers"), QStringLiteral("--all")}).out.contains(unit));
    QCOMPARE(dialog->lblActuelle()->text(), kNotScheduled);
    QVERIFY(answers.unexpected.isEmpty());
}

// On chosen week days with no day: refused in the dialog, nothing written.
void tst_frmPlanification::weekWithoutDayRefused()
{
    QVERIFY(manager(false));
    const QString set = writeSet(QStringLiteral("Semaine.ksv"));
    auto dialog = openDialog(set);
    QVERIFY(dialog);
    ClickBox(dialog->optFrequence(1));
    QVERIFY(dialog->chkJour(1)->isEnabled());
    QVERIFY(!dialog->chkJour(1)->isChecked());
    ModalAnswers answers;
    answers.box(QMessageBox::Ok);
    QTest::mouseClick(dialog->cmdPlanifier(), Qt::LeftButton);
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, QStringLiteral("Cochez au moins un jour de la semaine."));
    QCOMPARE(answers.seen.last().icon, QMessageBox::Critical);
    QVERIFY(Crontab().isEmpty());
    QCOMPARE(dialog->lblActuelle()->text(), kNotScheduled);
    // Hourly: no day, no time to choose.
    ClickBox(dialog->optFrequence(2));
    QVERIFY(!dialog->chkJour(1)->isEnabled());
    QVERIFY(!dialog->txtHeure()->isEnabled());
}

// "&Sauvegardes" > "&Planifier..." from the keyboard opens the dialog of the
// set shown.
void tst_frmPlanification::editorMenuOpensDialog()
{
    QVERIFY(manager(false));
    const QString set = writeSet(QStringLiteral("Menu.ksv"));
    frmEdition e;
    e.show();
    e.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&e));
    e.OpenFich(set, true);

    ModalAnswers answers;
    QString shownFor;
    answers.dialog([&](QWidget* w) {
        auto* d = qobject_cast<frmPlanification*>(w);
        if (!d) {
            w->close();
            return;
        }
        shownFor = d->findChild<QLabel*>(QStringLiteral("lblSet"))->text();
        ClickBox(d->optFrequence(0));
        QTest::mouseClick(d->cmdPlanifier(), Qt::LeftButton);
        QTest::mouseClick(d->cmdFermer(), Qt::LeftButton);
    });
    QTest::keyClick(&e, Qt::Key_S, Qt::AltModifier);
    QMenu* menu = e.findChild<QMenu*>(QStringLiteral("mnuInutilisé_3"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_P);
    QTRY_VERIFY(answers.done());
    QCOMPARE(shownFor, QStringLiteral("Set de sauvegarde : ") + set);
    QVERIFY2(Crontab().contains(QStringLiteral("--console '") + set + u'\''), qPrintable(Crontab()));
    QVERIFY(answers.unexpected.isEmpty());
    QVERIFY(!answers.timedOut);
}

// A set without file: said, and saved first when the user agrees; No
// opens nothing.
void tst_frmPlanification::unsavedSetSavedFirst()
{
    QVERIFY(manager(false));
    QVERIFY(m_tree->file(QStringLiteral("src/note.txt"), "note"));
    QVERIFY(m_tree->folder(QStringLiteral("dest")));
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.brmBrowse()->SetText(m_tree->path(QStringLiteral("dest")));
    e.AppendDataLine(m_tree->path(QStringLiteral("src/note.txt")), QStringLiteral("X"), 0);
    e.pcChange = false;

    ModalAnswers answers;
    answers.box(QMessageBox::No);
    e.ScheduleSet();
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.last().text, kScheduleUnnamed);
    QCOMPARE(answers.seen.last().icon, QMessageBox::Question);
    QVERIFY(Common::CurrentSetPath.isEmpty());

    const QString path = m_tree->path(QStringLiteral("Nouveau.ksv"));
    bool dialogShown = false;
    answers.box(QMessageBox::Yes);
    answers.dialog([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) {
            w->close();
            return;
        }
        fd->selectFile(path);
        QMetaObject::invokeMethod(fd, "accept");
    });
    answers.dialog([&](QWidget* w) {
        dialogShown = qobject_cast<frmPlanification*>(w) != nullptr;
        w->close();
    });
    e.ScheduleSet();
    QTRY_VERIFY(answers.done());
    QVERIFY(dialogShown);
    QCOMPARE(Common::CurrentSetPath, path);
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(e.windowTitle(), QStringLiteral("Nouveau.ksv"));
    QVERIFY(answers.unexpected.isEmpty());
}

// A run the computer missed (the timer's last run two days ago, its time
// passed today), made up at once by the manager once the dialog has set
// the timer: the set runs, its history shows the run, in the editor's line
// and in the history window.
void tst_frmPlanification::timerRunsTheSet()
{
    QVERIFY(manager(true));
    const QString set = writeSet(QStringLiteral("Nuit.ksv"));
    QVERIFY(!set.isEmpty());
    const QString unit = SystemdTimer::UnitName(set);
    const QString stamps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/systemd/timers");
    QVERIFY(QDir().mkpath(stamps));
    const QString stamp = stamps + QStringLiteral("/stamp-") + unit + QStringLiteral(".timer");
    QFile touch(stamp);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();
    const time_t twoDaysAgo = QDateTime::currentDateTime().addDays(-2).toSecsSinceEpoch();
    utimbuf times{twoDaysAgo, twoDaysAgo};
    QCOMPARE(::utime(QFile::encodeName(stamp).constData(), &times), 0);

    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    e.OpenFich(set, true);
    QCOMPARE(e.lblDerniereSauvegarde()->text(), QStringLiteral("Dernière sauvegarde : aucune"));

    auto dialog = openDialog(set);
    QVERIFY(dialog);
    Schedule daily = Parsed({QStringLiteral("daily"), QTime::currentTime().addSecs(-120).toString(QStringLiteral("HH:mm"))});
    Choose(*dialog, daily);
    QVERIFY(dialog->chkRattrapage()->isChecked());
    QTest::mouseClick(dialog->cmdPlanifier(), Qt::LeftButton);

    const QString archive = m_tree->path(QStringLiteral("dest/Nuit01.zip"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(archive), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(Systemctl({QStringLiteral("show"), unit + QStringLiteral(".service"),
                                         QStringLiteral("--property=Result,ExecMainStatus")})
                                  .out,
                              QStringLiteral("Result=success\nExecMainStatus=0\n"), 30000);
    QCOMPARE(runtest::ArchiveEntries(archive), QStringList{runtest::EntryName(m_tree->path(QStringLiteral("src/lettre.txt")))});

    // The editor's line follows the history by itself.
    QTRY_VERIFY_WITH_TIMEOUT(e.lblDerniereSauvegarde()->text() != QStringLiteral("Dernière sauvegarde : aucune"), 10000);
    const QList<RunRecord> runs = History::Load(set);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].startedFrom, QStringLiteral("console"));
    QCOMPARE(e.lblDerniereSauvegarde()->text(),
             QStringLiteral("Dernière sauvegarde : ") + LineDate(runs[0])
                 + QStringLiteral(" — Opération terminée."));

    // A click on it: the history window, its row.
    QTest::mouseClick(e.lblDerniereSauvegarde(), Qt::LeftButton);
    auto* window = e.findChild<frmHistorique*>();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->lisHistorique()->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = window->lisHistorique()->topLevelItem(0);
    QCOMPARE(row->text(frmHistorique::Outcome), QStringLiteral("Opération terminée."));
    QCOMPARE(row->text(frmHistorique::Status), QStringLiteral("0"));
    QCOMPARE(row->text(frmHistorique::StartedFrom), QStringLiteral("console"));
    QVERIFY2(row->text(frmHistorique::Archive).startsWith(QStringLiteral("Nuit01.zip (")), qPrintable(row->text(frmHistorique::Archive)));
    qInfo("%s", qPrintable(History::Summary(runs[0])));
    window->close();
    QCOMPARE(History::Load(set).size(), 1);
}

// Schedules whose set file is gone: said once at the editor's start, with
// the offer to remove them; in the dialog of another set, with a button.
void tst_frmPlanification::missingSetFiles()
{
    QVERIFY(manager(false));
    const QString gone = writeSet(QStringLiteral("Parti.ksv"));
    const QString kept = writeSet(QStringLiteral("Reste.ksv"));
    const Scheduler scheduler = ScheduleDialogs::MakeScheduler();
    QString error;
    QVERIFY2(scheduler.Install(gone, Parsed({QStringLiteral("daily"), QStringLiteral("12:00")}), error), qPrintable(error));
    QVERIFY2(scheduler.Install(kept, Parsed({QStringLiteral("hourly")}), error), qPrintable(error));
    QVERIFY(QFile::rename(gone, m_tree->path(QStringLiteral("Ailleurs.ksv"))));

    const QString said = QStringLiteral("Le fichier de ce set de sauvegarde planifié est introuvable :\n%1\n"
                                        "Son exécution planifiée échouera tant qu'il ne sera pas revenu à sa place.\n"
                                        "Voulez-vous retirer cette planification ?")
                             .arg(gone);
    {
        // No: kept, and not said again at the next start.
        ModalAnswers answers;
        answers.box(QMessageBox::No);
        frmEdition e;
        e.Start(StartRequest{});
        QVERIFY(answers.done());
        QCOMPARE(answers.seen.last().text, said);
        QCOMPARE(answers.seen.last().icon, QMessageBox::Question);
        frmEdition again;
        again.Start(StartRequest{});
        QVERIFY(answers.unexpected.isEmpty());
        QCOMPARE(Crontab().count(QStringLiteral("korvane-planification")), 2);
    }

    // The dialog of another set says it and takes it away.
    auto dialog = openDialog(kept);
    QVERIFY(dialog);
    QVERIFY(dialog->lblIntrouvables()->isVisible());
    QCOMPARE(dialog->lblIntrouvables()->text(),
             QStringLiteral("Le fichier d'un autre set planifié est introuvable ; son exécution planifiée échouera :\n")
                 + gone);
    QCOMPARE(dialog->cmdRetirerIntrouvables()->text(), QStringLiteral("Retirer &cette planification"));
    QTest::mouseClick(dialog->cmdRetirerIntrouvables(), Qt::LeftButton);
    QVERIFY(dialog->lblIntrouvables()->isHidden());
    QCOMPARE(Crontab().count(QStringLiteral("korvane-planification")), 1);
    QVERIFY(Crontab().contains(kept));
    dialog.reset();

    // Gone: said; back: nothing; gone again: said again, and Yes takes it away.
    const QString away = m_tree->path(QStringLiteral("Rangé.ksv"));
    ModalAnswers answers;
    QVERIFY(QFile::rename(kept, away));
    answers.box(QMessageBox::No);
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(answers.done());
    QVERIFY(answers.seen.last().text.contains(u'\n' + kept + u'\n'));
    QVERIFY(QFile::rename(away, kept));
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(QFile::rename(kept, away));
    answers.box(QMessageBox::Yes);
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.size(), 2);
    QVERIFY(answers.seen.last().text.contains(u'\n' + kept + u'\n'));
    QVERIFY(!Crontab().contains(QStringLiteral("korvane-planification")));
    QVERIFY(answers.unexpected.isEmpty());
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_frmPlanification)
#include "tst_frmplanification.moc"
