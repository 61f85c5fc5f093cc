/*
 * Turns the words of the command line into a schedule and back, words it for the user, for systemd
 * and for cron, and works out its next run and its longest gap. Parse is the way in from text: it
 * hands days and time to two local parsers, which leave the week days sorted and without repeats.
 * The weekly branches elsewhere lean on that order and on day numbers 1 to 7, which index the name
 * tables. Nothing here reads the clock, so the caller supplies the moment to count from.
 */
#include "schedule.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Both tables are indexed by the day number minus 1, so Monday must stay first. The first three
// letters of each French name must stay distinct, since they serve as its abbreviation.
const char* const kDayNames[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
const char* const kSystemdDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

/// 1 to 7 for a French day name or abbreviation, 0 for anything else.
int DayNumber(QString word)
{
    word = word.trimmed().toLower();
    if (word.endsWith(u'.'))
        word.chop(1);
    for (int i = 0; i < 7; ++i) {
        const QString name = QString::fromLatin1(kDayNames[i]);
        // Only the full name or exactly three letters match: "mar" gives 2 and "mer" gives 3,
        // while "mard" gives 0.
        if (word == name || word == name.left(3))
            return i + 1;
    }
    return 0;
}

bool ParseTime(const QString& text, QTime& time)
{
    // The hour may have one digit but the minutes need two: "2:30" and "02h30" both pass, "2:5"
    // does not. The pattern alone would let 99 through, hence the range check further down.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})[:hH](\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    if (hour > 23 || minute > 59)
        return false;
    time = QTime(hour, minute);
    return true;
}

bool ParseDays(const QString& text, QList<int>& days, QString& error)
{
    QList<int> found;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        // A single day is treated as a range that ends where it starts. With two hyphens or more,
        // as in "lun-mer-ven", first becomes 0 and the whole text is refused.
        const int first = ends.size() <= 2 ? DayNumber(ends.first()) : 0;
        const int last = ends.size() == 2 ? DayNumber(ends.last()) : first;
        if (first == 0 || last == 0) {
            error = QStringLiteral("Jour de la semaine inconnu : « %1 » (lundi à dimanche, ou lun à dim).")
                        .arg(part.trimmed());
            return false;
        }
        // "sam-lun" runs over the end of the week.
        for (int day = first;; day = day % 7 + 1) {
            // The end is tested after the day is added, so "lun-lun" gives one day and not a full
            // week. "sam-lun" goes 6, 7, then 7 % 7 + 1 = 1, and stops.
            found << day;
            if (day == last)
                break;
        }
    }
    // Text made of commas alone has no parts, so the loop never ran and no error has been set yet.
    if (found.isEmpty()) {
        error = QStringLiteral("Indiquez au moins un jour de la semaine (lundi à dimanche, ou lun à dim).");
        return false;
    }
    // std::unique drops only equal neighbours, so the sort must come first: "ven,lun,ven" is 5, 1,
    // 5, then 1, 5, 5, then 1, 5.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    days = found;
    return true;
}

QString TimeText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

} // namespace

QString Schedule::DayName(int day)
{
    return day >= 1 && day <= 7 ? QString::fromLatin1(kDayNames[day - 1]) : QString();
}

QStringList Schedule::Words() const
{
    QStringList words;
    switch (kind) {
    case Kind::Daily:
        words << QStringLiteral("daily") << TimeText(time);
        break;
    case Kind::Weekly: {
        QStringList names;
        for (const int day : days)
            names << DayName(day).left(3);
        // The days are joined without spaces so that they stay one word: Parse wants exactly two
        // words after "weekly".
        words << QStringLiteral("weekly") << names.join(u',') << TimeText(time);
        break;
    }
    case Kind::Hourly:
        words << QStringLiteral("hourly");
        break;
    }
    if (!catchUp)
        words << QStringLiteral("--no-catch-up");
    return words;
}

QString Schedule::Description() const
{
    switch (kind) {
    case Kind::Daily:
        return QStringLiteral("tous les jours à ") + TimeText(time);
    case Kind::Weekly: {
        QStringList names;
        for (const int day : days)
            names << QStringLiteral("le ") + DayName(day);
        // This plain list stands only for a single day; with more, the last one is joined by "et",
        // as in "le lundi, le jeudi et le samedi".
        QString list = names.join(QStringLiteral(", "));
        if (names.size() > 1)
            list = QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", "))
                 + QStringLiteral(" et ") + names.last();
        return list + QStringLiteral(" à ") + TimeText(time);
    }
    case Kind::Hourly:
        return QStringLiteral("toutes les heures");
    }
    return {};
}

QString Schedule::OnCalendar() const
{
    const QString at = TimeText(time) + QStringLiteral(":00");
    switch (kind) {
    case Kind::Daily:
        return QStringLiteral("*-*-* ") + at;
    case Kind::Weekly: {
        QStringList names;
        for (const int day : days)
            names << QString::fromLatin1(kSystemdDays[day - 1]);
        return names.join(u',') + QStringLiteral(" *-*-* ") + at;
    }
    case Kind::Hourly:
        return QStringLiteral("*-*-* *:00:00");
    }
    return {};
}

QString Schedule::CronFields() const
{
    // Cron reads the minute before the hour, so 02:30 becomes "30 2".
    const QString at = QStringLiteral("%1 %2").arg(time.minute()).arg(time.hour());
    switch (kind) {
    case Kind::Daily:
        return at + QStringLiteral(" * * *");
    case Kind::Weekly: {
        QStringList numbers;
        for (const int day : days)
            numbers << QString::number(day % 7); // cron counts Sunday as 0
        // Sunday's change from 7 to 0 breaks the order: days 1 and 7 give "1", "0", sorted here to
        // "0,1". Sorting as text is enough, as each number has one digit.
        std::sort(numbers.begin(), numbers.end());
        return at + QStringLiteral(" * * ") + numbers.join(u',');
    }
    case Kind::Hourly:
        return QStringLiteral("0 * * * *");
    }
    return {};
}

QDateTime Schedule::NextRun(const QDateTime& from) const
{
    if (kind == Kind::Hourly) {
        const QTime t = from.time();
        QDateTime next(from.date(), QTime(t.hour(), 0));
        // Adding to the start of the current hour keeps the result strictly later: 14:00 and 14:40
        // both give 15:00. Near midnight the date moves on too.
        return next.addSecs(3600);
    }
    // Eight days are tried, today included. With Monday 02:30 as the only slot and from on a
    // Monday at 03:00, today is already past and only ahead = 7 finds the next one.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate date = from.date().addDays(ahead);
        if (kind == Kind::Weekly && !days.contains(date.dayOfWeek()))
            continue;
        const QDateTime at(date, time);
        if (at > from)
            return at;
    }
    // A weekly schedule without days matches no date and ends here, with an invalid result.
    return {};
}

qint64 Schedule::PeriodSeconds() const
{
    constexpr qint64 kDay = 24 * 3600;
    switch (kind) {
    case Kind::Hourly:
        return 3600;
    case Kind::Daily:
        return kDay;
    case Kind::Weekly: {
        if (days.isEmpty())
            return 7 * kDay;
        int widest = 0;
        for (qsizetype i = 0; i < days.size(); ++i) {
            // The last day is measured against the first day of the following week. Monday and
            // Thursday (1, 4) give 4 - 1 = 3 and 1 + 7 - 4 = 4, so the widest gap is four days; a
            // single day gives 7. This needs days in ascending order.
            const int next = i + 1 < days.size() ? days[i + 1] : days.first() + 7;
            widest = std::max(widest, next - days[i]);
        }
        return widest * kDay;
    }
    }
    return kDay;
}

bool Schedule::Parse(const QStringList& words, Schedule& schedule, QString& error)
{
    QStringList rest = words;
    Schedule parsed;
    // The option counts only as the last word, and is taken off first so that the word counts
    // below see the schedule alone.
    if (!rest.isEmpty() && rest.last() == u"--no-catch-up") {
        parsed.catchUp = false;
        rest.removeLast();
    }
    const QString kind = rest.isEmpty() ? QString() : rest.takeFirst();
    const QString usage = QStringLiteral("Indiquez « daily HH:MM », « weekly JOUR[,JOUR] HH:MM » ou « hourly ».");
    if (kind == u"hourly") {
        parsed.kind = Kind::Hourly;
        if (!rest.isEmpty()) {
            error = QStringLiteral("« hourly » ne prend pas d'heure : l'exécution a lieu au début de chaque heure.");
            return false;
        }
    } else if (kind == u"daily" || kind == u"weekly") {
        parsed.kind = kind == u"daily" ? Kind::Daily : Kind::Weekly;
        const qsizetype expected = parsed.kind == Kind::Daily ? 1 : 2;
        // Once the count is right, rest.last() is the time for both kinds and rest.first() the
        // days of a weekly one. A space inside the day list, as in "lun, jeu", makes one word too
        // many and is refused here.
        if (rest.size() != expected) {
            error = usage;
            return false;
        }
        if (parsed.kind == Kind::Weekly && !ParseDays(rest.first(), parsed.days, error))
            return false;
        if (!ParseTime(rest.last(), parsed.time)) {
            error = QStringLiteral("Heure incorrecte : « %1 » (HH:MM, de 00:00 à 23:59).").arg(rest.last());
            return false;
        }
    } else {
        error = usage;
        return false;
    }
    // The caller's schedule is written only here, so a bad time found after the days were accepted
    // leaves it as it was.
    schedule = parsed;
    return true;
}
