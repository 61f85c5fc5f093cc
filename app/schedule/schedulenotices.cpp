/*
 * Decides which scheduled sets call for a notice now, and remembers in a JSON file what was told
 * so that the same situation is not repeated at the next start. Take reads the old memory, judges
 * each set against its file and its history, and writes a new memory built only from the sets it
 * was given, which is how the others are forgotten. An entry, keyed by the set's path, can hold a
 * missing-file mark, the spell already told and the time first seen.
 */
#include "schedulenotices.h"

#include "systemdtimer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace StartNotices {

namespace {

const QString kSets = QStringLiteral("sets");
const QString kMissingTold = QStringLiteral("introuvable");
const QString kOverdueTold = QStringLiteral("retard");
const QString kFirstSeen = QStringLiteral("vu");
const QString kNever = QStringLiteral("jamais");

QJsonObject ReadMemory()
{
    QFile file(MemoryFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that is not valid JSON, or has no "sets", gives an empty object at each step, so it
    // reads like a first start.
    return QJsonDocument::fromJson(file.readAll()).object()[kSets].toObject();
}

void WriteMemory(const QJsonObject& sets)
{
    QJsonObject root;
    root[kSets] = sets;
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QSaveFile file(MemoryFile());
    // QSaveFile replaces the old memory only at commit, so a failed open or a short write leaves
    // the previous one in place.
    if (QDir().mkpath(QFileInfo(MemoryFile()).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size())
        file.commit();
}

QString Stamp(const QDateTime& when)
{
    return when.toString(Qt::ISODate);
}

/// When the schedule was written, as far as its scheduler tells.
QDateTime ScheduledAt(const ScheduledSet& set)
{
    // Only a timer unit has a file whose modification time can be read here.
    if (set.kind != SchedulerKind::SystemdUser)
        return {};
    const QFileInfo timer(SystemdTimer::UnitFolder() + u'/' + set.where);
    return timer.exists() ? timer.lastModified() : QDateTime();
}

} // namespace

QString MemoryFile()
{
    // The history folder's path is treated as a file's, so absolutePath gives its parent:
    // ".../korvane/history" leads to ".../korvane/avis.json".
    return QFileInfo(History::Folder()).absolutePath() + QStringLiteral("/avis.json");
}

bool IsOverdue(const ScheduledSet& set, const QList<RunRecord>& runs, const QDateTime& firstSeen,
               const QDateTime& now, QDateTime* since)
{
    QDateTime from = History::LastSuccess(runs);
    if (!from.isValid()) {
        // The earliest valid candidate wins, so rewriting the timer does not restart the count: a
        // first run on day 3 and a unit written on day 10 count from day 3.
        for (const QDateTime& candidate : {runs.isEmpty() ? QDateTime() : runs.first().start, ScheduledAt(set), firstSeen}) {
            if (candidate.isValid() && (!from.isValid() || candidate < from))
                from = candidate;
        }
    }
    if (since)
        *since = from;
    return set.schedule.IsOverdue(from, now);
}

ScheduleNotices Take(const QList<ScheduledSet>& sets, const QDateTime& now)
{
    const QJsonObject told = ReadMemory();
    QJsonObject kept;
    ScheduleNotices notices;
    for (const ScheduledSet& set : sets) {
        // A set may be listed by both systemd and the crontab; only its first entry counts, or it
        // would be told twice.
        if (kept.contains(set.setPath))
            continue;
        QJsonObject entry = told[set.setPath].toObject();
        if (!QFileInfo(set.setPath).isFile()) {
            // Its runs fail for that one reason: saying it is overdue too adds nothing.
            if (!entry[kMissingTold].toBool())
                notices.missing << set;
            // The other keys of the entry are kept, so a spell told before the file vanished is
            // not told again when it returns.
            entry[kMissingTold] = true;
            kept[set.setPath] = entry;
            continue;
        }
        entry.remove(kMissingTold);

        const QList<RunRecord> runs = History::Load(set.setPath);
        const QDateTime lastSuccess = History::LastSuccess(runs);
        // The first-seen time is set once and then carried over. Renewed at each start, it would
        // keep a set that never succeeded from ever becoming overdue by it.
        if (lastSuccess.isValid())
            entry.remove(kFirstSeen);
        else if (!entry.contains(kFirstSeen))
            entry[kFirstSeen] = Stamp(now);
        const QDateTime firstSeen = QDateTime::fromString(entry[kFirstSeen].toString(), Qt::ISODate);

        const QString spell = lastSuccess.isValid() ? Stamp(lastSuccess) : kNever;
        if (IsOverdue(set, runs, firstSeen, now)) {
            // The end of the last success names the spell. If a later success is followed by
            // another long gap, the stamp differs and the set is told again.
            if (entry[kOverdueTold].toString() != spell)
                notices.overdue << OverdueSet{set, lastSuccess, runs.isEmpty() ? RunRecord() : runs.last()};
            entry[kOverdueTold] = spell;
        } else {
            entry.remove(kOverdueTold);
        }
        kept[set.setPath] = entry;
    }
    WriteMemory(kept);
    return notices;
}

} // namespace StartNotices
