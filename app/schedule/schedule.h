#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

/// When a backup set runs by itself: every day at a time, on chosen week days
/// at a time, or every hour on the hour. Plain value; no system is asked.
struct Schedule
{
    enum class Kind { Daily, Weekly, Hourly };

    Kind kind = Kind::Daily;
    /// Hour and minute of Daily and Weekly (seconds are 0); unused for Hourly.
    QTime time{2, 0};
    /// Weekly: the days, 1 (Monday) to 7 (Sunday), sorted, no repeats.
    QList<int> days;
    /// A run missed while the computer was off is made up at the next start.
    bool catchUp = true;

    bool operator==(const Schedule& other) const
    {
        return kind == other.kind && days == other.days && catchUp == other.catchUp
            && (kind == Kind::Hourly || time == other.time);
    }

    /// The schedule as the command line writes it ("daily 02:30",
    /// "weekly lun,jeu 02:30", "hourly"), with " --no-catch-up" when catchUp
    /// is off. Parse(Words()) gives the schedule back.
    QStringList Words() const;

    /// The schedule as the user reads it: "tous les jours à 02:30", "le lundi
    /// et le jeudi à 02:30", "toutes les heures".
    QString Description() const;

    /// systemd's calendar event ("*-*-* 02:30:00", "Mon,Thu *-*-* 02:30:00",
    /// "*-*-* *:00:00").
    QString OnCalendar() const;

    /// The five time fields of a crontab line ("30 2 * * *", "30 2 * * 1,4",
    /// "0 * * * *").
    QString CronFields() const;

    /// The first time strictly after from at which the set runs (local time).
    QDateTime NextRun(const QDateTime& from) const;

    /// The longest time between two runs, in seconds: an hour, a day, or the
    /// widest gap between the chosen days.
    qint64 PeriodSeconds() const;

    /// Whether a set on this schedule is overdue at now: its last success (or,
    /// when it never succeeded, the time it was scheduled) lies more than the
    /// period and a day back.
    bool IsOverdue(const QDateTime& lastSuccess, const QDateTime& now) const
    {
        return lastSuccess.isValid() && lastSuccess.secsTo(now) > PeriodSeconds() + 24 * 3600;
    }

    /// Reads the words after the set path of "--schedule SET.ksv ...":
    /// "daily HH:MM", "weekly DAY[,DAY...] HH:MM", "hourly", each optionally
    /// followed by "--no-catch-up". A time is H:MM, HH:MM or HHhMM; a day is a
    /// French day name or its three-letter abbreviation (lundi or lun, ...,
    /// dimanche or dim), letter case ignored, a trailing "." allowed, and two
    /// days joined by "-" stand for the days from one to the other
    /// ("lun-ven"). On failure returns false and sets error to a French
    /// sentence; schedule is then unchanged.
    static bool Parse(const QStringList& words, Schedule& schedule, QString& error);

    /// The French name of day 1 (lundi) to 7 (dimanche).
    static QString DayName(int day);
};
