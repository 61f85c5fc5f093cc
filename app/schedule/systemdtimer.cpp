/*
 * Schedules a set by writing a service unit and a timer unit, then driving systemctl to load and
 * start them. Both file names come from UnitName, so Install, Remove and the timer's Unit= line
 * agree without a separate record. The folder serves as the store: SetSection writes the path and
 * schedule into each unit, and List reads them back from the timers through ReadUnit. Every
 * systemctl call goes through Systemctl, with timeoutMs applying to that call alone. Install
 * undoes its work through Remove when activation fails.
 */
#include "systemdtimer.h"

#include "mfichiers.h"
#include "setkey.h"
#include "tool.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace SystemdTimer {

namespace {

const QString kSystemctl = QStringLiteral("systemctl");
const QString kPrefix = QStringLiteral("korvane-");
const QByteArray kSection = "[X-Korvane]";

/// A text for Description=: no control character (a new line would start a
/// directive), "%" doubled (a specifier otherwise); the caller ends the line
/// with text of its own, so no trailing "\" joins the next line.
QString DescriptionText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += u' ';
        else if (c == u'%')
            out += QStringLiteral("%%");
        else
            out += c;
    }
    return out;
}

// ReadUnit reads these lines back, so the keys, the encoding and the word order must stay in step
// with it and with Schedule::Parse. A path /a b/c.ksv is written as Set=/a%20b/c.ksv, the slashes
// being exempt from the encoding.
QByteArray SetSection(const QString& setPath, const Schedule& schedule)
{
    // Percent-encoded: one line of plain ASCII whatever the path holds.
    return kSection + "\nSet=" + QUrl::toPercentEncoding(setPath, "/") + "\nSchedule="
        + schedule.Words().join(u' ').toUtf8() + '\n';
}

QString SetName(const QString& setPath)
{
    return mFichiers::StripExtension(mFichiers::GetFileName(setPath));
}

ToolResult Systemctl(const QStringList& args, int timeoutMs)
{
    return RunTool(kSystemctl, QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager")} + args,
                   timeoutMs);
}

bool WriteFile(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces path only at commit, so a failed or short
    // write leaves the earlier file untouched.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

// The cause is the tool's own last error line; a tool that started but left no error text gives
// just the sentence and a full stop.
QString Failure(const QString& what, const ToolResult& result)
{
    QString sentence = what;
    if (!result.started)
        sentence += QStringLiteral(" : systemctl est introuvable.");
    else if (!result.cause().isEmpty())
        sentence += QStringLiteral(" : ") + result.cause();
    else
        sentence += u'.';
    return sentence;
}

/// The set and schedule kept in a timer unit; false when it is none of ours.
bool ReadUnit(const QString& path, ScheduledSet& set)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inSection = false;
    QString setPath;
    QStringList words;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Any other header ends the section, so a Set= line elsewhere in the unit is not taken
            // for ours.
            inSection = line == kSection;
        } else if (inSection && line.startsWith("Set=")) {
            setPath = QUrl::fromPercentEncoding(line.mid(4));
        } else if (inSection && line.startsWith("Schedule=")) {
            words = QString::fromUtf8(line.mid(9)).split(u' ', Qt::SkipEmptyParts);
        }
    }
    QString ignored;
    // Both lines are needed: without a path, or with words Parse refuses, the unit is left out of
    // List.
    if (setPath.isEmpty() || !Schedule::Parse(words, set.schedule, ignored))
        return false;
    set.setPath = setPath;
    set.kind = SchedulerKind::SystemdUser;
    set.where = QFileInfo(path).fileName();
    return true;
}

} // namespace

QString UnitFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/systemd/user");
}

QString UnitName(const QString& setPath)
{
    return kPrefix + SetKey(setPath);
}

// Example: a$b 5% becomes "a$$b 5%%", quotes included; the space needs no escape inside them.
QString QuoteArgument(const QString& word)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"')
            out += u'\\' + QString(c);
        else if (u == u'%')
            out += QStringLiteral("%%");
        else if (u == u'$')
            out += QStringLiteral("$$");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

QByteArray ServiceUnit(const QString& program, const QString& setPath, const Schedule& schedule)
{
    QByteArray text;
    text += "# Ecrit par Korvane (korvane --schedule) : korvane --unschedule le retire.\n";
    text += "[Unit]\n";
    text += "Description=Korvane : sauvegarde planifiée du set " + DescriptionText(SetName(setPath)).toUtf8()
        + " (" + schedule.Description().toUtf8() + ")\n";
    text += "\n[Service]\n";
    text += "Type=oneshot\n";
    text += "ExecStart=" + QuoteArgument(program).toUtf8() + " --console " + QuoteArgument(setPath).toUtf8()
        + '\n';
    // A backup makes way for what the user is doing.
    text += "Nice=10\n";
    text += "IOSchedulingClass=idle\n";
    text += '\n' + SetSection(setPath, schedule);
    return text;
}

QByteArray TimerUnit(const QString& setPath, const Schedule& schedule)
{
    QByteArray text;
    text += "# Ecrit par Korvane (korvane --schedule) : korvane --unschedule le retire.\n";
    text += "[Unit]\n";
    text += "Description=Korvane : planification du set " + DescriptionText(SetName(setPath)).toUtf8() + " ("
        + schedule.Description().toUtf8() + ")\n";
    text += "\n[Timer]\n";
    text += "OnCalendar=" + schedule.OnCalendar().toUtf8() + '\n';
    // With Persistent=true systemd runs the service as soon as the timer is started if a run was
    // missed while it was inactive; this is how catchUp takes effect.
    text += QByteArray("Persistent=") + (schedule.catchUp ? "true" : "false") + '\n';
    text += "Unit=" + UnitName(setPath).toUtf8() + ".service\n";
    text += "\n[Install]\n";
    text += "WantedBy=timers.target\n";
    text += '\n' + SetSection(setPath, schedule);
    return text;
}

bool ManagerAnswers(int timeoutMs)
{
    return Systemctl({QStringLiteral("show-environment")}, timeoutMs).ok();
}

bool Install(const QString& program, const QString& setPath, const Schedule& schedule, int timeoutMs,
             QString& error)
{
    const QString folder = UnitFolder();
    const QString name = UnitName(setPath);
    const QString service = folder + u'/' + name + QStringLiteral(".service");
    const QString timer = folder + u'/' + name + QStringLiteral(".timer");
    // The tests stop at the first step that fails; both files are then deleted so that neither
    // unit stays without the other.
    if (!QDir().mkpath(folder) || !WriteFile(service, ServiceUnit(program, setPath, schedule))
        || !WriteFile(timer, TimerUnit(setPath, schedule))) {
        error = QStringLiteral("Impossible d'écrire les unités systemd dans %1.").arg(folder);
        QFile::remove(service);
        QFile::remove(timer);
        return false;
    }
    const QString timerName = name + QStringLiteral(".timer");
    // The manager must reload before it takes new or rewritten files into account; enable then
    // ties the timer to timers.target for later sessions. Each step runs only if the one before
    // succeeded.
    ToolResult result = Systemctl({QStringLiteral("daemon-reload")}, timeoutMs);
    if (result.ok())
        result = Systemctl({QStringLiteral("enable"), timerName}, timeoutMs);
    // A timer already running keeps its old calendar until restarted.
    if (result.ok())
        result = Systemctl({QStringLiteral("restart"), timerName}, timeoutMs);
    if (!result.ok()) {
        error = Failure(QStringLiteral("Le gestionnaire systemd de l'utilisateur n'a pas pu activer %1").arg(timerName),
                        result);
        // Remove gets throwaway outputs so that error keeps the cause of the failed activation.
        bool ignored = false;
        QString unused;
        Remove(setPath, timeoutMs, unused, ignored);
        return false;
    }
    return true;
}

// Having nothing to remove counts as success, with found false; error is set only when a file
// cannot be deleted. Either file is enough for found, so a leftover service without its timer is
// removed too.
bool Remove(const QString& setPath, int timeoutMs, QString& error, bool& found)
{
    const QString folder = UnitFolder();
    const QString name = UnitName(setPath);
    const QString service = folder + u'/' + name + QStringLiteral(".service");
    const QString timer = folder + u'/' + name + QStringLiteral(".timer");
    found = QFileInfo::exists(timer) || QFileInfo::exists(service);
    if (!found)
        return true;
    // Without a manager there is nothing to stop: the files go all the same.
    const bool manager = ManagerAnswers(timeoutMs);
    // This comes before the deletion, while the unit file is still in place; --now also stops the
    // running timer.
    if (manager)
        Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), name + QStringLiteral(".timer")}, timeoutMs);
    for (const QString& file : {timer, service}) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            error = QStringLiteral("Impossible de supprimer %1.").arg(file);
            return false;
        }
    }
    if (manager) {
        // The reload makes the manager drop the deleted files; reset-failed then clears a failed
        // state that could keep the units listed.
        Systemctl({QStringLiteral("daemon-reload")}, timeoutMs);
        Systemctl({QStringLiteral("reset-failed"), name + QStringLiteral(".service"), name + QStringLiteral(".timer")},
                  timeoutMs);
    }
    return true;
}

QList<ScheduledSet> List()
{
    QList<ScheduledSet> sets;
    const QDir folder(UnitFolder());
    for (const QString& file : folder.entryList({kPrefix + QStringLiteral("*.timer")}, QDir::Files, QDir::Name)) {
        ScheduledSet set;
        // The file name alone is not enough: a timer that matches the pattern but lacks a readable
        // section of ours is skipped.
        if (ReadUnit(folder.filePath(file), set))
            sets << set;
    }
    return sets;
}

} // namespace SystemdTimer
