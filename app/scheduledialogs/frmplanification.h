#pragma once

#include "schedule.h"
#include "scheduler.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimeEdit;

/// The schedule dialog of one saved set ("Planifier la sauvegarde"): what
/// the set's schedule is now and when it runs next, a new one to choose
/// (every day at a time, chosen week days at a time, or every hour; the
/// catch-up at the next start of a run missed, on by default), and the
/// buttons that put it on the scheduler ("Planifier", "Modifier" once there
/// is one), take it away ("Retirer la planification") or close. It works
/// through Scheduler, as the command line does: the systemd user manager,
/// else the crontab. Other schedules whose set file is gone are said, with a
/// button that takes them away.
///
/// Controls carry their names as object names: optFréquence_0 to _2 (daily,
/// weekly, hourly), chkJour_1 to _7 (Monday to Sunday), txtHeure,
/// chkRattrapage, lblActuelle, lblProchaine, lblNote, lblIntrouvables,
/// cmdPlanifier, cmdRetirer, cmdRetirerIntrouvables, cmdFermer.
class frmPlanification : public QDialog
{
    Q_OBJECT

public:
    /// The dialog for the set file at setPath (made absolute), asking
    /// scheduler; it reads the set's schedule at once.
    frmPlanification(const QString& setPath, const Scheduler& scheduler, QWidget* owner = nullptr);
    ~frmPlanification() override;

    /// Shows the dialog modally over owner for the set file at setPath, with
    /// ScheduleDialogs' scheduler; returns once it has closed.
    static void ShowFor(QWidget* owner, const QString& setPath);

    /// The schedule the controls describe.
    Schedule ScheduleShown() const;
    /// The set's schedule as the scheduler holds it, when it has one.
    bool Current(ScheduledSet& current) const;

    QRadioButton* optFrequence(int index) const;
    /// Day 1 (Monday) to 7 (Sunday).
    QCheckBox* chkJour(int day) const;
    QTimeEdit* txtHeure() const { return m_txtHeure; }
    QCheckBox* chkRattrapage() const { return m_chkRattrapage; }
    QLabel* lblActuelle() const { return m_lblActuelle; }
    QLabel* lblProchaine() const { return m_lblProchaine; }
    QLabel* lblNote() const { return m_lblNote; }
    QLabel* lblIntrouvables() const { return m_lblIntrouvables; }
    QPushButton* cmdPlanifier() const { return m_cmdPlanifier; }
    QPushButton* cmdRetirer() const { return m_cmdRetirer; }
    QPushButton* cmdRetirerIntrouvables() const { return m_cmdRetirerIntrouvables; }
    QPushButton* cmdFermer() const { return m_cmdFermer; }

private:
    /// Asks the scheduler again and shows what it holds.
    void Refresh();
    void ShowInControls(const Schedule& schedule);
    void UpdateEnabled();

    void cmdPlanifier_Click();
    void cmdRetirer_Click();
    void cmdRetirerIntrouvables_Click();

    QString m_setPath;
    Scheduler m_scheduler;
    bool m_scheduled = false;
    ScheduledSet m_current;
    SchedulerKind m_available = SchedulerKind::None;
    QList<ScheduledSet> m_missing;

    QRadioButton* m_optFrequence[3] = {};
    QCheckBox* m_chkJour[7] = {};
    QTimeEdit* m_txtHeure = nullptr;
    QLabel* m_lblHeure = nullptr;
    QCheckBox* m_chkRattrapage = nullptr;
    QLabel* m_lblSet = nullptr;
    QLabel* m_lblActuelle = nullptr;
    QLabel* m_lblProchaine = nullptr;
    QLabel* m_lblNote = nullptr;
    QLabel* m_lblIntrouvables = nullptr;
    QPushButton* m_cmdPlanifier = nullptr;
    QPushButton* m_cmdRetirer = nullptr;
    QPushButton* m_cmdRetirerIntrouvables = nullptr;
    QPushButton* m_cmdFermer = nullptr;
};
