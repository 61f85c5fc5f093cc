// The history of a set as the editor shows it: the last-backup line after
// real runs through the engine (a success, a failure) and the history
// window it opens, with the runs' rows and details; the window following a
// run made elsewhere; the notice of an overdue set, told once.
#include "brmbrowser.h"
#include "frmedition.h"
#include "frmhistorique.h"
#include "history.h"
#include "lastbackupline.h"
#include "modalanswers.h"
#include "privatebus.h"
#include "privatescheduling.h"
#include "runsupport.h"
#include "scheduledialogs.h"
#include "temptree.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace scheduletest;

namespace {

const QString kNone = QStringLiteral("Dernière sauvegarde : aucune");

/// Answers the run window over the editor: once its run has ended, keeps
/// its outcome and presses "Fermer".
ModalAnswers::Action CloseRunWindow(QString* outcome)
{
    return ModalAnswers::pressWhenVisible(QStringLiteral("cmdClose"), [outcome](QWidget* w) {
        *outcome = w->findChild<QLabel*>(QStringLiteral("lblInfo"))->text();
    });
}

Schedule Parsed(const QStringList& words)
{
    Schedule schedule;
    QString error;
    Schedule::Parse(words, schedule, error);
    return schedule;
}

RunRecord Record(const QDateTime& end, int status)
{
    RunRecord run;
    run.start = end.addSecs(-12);
    run.end = end;
    run.status = status;
    run.outcome = status == 0 ? QStringLiteral("Done") : QStringLiteral("GeneralError");
    run.outcomeText = status == 0 ? QStringLiteral("Opération terminée.")
                                  : QStringLiteral("Des erreurs ont été rencontrées lors de la compression des fichiers.");
    run.startedFrom = QStringLiteral("console");
    return run;
}

/// A run's date as the last-backup line writes it.
QString LineDate(const RunRecord& run)
{
    return QLocale(QLocale::French, QLocale::France).toString(run.start, QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

} // namespace

class tst_frmHistorique : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void runsFromTheEditor();
    void followsRunsMadeElsewhere();
    void overdueToldOnce();

private:
    /// A set of two files and one that is not there, saving into dest.
    QString writeSet(const QString& name);
    /// Runs the set shown in e from its "E&xécuter"; the run window's outcome.
    QString execute(frmEdition& e);

    brmtest::PrivateBus m_bus;
    std::unique_ptr<brmtest::TempTree> m_tree;
};

void tst_frmHistorique::initTestCase()
{
    QString why;
    QVERIFY2(InPrivateScheduling(why), qPrintable(why));
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    ScheduleDialogs::SetSchedulerSetup(SchedulerSetup{brmtest::binDir() + QStringLiteral("/korvane"), 30000});
}

void tst_frmHistorique::init()
{
    Run(QStringLiteral("crontab"), {QStringLiteral("-r")});
    QDir(History::Folder()).removeRecursively();
    QFile::remove(QFileInfo(History::Folder()).absolutePath() + QStringLiteral("/avis.json"));
    Common::CurrentSetPath.clear();
    m_tree = std::make_unique<brmtest::TempTree>();
}

QString tst_frmHistorique::writeSet(const QString& name)
{
    if (!m_tree->file(QStringLiteral("src/lettre.txt"), "Bonjour, ceci est une lettre.")
        || !m_tree->file(QStringLiteral("src/note.txt"), "Une note.") || !m_tree->folder(QStringLiteral("dest")))
        return {};
    const QString set = m_tree->path(name);
    if (!runtest::WriteRawSet(set, runtest::SetLines(m_tree->path(QStringLiteral("dest")), QStringLiteral("1"), 3,
                                                     QStringLiteral("0"), QStringLiteral("0"),
                                                     {QStringLiteral("B") + m_tree->path(QStringLiteral("src/*.txt")),
                                                      QStringLiteral("X") + m_tree->path(QStringLiteral("src/absente.txt"))})))
        return {};
    return set;
}

QString tst_frmHistorique::execute(frmEdition& e)
{
    ModalAnswers answers;
    QString outcome;
    answers.dialog(CloseRunWindow(&outcome), 30000);
    e.Execute();
    if (!answers.done() || answers.timedOut || !answers.unexpected.isEmpty())
        return QStringLiteral("(la fenêtre d'exécution n'a pas fini)");
    return outcome;
}

// A success, then a failure (the destination gone): the line after each,
// and the window a click on it opens, newest first.
void tst_frmHistorique::runsFromTheEditor()
{
    const QString set = writeSet(QStringLiteral("Lettres.ksv"));
    QVERIFY(!set.isEmpty());
    frmEdition e;
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QCOMPARE(e.lblDerniereSauvegarde()->text(), kNone);
    e.OpenFich(set, true);
    QCOMPARE(e.lblDerniereSauvegarde()->text(), kNone);
    QVERIFY(e.lblDerniereSauvegarde()->isVisible());
    const QColor normal = e.lblDerniereSauvegarde()->palette().color(QPalette::WindowText);
    const int width = e.width();

    QCOMPARE(execute(e), QStringLiteral("Opération terminée."));
    QList<RunRecord> runs = History::Load(set);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(e.lblDerniereSauvegarde()->text(),
             QStringLiteral("Dernière sauvegarde : ") + LineDate(runs[0])
                 + QStringLiteral(" — Opération terminée."));
    QCOMPARE(e.lblDerniereSauvegarde()->palette().color(QPalette::WindowText), normal);

    QVERIFY(QDir(m_tree->path(QStringLiteral("dest"))).removeRecursively());
    const QString failure = execute(e);
    QVERIFY2(failure.startsWith(QStringLiteral("Le répertoire destination ")), qPrintable(failure));
    runs = History::Load(set);
    QCOMPARE(runs.size(), 2);
    // The window's label may break a long path where the record does not.
    const QString shown = runs[1].outcomeText;
    QString label = failure;
    QCOMPARE(label.remove(QChar(0x200b)).replace(QLatin1String("\r\n"), QLatin1String(" ")), shown);
    QCOMPARE(e.lblDerniereSauvegarde()->text(),
             QStringLiteral("Dernière sauvegarde : ") + LineDate(runs[1]) + QStringLiteral(" — ") + shown);
    QCOMPARE(e.lblDerniereSauvegarde()->palette().color(QPalette::WindowText), QColor(0xaa, 0, 0));
    // Longer than the window is wide: whole in the tooltip, and the window as wide as designed.
    QVERIFY(e.lblDerniereSauvegarde()->fontMetrics().horizontalAdvance(e.lblDerniereSauvegarde()->text())
            > e.lblDerniereSauvegarde()->width());
    QVERIFY(e.lblDerniereSauvegarde()->toolTip().startsWith(e.lblDerniereSauvegarde()->text() + u'\n'));
    QCOMPARE(e.width(), width);

    // Another set, and back: the line is the shown set's.
    e.New();
    QCOMPARE(e.lblDerniereSauvegarde()->text(), kNone);
    e.OpenFich(set, true);
    QVERIFY(e.lblDerniereSauvegarde()->text().endsWith(shown));

    QTest::mouseClick(e.lblDerniereSauvegarde(), Qt::LeftButton);
    auto* window = e.findChild<frmHistorique*>();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Historique de Lettres.ksv"));
    QCOMPARE(window->lblSet()->text(),
             QStringLiteral("Historique du set %1 : 2 exécutions, la plus récente en premier.").arg(set));
    QTreeWidget* list = window->lisHistorique();
    QCOMPARE(list->topLevelItemCount(), 2);
    const QTreeWidgetItem* failed = list->topLevelItem(0);
    QCOMPARE(failed->text(frmHistorique::Outcome), shown);
    QCOMPARE(failed->text(frmHistorique::Status), QStringLiteral("3"));
    QCOMPARE(failed->text(frmHistorique::StartedFrom), QStringLiteral("éditeur"));
    QCOMPARE(failed->text(frmHistorique::Archive), QString());
    QCOMPARE(failed->foreground(frmHistorique::Outcome).color(), QColor(0xaa, 0, 0));
    const QTreeWidgetItem* done = list->topLevelItem(1);
    QCOMPARE(done->text(frmHistorique::Outcome), QStringLiteral("Opération terminée."));
    QCOMPARE(done->text(frmHistorique::Status), QStringLiteral("0"));
    QCOMPARE(done->text(frmHistorique::Start),
             QLocale(QLocale::French).toString(runs[0].start, QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    QCOMPARE(done->text(frmHistorique::Archive),
             QStringLiteral("Lettres01.zip (%1)").arg(History::SizeText(runs[0].archiveSize)));
    QCOMPARE(done->text(frmHistorique::Unread), QString());

    // The newest run in full, then the one clicked.
    QCOMPARE(list->currentItem(), failed);
    QString details = window->txtDetails()->toPlainText();
    QVERIFY2(details.startsWith(History::Summary(runs[1]) + u'\n'), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("\nArchive : aucune\n")), qPrintable(details));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(done).center());
    QCOMPARE(list->currentItem(), done);
    details = window->txtDetails()->toPlainText();
    QVERIFY2(details.contains(QStringLiteral("\nArchive : %1 (%2, 2 fichiers)\n")
                                  .arg(m_tree->path(QStringLiteral("dest/Lettres01.zip")), History::SizeText(runs[0].archiveSize))),
             qPrintable(details));
    // The library's word on the file that is not there, among the messages.
    QVERIFY2(details.contains(QStringLiteral("\nMessages :\n")), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("zip warning: name not matched: ") + m_tree->path(QStringLiteral("src/absente.txt"))),
             qPrintable(details));

    // "Historique..." of the same set brings the same window back.
    e.ShowHistory();
    QCOMPARE(e.findChildren<frmHistorique*>().size(), 1);
    QTest::mouseClick(window->cmdFermer(), Qt::LeftButton);
    QTRY_VERIFY(e.findChildren<frmHistorique*>().isEmpty());
}

// A run of the set that ends while the window is open (here korvane
// --console, as a timer runs it) shows at once, in the window and the line.
void tst_frmHistorique::followsRunsMadeElsewhere()
{
    const QString set = writeSet(QStringLiteral("Ailleurs.ksv"));
    QVERIFY(!set.isEmpty());
    frmEdition e;
    e.show();
    e.OpenFich(set, true);
    frmHistorique* window = frmHistorique::ShowFor(&e, set);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->lisHistorique()->topLevelItemCount(), 0);
    QCOMPARE(window->lblSet()->text(), QStringLiteral("Le set %1 n'a pas encore été exécuté.").arg(set));

    QProcess korvane;
    QProcessEnvironment env = runtest::BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    korvane.setProcessEnvironment(env);
    korvane.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--console"), set});
    QVERIFY(korvane.waitForFinished(60000));
    QCOMPARE(korvane.exitCode(), 0);
    QTRY_COMPARE(window->lisHistorique()->topLevelItemCount(), 1);
    QCOMPARE(window->lisHistorique()->topLevelItem(0)->text(frmHistorique::StartedFrom), QStringLiteral("console"));
    QTRY_VERIFY(e.lblDerniereSauvegarde()->text().endsWith(QStringLiteral(" — Opération terminée.")));
    window->close();
}

// A scheduled set whose last success lies more than its period and a day
// back: said at the next start of the editor, once for that success; said
// again after a newer success that is overdue too; a set that never
// succeeded counts from its first run.
void tst_frmHistorique::overdueToldOnce()
{
    const QString set = writeSet(QStringLiteral("Quotidien.ksv"));
    QVERIFY(!set.isEmpty());
    const Scheduler scheduler = ScheduleDialogs::MakeScheduler();
    QString error;
    QVERIFY2(scheduler.Install(set, Parsed({QStringLiteral("daily"), QStringLiteral("12:00")}), error), qPrintable(error));
    const QDateTime now = QDateTime::currentDateTime();
    const RunRecord success = Record(now.addDays(-3), 0);
    const RunRecord failure = Record(now.addSecs(-3600), 1);
    QVERIFY(History::Append(set, success, error));
    QVERIFY(History::Append(set, failure, error));

    const QString told = QStringLiteral("La dernière sauvegarde réussie du set %1, planifié tous les jours à 12:00, "
                                        "date du %2.\nDernière exécution : %3\nVoulez-vous voir son historique ?")
                             .arg(set, History::DateText(success.end), History::Summary(History::Load(set).last()));
    ModalAnswers answers;
    answers.box(QMessageBox::No);
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].text, told);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Question);

    // Once: the next start says nothing.
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(answers.unexpected.isEmpty());

    // A newer success, overdue as well: a new spell, said; Yes opens the history.
    const RunRecord newer = Record(now.addDays(-2).addSecs(-3600), 0);
    QVERIFY(History::Append(set, newer, error));
    answers.box(QMessageBox::Yes);
    {
        frmEdition e;
        e.Start(StartRequest{});
        QVERIFY(answers.done());
        QCOMPARE(answers.seen.size(), 2);
        QVERIFY2(answers.seen[1].text.contains(QStringLiteral("date du ") + History::DateText(newer.end) + u'.'),
                 qPrintable(answers.seen[1].text));
        auto* window = e.findChild<frmHistorique*>();
        QVERIFY(window);
        QCOMPARE(window->SetPath(), set);
        QCOMPARE(window->lisHistorique()->topLevelItemCount(), 3);
    }

    // Up to date: nothing. A set that never succeeded, first run two days
    // ago, hourly: overdue.
    QVERIFY(History::Append(set, Record(now, 0), error));
    const QString never = m_tree->path(QStringLiteral("Horaire.ksv"));
    QVERIFY(QFile::copy(set, never));
    QVERIFY2(scheduler.Install(never, Parsed({QStringLiteral("hourly")}), error), qPrintable(error));
    QVERIFY(History::Append(never, Record(now.addDays(-2), 1), error));
    answers.box(QMessageBox::No);
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(answers.done());
    QCOMPARE(answers.seen.size(), 3);
    QCOMPARE(answers.seen[2].text,
             QStringLiteral("Le set %1, planifié toutes les heures, n'a encore jamais été sauvegardé avec succès.\n"
                            "Dernière exécution : %2\nVoulez-vous voir son historique ?")
                 .arg(never, History::Summary(History::Load(never).last())));
    frmEdition(nullptr).Start(StartRequest{});
    QVERIFY(answers.unexpected.isEmpty());
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_frmHistorique)
#include "tst_frmhistorique.moc"
