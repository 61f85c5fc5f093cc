/*
 * Lets the user see, set, change or remove the schedule of one set. The constructor builds the
 * controls, asks which scheduler is available, then fills in defaults, or the schedule that
 * Refresh found. Refresh splits the scheduler's list into this set (m_scheduled, m_current) and
 * the other sets whose file is gone (m_missing). The buttons read the controls through
 * ScheduleShown or act on those fields, and an action that reaches the scheduler ends in Refresh,
 * so the current schedule shown is what the scheduler lists, not what was asked. UpdateEnabled
 * greys what does not apply.
 */
#include "frmplanification.h"

#include "history.h"
#include "mfichiers.h"
#include "msgbox.h"
#include "scheduledialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

const QString kNotScheduled =
    QStringLiteral("Ce set n'est pas planifié : il ne s'exécute que lorsque vous le lancez.");
const QString kSetMissing =
    QStringLiteral("Le fichier du set est introuvable : l'exécution planifiée échouera.");
const QString kCrontabNote = QStringLiteral(
    "Sans gestionnaire systemd de l'utilisateur, la planification passe par la crontab, qui ne "
    "rattrape pas les exécutions manquées.");
const QString kNoScheduler = QStringLiteral(
    "Aucun planificateur n'est disponible : ni gestionnaire systemd de l'utilisateur "
    "(systemctl --user) ni crontab.");
const QString kNoDay = QStringLiteral("Cochez au moins un jour de la semaine.");
const QString kRemove =
    QStringLiteral("Ce set de sauvegarde ne s'exécutera plus de lui-même.\nRetirer sa planification ?");

/// The hourglass while the scheduler's programs run.
class BusyCursor
{
public:
    // Qt stacks override cursors, so each one set needs exactly one restore; tying the pair to a
    // scope ensures it, and the deleted copies below prevent a second restore.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QString Capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString CurrentText(const ScheduledSet& set)
{
    QString text = Capitalized(set.schedule.Description());
    // The crontab case comes first, so a catchUp left true on such a schedule is not announced as
    // a catch-up.
    if (set.kind == SchedulerKind::Crontab)
        text += QStringLiteral(", sans rattrapage (cron ne rattrape pas les exécutions manquées).");
    else if (set.schedule.catchUp)
        text += QStringLiteral(", avec rattrapage au démarrage si une exécution a été manquée.");
    else
        text += QStringLiteral(", sans rattrapage.");
    text += u'\n';
    text += set.kind == SchedulerKind::Crontab
        ? QStringLiteral("Planificateur : crontab de l'utilisateur.")
        : QStringLiteral("Planificateur : gestionnaire systemd de l'utilisateur (%1).").arg(set.where);
    return text;
}

} // namespace

frmPlanification::frmPlanification(const QString& setPath, const Scheduler& scheduler, QWidget* owner)
    : QDialog(owner), m_setPath(mFichiers::GetDisplayPath(setPath)), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("frmPlanification"));
    setWindowTitle(QStringLiteral("Planifier la sauvegarde"));

    m_lblSet = new QLabel(QStringLiteral("Set de sauvegarde : ") + m_setPath, this);
    m_lblSet->setObjectName(QStringLiteral("lblSet"));
    m_lblSet->setWordWrap(true);
    // Plain text, or a path holding something like <b> could be read as rich text.
    m_lblSet->setTextFormat(Qt::PlainText);

    auto* fraActuelle = new QGroupBox(QStringLiteral("Planification actuelle"), this);
    fraActuelle->setObjectName(QStringLiteral("fraActuelle"));
    m_lblActuelle = new QLabel(fraActuelle);
    m_lblActuelle->setObjectName(QStringLiteral("lblActuelle"));
    m_lblActuelle->setWordWrap(true);
    m_lblActuelle->setTextFormat(Qt::PlainText);
    m_lblProchaine = new QLabel(fraActuelle);
    m_lblProchaine->setObjectName(QStringLiteral("lblProchaine"));
    auto* actuelle = new QVBoxLayout(fraActuelle);
    actuelle->addWidget(m_lblActuelle);
    actuelle->addWidget(m_lblProchaine);

    auto* fraFrequence = new QGroupBox(QStringLiteral("Fréquence"), this);
    fraFrequence->setObjectName(QStringLiteral("fraFréquence"));
    const char* const kinds[3] = {"Tous les &jours", "Certains jours de la &semaine :",
                                  "Toutes les &heures (au début de chaque heure)"};
    // The ids 0, 1 and 2 are daily, weekly and hourly; ScheduleShown tests the buttons by index
    // and ShowInControls uses Schedule::Kind as the index, so this order and the enum's must
    // agree.
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_optFrequence[i] = new QRadioButton(QString::fromUtf8(kinds[i]), fraFrequence);
        m_optFrequence[i]->setObjectName(QStringLiteral("optFréquence_%1").arg(i));
        group->addButton(m_optFrequence[i], i);
    }
    auto* jours = new QHBoxLayout;
    jours->setContentsMargins(20, 0, 0, 0);
    for (int day = 1; day <= 7; ++day) {
        // A reference to the array's slot, so the assignment below fills m_chkJour; day 1 is at
        // index 0, day 7 at index 6.
        QCheckBox*& box = m_chkJour[day - 1];
        box = new QCheckBox(Schedule::DayName(day).left(3), fraFrequence);
        box->setObjectName(QStringLiteral("chkJour_%1").arg(day));
        box->setToolTip(Schedule::DayName(day));
        jours->addWidget(box);
    }
    jours->addStretch();
    m_lblHeure = new QLabel(QStringLiteral("À &l'heure :"), fraFrequence);
    m_lblHeure->setObjectName(QStringLiteral("lblHeure"));
    m_txtHeure = new QTimeEdit(fraFrequence);
    m_txtHeure->setObjectName(QStringLiteral("txtHeure"));
    m_txtHeure->setDisplayFormat(QStringLiteral("HH:mm"));
    m_lblHeure->setBuddy(m_txtHeure);
    auto* heure = new QHBoxLayout;
    heure->addWidget(m_lblHeure);
    heure->addWidget(m_txtHeure);
    heure->addStretch();
    auto* frequence = new QVBoxLayout(fraFrequence);
    frequence->addWidget(m_optFrequence[0]);
    frequence->addWidget(m_optFrequence[1]);
    frequence->addLayout(jours);
    frequence->addWidget(m_optFrequence[2]);
    frequence->addLayout(heure);

    m_chkRattrapage = new QCheckBox(QStringLiteral("&Rattraper au démarrage si une exécution a été manquée"), this);
    m_chkRattrapage->setObjectName(QStringLiteral("chkRattrapage"));
    m_lblNote = new QLabel(this);
    m_lblNote->setObjectName(QStringLiteral("lblNote"));
    m_lblNote->setWordWrap(true);

    m_lblIntrouvables = new QLabel(this);
    m_lblIntrouvables->setObjectName(QStringLiteral("lblIntrouvables"));
    m_lblIntrouvables->setWordWrap(true);
    m_lblIntrouvables->setTextFormat(Qt::PlainText);
    m_cmdRetirerIntrouvables = new QPushButton(this);
    m_cmdRetirerIntrouvables->setObjectName(QStringLiteral("cmdRetirerIntrouvables"));
    // A QPushButton in a dialog is an automatic default and would take Enter when focused; turning
    // this off leaves Enter to m_cmdPlanifier.
    m_cmdRetirerIntrouvables->setAutoDefault(false);
    auto* introuvables = new QHBoxLayout;
    introuvables->addWidget(m_lblIntrouvables, 1);
    introuvables->addWidget(m_cmdRetirerIntrouvables, 0, Qt::AlignTop);

    m_cmdPlanifier = new QPushButton(QStringLiteral("&Planifier"), this);
    m_cmdPlanifier->setObjectName(QStringLiteral("cmdPlanifier"));
    m_cmdPlanifier->setDefault(true);
    m_cmdRetirer = new QPushButton(QStringLiteral("&Retirer la planification"), this);
    m_cmdRetirer->setObjectName(QStringLiteral("cmdRetirer"));
    m_cmdRetirer->setAutoDefault(false);
    m_cmdFermer = new QPushButton(QStringLiteral("&Fermer"), this);
    m_cmdFermer->setObjectName(QStringLiteral("cmdFermer"));
    m_cmdFermer->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdPlanifier);
    buttons->addWidget(m_cmdRetirer);
    buttons->addWidget(m_cmdFermer);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblSet);
    layout->addWidget(fraActuelle);
    layout->addWidget(fraFrequence);
    layout->addWidget(m_chkRattrapage);
    layout->addWidget(m_lblNote);
    layout->addLayout(introuvables);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    // The window is held to its layout's size hint, so it grows and shrinks as Refresh shows or
    // hides labels and changes their text.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The signal comes for the button that goes off and for the one that goes on, so UpdateEnabled
    // can run twice for one change; it only recomputes states, so the repeat does nothing more.
    connect(group, &QButtonGroup::idToggled, this, [this] { UpdateEnabled(); });
    connect(m_cmdPlanifier, &QPushButton::clicked, this, &frmPlanification::cmdPlanifier_Click);
    connect(m_cmdRetirer, &QPushButton::clicked, this, &frmPlanification::cmdRetirer_Click);
    connect(m_cmdRetirerIntrouvables, &QPushButton::clicked, this, &frmPlanification::cmdRetirerIntrouvables_Click);
    connect(m_cmdFermer, &QPushButton::clicked, this, &QDialog::reject);

    {
        BusyCursor busy;
        m_available = m_scheduler.Available();
    }
    // Defaults go in first, for a set with no schedule; Refresh must come before the test of
    // m_scheduled, which it sets.
    ShowInControls(Schedule{});
    Refresh();
    if (m_scheduled)
        ShowInControls(m_current.schedule);
    // The crontab cannot catch up: the box says what will be, not what is asked.
    if (m_available == SchedulerKind::Crontab) {
        m_lblNote->setText(kCrontabNote);
        // This has to follow ShowInControls, which could tick the box again from a stored
        // schedule.
        m_chkRattrapage->setChecked(false);
        m_chkRattrapage->setEnabled(false);
    } else if (m_available == SchedulerKind::None) {
        m_lblNote->setText(kNoScheduler);
    }
    m_lblNote->setVisible(!m_lblNote->text().isEmpty());
    UpdateEnabled();
}

frmPlanification::~frmPlanification() = default;

void frmPlanification::ShowFor(QWidget* owner, const QString& setPath)
{
    // The dialog lives on the stack: exec blocks until it is closed, and it is destroyed on
    // return.
    frmPlanification dialog(setPath, ScheduleDialogs::MakeScheduler(), owner);
    dialog.exec();
}

QRadioButton* frmPlanification::optFrequence(int index) const
{
    return index >= 0 && index < 3 ? m_optFrequence[index] : nullptr;
}

QCheckBox* frmPlanification::chkJour(int day) const
{
    return day >= 1 && day <= 7 ? m_chkJour[day - 1] : nullptr;
}

// current is written only when the function returns true; otherwise the caller's value is left
// alone.
bool frmPlanification::Current(ScheduledSet& current) const
{
    if (m_scheduled)
        current = m_current;
    return m_scheduled;
}

Schedule frmPlanification::ScheduleShown() const
{
    Schedule schedule;
    schedule.kind = m_optFrequence[1]->isChecked() ? Schedule::Kind::Weekly
                  : m_optFrequence[2]->isChecked() ? Schedule::Kind::Hourly
                                                   : Schedule::Kind::Daily;
    const QTime t = m_txtHeure->time();
    // Only hours and minutes are kept: 14:05:37 becomes 14:05:00.
    schedule.time = QTime(t.hour(), t.minute());
    // Day boxes keep their ticks while disabled, so they are read for a weekly schedule alone;
    // walking 1 to 7 gives the days in ascending order.
    if (schedule.kind == Schedule::Kind::Weekly) {
        for (int day = 1; day <= 7; ++day) {
            if (m_chkJour[day - 1]->isChecked())
                schedule.days << day;
        }
    }
    // Unchecked and disabled on the crontab, which has no catch-up.
    schedule.catchUp = m_chkRattrapage->isChecked();
    return schedule;
}

void frmPlanification::ShowInControls(const Schedule& schedule)
{
    m_optFrequence[int(schedule.kind)]->setChecked(true);
    m_txtHeure->setTime(schedule.time);
    for (int day = 1; day <= 7; ++day)
        m_chkJour[day - 1]->setChecked(schedule.days.contains(day));
    m_chkRattrapage->setChecked(schedule.catchUp);
}

// Leaves the frequency, time and day controls alone, so what the user has entered survives a
// failed install or a removal; the constructor copies the stored schedule into them itself.
void frmPlanification::Refresh()
{
    QString ignored;
    QList<ScheduledSet> all;
    {
        BusyCursor busy;
        all = m_scheduler.List(ignored);
    }
    // Both are rebuilt from the new list, so a set removed since the last call does not linger.
    m_scheduled = false;
    m_missing.clear();
    for (const ScheduledSet& set : std::as_const(all)) {
        if (set.setPath == m_setPath) {
            // If the set is listed more than once, the first entry is the one shown.
            if (!m_scheduled)
                m_current = set;
            m_scheduled = true;
        } else if (!QFileInfo(set.setPath).isFile()) {
            // isFile is false for an absent path and for a folder too. This dialog's own set does
            // not land here even when its file is gone; it gets kSetMissing instead.
            m_missing << set;
        }
    }

    if (m_scheduled) {
        QString text = CurrentText(m_current);
        if (!QFileInfo(m_setPath).isFile())
            text += u'\n' + kSetMissing;
        m_lblActuelle->setText(text);
        // Worked out from the schedule and the present time, not asked of the scheduler, so it is
        // only as fresh as the last Refresh.
        m_lblProchaine->setText(QStringLiteral("Prochaine exécution : ")
                                + History::DateText(m_current.schedule.NextRun(QDateTime::currentDateTime())));
    } else {
        m_lblActuelle->setText(kNotScheduled);
        m_lblProchaine->clear();
    }
    m_lblProchaine->setVisible(m_scheduled);
    m_cmdPlanifier->setText(m_scheduled ? QStringLiteral("&Modifier") : QStringLiteral("&Planifier"));

    QStringList paths;
    for (const ScheduledSet& set : std::as_const(m_missing))
        paths << set.setPath;
    // One path gets singular wording, two or more the plural with a count; with none the old texts
    // stay, but both controls are hidden below.
    if (paths.size() == 1) {
        m_lblIntrouvables->setText(
            QStringLiteral("Le fichier d'un autre set planifié est introuvable ; son exécution planifiée échouera :\n")
            + paths.first());
        m_cmdRetirerIntrouvables->setText(QStringLiteral("Retirer &cette planification"));
    } else if (!paths.isEmpty()) {
        // arg applies to the sentence before the paths are joined on, so a %1 in a path is not
        // replaced.
        m_lblIntrouvables->setText(
            QStringLiteral("Les fichiers de %1 autres sets planifiés sont introuvables ; leurs exécutions "
                           "planifiées échoueront :\n")
                .arg(paths.size())
            + paths.join(u'\n'));
        m_cmdRetirerIntrouvables->setText(QStringLiteral("Retirer &ces planifications"));
    }
    m_lblIntrouvables->setVisible(!paths.isEmpty());
    m_cmdRetirerIntrouvables->setVisible(!paths.isEmpty());
    UpdateEnabled();
}

void frmPlanification::UpdateEnabled()
{
    const bool weekly = m_optFrequence[1]->isChecked();
    const bool hourly = m_optFrequence[2]->isChecked();
    for (QCheckBox* box : m_chkJour)
        box->setEnabled(weekly);
    // The time serves daily and weekly schedules; hourly runs come at the start of each hour.
    m_txtHeure->setEnabled(!hourly);
    m_lblHeure->setEnabled(!hourly);
    m_cmdPlanifier->setEnabled(m_available != SchedulerKind::None);
    // Depends on m_scheduled alone, so the button stays usable for a listed set even when no
    // scheduler is available for a new schedule.
    m_cmdRetirer->setEnabled(m_scheduled);
}

void frmPlanification::cmdPlanifier_Click()
{
    const Schedule schedule = ScheduleShown();
    // A weekly schedule without a day has nothing to run on, so it is turned down before the
    // scheduler is called, and the focus goes to the first day's box.
    if (schedule.kind == Schedule::Kind::Weekly && schedule.days.isEmpty()) {
        ShowMessage(this, QMessageBox::Critical, kNoDay);
        m_chkJour[0]->setFocus();
        return;
    }
    QString error;
    bool installed = false;
    {
        // The scope closes before any message, so the hourglass does not stay over a box waiting
        // for an answer.
        BusyCursor busy;
        installed = m_scheduler.Install(m_setPath, schedule, error);
    }
    if (!installed)
        ShowMessage(this, QMessageBox::Critical, error);
    // Runs after a failure too, as a failed install can still change what is scheduled:
    // SystemdTimer::Install removes its units when activation fails.
    Refresh();
}

void frmPlanification::cmdRetirer_Click()
{
    // Anything but Yes leaves the schedule in place.
    if (ShowMessage(this, QMessageBox::Question, kRemove, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    bool removed = false;
    {
        BusyCursor busy;
        removed = m_scheduler.Remove(m_setPath, error);
    }
    if (!removed)
        ShowMessage(this, QMessageBox::Critical, error);
    Refresh();
}

void frmPlanification::cmdRetirerIntrouvables_Click()
{
    QStringList errors;
    {
        BusyCursor busy;
        // A failure does not stop the loop: the errors are gathered and shown together, one after
        // the other.
        for (const ScheduledSet& set : std::as_const(m_missing)) {
            QString error;
            if (!m_scheduler.Remove(set.setPath, error))
                errors << error;
        }
    }
    if (!errors.isEmpty())
        ShowMessage(this, QMessageBox::Critical, errors.join(u'\n'));
    // Must wait until the loop is over, since Refresh clears and refills m_missing; a set that
    // could not be removed shows up again if it is still listed.
    Refresh();
}
