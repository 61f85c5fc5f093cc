/*
 * Numbers a set's archives by age, the newest highest, and removes those beyond the keep count.
 * Plan lists the folder and works out renames, deletions and the new archive's name; ApplyRotation
 * then carries the plan out in two rename passes and deletes last. RotateArchives runs both for a
 * host, while RecoverLeftovers uses a plan without deletions to put back archives that an
 * interrupted renumbering left under intermediate names. Between plan and execution names change,
 * so files to delete are recognised by device, inode and time.
 */
#include "rotatearchives.h"

#include "mfichiers.h"
#include "setfiles.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

using namespace mFichiers;
using SetFiles::Entry;
using SetFiles::Kind;

namespace {

QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

bool Exists(const QString& path)
{
    // lstat does not follow links, so a dangling link counts as existing. So does a path that
    // fails with anything but ENOENT, for example for lack of permission: a name counts as free
    // only when it is known to be.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

RotationPlan::Identity IdentityOf(const Entry& e)
{
    return {quint64(e.device), quint64(e.inode), e.mtime};
}

// The same file: device and inode, and its time where both sides know it
// (an inode number may serve again once its file is gone).
bool SameIdentity(const RotationPlan::Identity& a, const RotationPlan::Identity& b)
{
    return a.device == b.device && a.inode == b.inode && (a.mtime == 0 || b.mtime == 0 || a.mtime == b.mtime);
}

bool HeldBy(const QString& path, const QList<RotationPlan::Identity>& ids, bool* exists)
{
    dev_t device = 0;
    ino_t inode = 0;
    *exists = SetFiles::Identity(path, device, inode) || errno != ENOENT;
    if (!*exists)
        return false;
    // No time is given here, which leaves device and inode to decide the match in SameIdentity.
    const RotationPlan::Identity id{quint64(device), quint64(inode)};
    for (const RotationPlan::Identity& other : ids)
        if (SameIdentity(id, other))
            return true;
    return false;
}

// Newest first: the sweeps over the found order.
QList<Entry> Ordered(const QList<Entry>& found)
{
    QList<qint64> times;
    for (const Entry& e : found)
        times.append(e.mtime);
    QList<Entry> out;
    for (const int i : SweepOrder(times))
        out.append(found[i]);
    return out;
}

// The set's archives among entries in the order they go beyond the keep
// count: the generations newest first, then the archives kept apart (the
// first to go); the other files of the set go to plan's lists.
QList<Entry> Archives(const QList<Entry>& entries, RotationPlan* plan)
{
    // An entry of kind Generation without e.file enters no list. Its name is then not among those
    // that become free, and a plan that needs it ends as blocked.
    QList<Entry> generations;
    QList<Entry> aside;
    for (const Entry& e : entries) {
        switch (e.kind) {
        case Kind::Generation:
            if (e.file)
                generations.append(e);
            break;
        case Kind::Intermediate:
            // An intermediate that does not look complete is kept out of the count, so it neither
            // pushes out a good archive nor gets renamed or deleted by the plan.
            if (e.file && SetFiles::LooksComplete(e.path)) {
                generations.append(e);
                plan->intermediates.append(e.path);
            } else {
                plan->brokenIntermediates.append(e.path);
            }
            break;
        case Kind::Aside:
            if (e.file)
                aside.append(e);
            break;
        case Kind::Temporary:
            plan->temporaries.append(e.path);
            break;
        case Kind::EngineTemporary:
            plan->engineTemporaries.append(e.path);
            break;
        default:
            break;
        }
    }
    return Ordered(generations) + Ordered(aside);
}

// keep < 0: the renumbering alone.
RotationPlan Plan(const QString& folder, const QString& base, int keep)
{
    RotationPlan plan;
    plan.folder = folder;
    plan.base = base;
    plan.renumberingOnly = keep < 0;
    const SetFiles::Names names(folder, base);

    QList<Entry> entries;
    bool opened = false;
    if (!SetFiles::List(names, entries, &opened)) {
        // A folder that was not opened is no error for a rotation: the plan starts at number 1
        // with nothing to rename. searched stays false, and callers use that to tell this case
        // apart.
        if (opened) {
            plan.error = RotationText::SearchFailed;
        } else if (!plan.renumberingOnly) {
            plan.newArchive = names.generation(1);
            plan.number = 1;
        }
        return plan;
    }
    plan.searched = true;

    const QList<Entry> ordered = Archives(entries, &plan);
    const qsizetype n = ordered.size();

    qsizetype m = n;
    if (plan.renumberingOnly) {
        if (n > kMaxKeepCount) {
            plan.error = RotationText::AccessFailed;
            return plan;
        }
    } else {
        // One place is kept for the new archive. With n = 5 and keep = 3, d is 3 and m is 2:
        // positions 4, 3 and 2 are deleted and the new archive becomes number 3. With n = 2 and
        // keep = 3, d is 0 and nothing goes.
        const qsizetype d = n - keep + 1;
        if (d >= 1)
            m = n - d;
        for (qsizetype x = n - 1; x >= m; --x) {
            plan.deletions.append(ordered[x].path);
            plan.deletionIdentities.append(IdentityOf(ordered[x]));
        }
    }

    // What is kept is numbered by age, whatever went first: the highest
    // number is always the newest archive.
    const QList<Entry> kept = Ordered(ordered.mid(0, m));

    // Names leaving in the first pass (or deleted) may be taken; anything
    // else under a name the plan needs is in the way.
    QList<RotationPlan::Identity> leaving = plan.deletionIdentities;
    // Intermediate names already given out by this plan. They are not on the disk yet, so Exists
    // alone would let two archives share one.
    QSet<QString> chosen;
    for (qsizetype x = 0; x < m; ++x) {
        const Entry& e = kept[x];
        // kept runs from newest to oldest: with m = 3, position 0 gets number 3 and position 2
        // gets number 1.
        const int number = int(m - x);
        // The part before the number keeps the case it was found with.
        const QString to = e.kind == Kind::Aside
            ? names.generation(number)
            : JoinPath(folder, e.name.left(base.size()) + TwoDigits(number) + QStringLiteral(".zip"));
        if (to == e.path)
            continue;
        ArchiveRename r{e.path, QString(), to};
        // Only generations can stand on a name that another archive needs, so only they take the
        // detour. Intermediates and archives kept apart move straight to their target in the
        // second pass.
        if (e.kind == Kind::Generation) {
            // "Docs03.zip" goes through "Docs03.zi_". If that is taken, names.intermediate is
            // tried with 0 to 99 before the plan gives up.
            QString through = e.path.chopped(1) + u'_';
            for (int k = 0; Exists(through) || chosen.contains(through); ++k) {
                if (k > 99) {
                    plan.error = RotationText::AccessFailed;
                    return plan;
                }
                through = names.intermediate(k);
            }
            chosen.insert(through);
            r.through = through;
            leaving.append(IdentityOf(e));
        }
        plan.renames.append(r);
    }
    QStringList targets;
    for (const ArchiveRename& r : std::as_const(plan.renames))
        targets.append(r.to);
    if (!plan.renumberingOnly) {
        plan.number = int(m) + 1;
        plan.newArchive = names.generation(plan.number);
        targets.append(plan.newArchive);
    }
    // Every target must be free or held by a file that is deleted or moves away in the first pass.
    // Checking this while planning means that a blocked name is found before the first rename.
    for (const QString& target : std::as_const(targets)) {
        bool exists = false;
        if (!HeldBy(target, leaving, &exists) && exists) {
            plan.error = RotationText::Blocked(target);
            plan.blocker = target;
            plan.number = 0;
            return plan;
        }
    }
    return plan;
}

// Renames from to to; to may be held by an archive to delete, which goes as
// from takes its place.
bool MoveInto(const QString& from, const QString& to, const QList<RotationPlan::Identity>& deletions)
{
    bool exists = false;
    // A plain rename replaces the file at the target in one step, which is wanted only for an
    // archive due for deletion. Anything else found there makes the move fail instead of being
    // overwritten.
    if (HeldBy(to, deletions, &exists))
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    return !exists && RenameNoReplace(from, to);
}

} // namespace

QString RotationText::KeepCountTooLarge(int keep)
{
    return QStringLiteral("Nombre de sauvegardes à conserver trop grand (%1) : 99 au plus.").arg(keep);
}

QString RotationText::Blocked(const QString& path)
{
    return QStringLiteral("%1 occupe un nom nécessaire à la renumérotation des sauvegardes et n'est pas "
                          "une sauvegarde de ce set.")
        .arg(path);
}

QString RotationText::BlockedLabel(const QString& path)
{
    return QStringLiteral("Le nom %1 est pris par autre chose qu'une sauvegarde de ce set : rien n'a été "
                          "modifié.")
        .arg(GetFileName(path));
}

QList<int> SweepOrder(const QList<qint64>& mtimes)
{
    // Each sweep takes every entry that equals the largest time still left, and that maximum drops
    // during the sweep. Times {10, 30, 20} give 1, 2 in the first sweep and 0 in the second. Equal
    // times need not keep their found order: {5, 9, 5} gives 1, 2, 0, so a stable sort would not
    // give the same result.
    const qsizetype n = mtimes.size();
    QList<int> ordered;
    ordered.reserve(n);
    std::vector<bool> taken(size_t(n), false);
    std::multiset<qint64> left(mtimes.cbegin(), mtimes.cend());
    while (ordered.size() < n) {
        for (qsizetype i = 0; i < n; ++i) {
            // taken must be tested first: once the last entry is taken, left is empty and rbegin
            // could not be read for the rest of the sweep.
            if (taken[size_t(i)] || mtimes[i] < *left.rbegin())
                continue;
            taken[size_t(i)] = true;
            ordered.append(int(i));
            left.erase(left.find(mtimes[i]));
        }
    }
    return ordered;
}

RotationPlan PlanRotation(const QString& destination, const QString& setFileName, int keep)
{
    const QString base = StripExtension(setFileName);
    const QString folder = StripTrailingBackslash(destination);
    if (keep > kMaxKeepCount) {
        RotationPlan plan;
        plan.base = base;
        plan.folder = folder;
        plan.error = RotationText::KeepCountTooLarge(keep);
        return plan;
    }
    // Below 1, never delete more than a keep count of 1 would.
    return Plan(folder, base, qMax(keep, 1));
}

RotationPlan PlanRenumbering(const QString& destination, const QString& base)
{
    return Plan(StripTrailingBackslash(destination), base, -1);
}

bool ApplyRotation(const RotationPlan& plan, QString& message, const QString& newArchiveFrom)
{
    auto fail = [&] {
        message = RotationText::AccessFailed;
        return false;
    };
    // A plan for renumbering alone holds no name for a new archive, so passing one in with it is
    // refused before anything moves.
    if (!plan.ok() || (!newArchiveFrom.isEmpty() && plan.renumberingOnly))
        return fail();
    // After the first pass no kept archive is under a generation name that
    // another needs.
    for (const ArchiveRename& r : plan.renames)
        if (!r.through.isEmpty() && !RenameNoReplace(r.from, r.through))
            return fail();
    // If 01 is newer than 02, the two must swap numbers. Both already stand under intermediate
    // names here, so neither finds its target held by the other.
    for (const ArchiveRename& r : plan.renames)
        if (!MoveInto(r.through.isEmpty() ? r.from : r.through, r.to, plan.deletionIdentities))
            return fail();
    // This comes after both passes because a kept archive may have held the new archive's name
    // until then.
    if (!newArchiveFrom.isEmpty() && !MoveInto(newArchiveFrom, plan.newArchive, plan.deletionIdentities))
        return fail();
    // Deleting comes last: when a move fails, the archives to delete that no move has replaced are
    // still there.
    if (!DeleteBeyondKeep(plan))
        return fail();
    message.clear();
    return true;
}

bool DeleteBeyondKeep(const RotationPlan& plan)
{
    if (plan.deletionIdentities.isEmpty())
        return true;
    // Found by what they are, not by their names: a renumbering since the
    // plan (putting back what a failed one left) may have moved them.
    QList<Entry> entries;
    if (!SetFiles::List(SetFiles::Names(plan.folder, plan.base), entries))
        return false;
    bool ok = true;
    for (const Entry& e : std::as_const(entries)) {
        // Lock and work files are passed over even if their identity matches one in the plan.
        if (e.kind == Kind::Lock || e.kind == Kind::Temporary || e.kind == Kind::EngineTemporary)
            continue;
        for (const RotationPlan::Identity& id : plan.deletionIdentities) {
            // A file already gone counts as deleted. Another failure is remembered, but the loop
            // goes on so that the remaining deletions are still tried.
            if (SameIdentity(IdentityOf(e), id) && ::unlink(QFile::encodeName(e.path).constData()) != 0
                && errno != ENOENT)
                ok = false;
        }
    }
    return ok;
}

QList<CountedArchive> CountedArchives(const QString& destination, const QString& base, bool* searched)
{
    QList<CountedArchive> out;
    QList<Entry> entries;
    const bool listed = SetFiles::List(SetFiles::Names(StripTrailingBackslash(destination), base), entries);
    // Lets the caller tell a folder without archives from one that could not be listed, as both
    // return an empty list.
    if (searched)
        *searched = listed;
    if (!listed)
        return out;
    RotationPlan unused;
    const QList<Entry> ordered = Archives(entries, &unused);
    // Read backwards, the list starts with the next archive to go: those kept apart from oldest to
    // newest, then the generations likewise. Archives kept apart have no generation number and get
    // -1.
    for (auto it = ordered.crbegin(); it != ordered.crend(); ++it)
        out.append({it->path, it->mtime, it->kind == Kind::Aside ? -1 : it->number});
    return out;
}

bool RecoverLeftovers(const QString& destination, const QString& base, QStringList& messages)
{
    const RotationPlan plan = PlanRenumbering(destination, base);
    if (!plan.searched)
        return true;
    // Work files are removed before the plan's error is looked at, so they go even when the
    // archives cannot be put back.
    for (const QString& path : plan.engineTemporaries) {
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            messages << QStringLiteral("Le fichier de travail %1, laissé par une exécution interrompue, a été "
                                       "supprimé.")
                            .arg(path);
    }
    for (const QString& path : plan.brokenIntermediates)
        messages << QStringLiteral("Le fichier %1 porte un nom provisoire de ce set mais ne contient pas une "
                                   "archive complète : il a été laissé tel quel.")
                        .arg(path);
    // Without intermediates nothing is renamed, even if the numbering has gaps, and an error in
    // the plan does not count as a failed recovery.
    if (plan.intermediates.isEmpty())
        return true;
    if (!plan.ok()) {
        messages << QStringLiteral("Les sauvegardes laissées sous un nom provisoire par une renumérotation "
                                   "interrompue n'ont pas pu être remises en place.");
        if (!plan.blocker.isEmpty())
            messages << plan.error;
        return false;
    }
    // The plan covers the whole set: a leftover gets the number its age calls for, which may
    // differ from the one in its intermediate name, and other archives may move too.
    QString message;
    if (!ApplyRotation(plan, message)) {
        messages << QStringLiteral("Les sauvegardes laissées sous un nom provisoire par une renumérotation "
                                   "interrompue n'ont pas pu être remises en place.");
        return false;
    }
    for (const QString& path : plan.intermediates) {
        QString now = path;
        for (const ArchiveRename& r : plan.renames)
            if (r.from == path)
                now = r.to;
        messages << QStringLiteral("L'archive %1, laissée sous un nom provisoire par une renumérotation "
                                   "interrompue, a été remise à sa place : %2.")
                        .arg(path, now);
    }
    return true;
}

int RotateArchives(const QString& destination, const QString& setFileName, int keep,
                   RotationHost* host)
{
    // Returns the new archive's number, at least 1, or 0 on failure, after the host has been shown
    // the reason.
    host->showInfo(RotationText::Busy);
    const RotationPlan plan = PlanRotation(destination, setFileName, keep);
    if (!plan.ok()) {
        host->showInfo(plan.error);
        return 0;
    }
    QString message;
    // No new archive is passed in, so this only clears its name; archives beyond the keep count
    // are deleted before the host receives the path.
    if (!ApplyRotation(plan, message)) {
        host->showInfo(message);
        return 0;
    }
    // The renames and deletions are done by now and stay done if the host refuses the path.
    // searched picks the message: a folder that was not opened is reported as a failed search.
    if (!host->setZipFile(plan.newArchive)) {
        host->showInfo(plan.searched ? RotationText::AccessFailed : RotationText::SearchFailed);
        return 0;
    }
    return plan.number;
}
