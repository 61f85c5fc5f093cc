#include "rotatearchives.h"

#include "mfichiers.h"
#include "wildcard.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

using namespace mFichiers;

namespace {

// The found list's counter is 16-bit signed.
constexpr int kMaxFound = 32767;

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

bool isFolder(const QByteArray& path, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The set name is matched as it stands: on this system a set file's name may
// hold "*" or "?", which must not make another set's archives match.
bool isArchiveName(const QString& name, const QString& base)
{
    return name.size() > base.size()
           && QString::compare(QStringView(name).left(base.size()), base, Qt::CaseInsensitive) == 0
           && brm::WildcardMatch(u"??.zip", QStringView(name).mid(base.size()));
}

struct Found
{
    QString path;
    QString stem; // folder, "/" and the name's part that matched the set name
    qint64 mtime = 0;
};

} // namespace

QString RotationText::KeepCountTooLarge(int keep)
{
    return QStringLiteral("Nombre de sauvegardes à conserver trop grand (%1) : 99 au plus.").arg(keep);
}

QList<int> SweepOrder(const QList<qint64>& mtimes)
{
    const qsizetype n = mtimes.size();
    QList<int> ordered;
    ordered.reserve(n);
    std::vector<bool> taken(size_t(n), false);
    std::multiset<qint64> left(mtimes.cbegin(), mtimes.cend());
    while (ordered.size() < n) {
        for (qsizetype i = 0; i < n; ++i) {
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
    RotationPlan plan;
    plan.base = StripExtension(setFileName);
    plan.folder = StripTrailingBackslash(destination);
    if (keep > kMaxKeepCount) {
        plan.error = RotationText::KeepCountTooLarge(keep);
        return plan;
    }
    // Below 1, never delete more than a keep count of 1 would.
    keep = qMax(keep, 1);

    const QString first = JoinPath(plan.folder, plan.base + QStringLiteral("01.zip"));
    const QByteArray folderBytes = QFile::encodeName(plan.folder);
    DIR* dir = ::opendir(folderBytes.constData());
    if (!dir) {
        plan.newArchive = first;
        plan.number = 1;
        return plan;
    }
    plan.searched = true;

    std::vector<Found> found;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(e->d_name);
        if (!isArchiveName(name, plan.base))
            continue;
        const QString path = JoinPath(plan.folder, name);
        if (isFolder(QFile::encodeName(path), e->d_type))
            continue;
        if (found.size() >= size_t(kMaxFound)) {
            ::closedir(dir);
            plan.error = RotationText::SearchFailed;
            return plan;
        }
        found.push_back({path, JoinPath(plan.folder, name.left(plan.base.size())), 0});
        errno = 0;
    }
    const bool broke = errno != 0;
    ::closedir(dir);
    if (broke) {
        plan.error = RotationText::SearchFailed;
        return plan;
    }
    if (found.empty()) {
        plan.newArchive = first;
        plan.number = 1;
        return plan;
    }

    for (Found& f : found) {
        struct stat st;
        if (::stat(QFile::encodeName(f.path).constData(), &st) != 0) {
            plan.error = RotationText::AccessFailed;
            return plan;
        }
        f.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }

    QList<qint64> times;
    for (const Found& f : found)
        times.append(f.mtime);
    const QList<int> ordered = SweepOrder(times);
    const size_t n = found.size();

    const qsizetype d = qsizetype(n) - keep + 1;
    const qsizetype m = d >= 1 ? qsizetype(n) - d : qsizetype(n);
    for (qsizetype x = qsizetype(n) - 1; x >= m; --x)
        plan.deletions.append(found[size_t(ordered[x])].path);
    for (qsizetype x = 0; x < m; ++x) {
        const Found& f = found[size_t(ordered[x])];
        plan.renames.append({f.path, f.path.chopped(1) + u'_',
                             f.stem + twoDigits(int(m - x)) + QStringLiteral(".zip")});
    }
    plan.number = int(m) + 1;
    plan.newArchive = JoinPath(plan.folder, plan.base + twoDigits(plan.number) + QStringLiteral(".zip"));
    return plan;
}

bool ApplyRotation(const RotationPlan& plan, QString& message)
{
    auto fail = [&] {
        message = RotationText::AccessFailed;
        return false;
    };
    if (!plan.ok())
        return fail();
    for (const QString& path : plan.deletions)
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            return fail();
    // No kept archive ends in ".zip" after the first pass, so the second never
    // meets another archive of the set under its target name.
    for (const ArchiveRename& r : plan.renames)
        if (!RenameNoReplace(r.from, r.through))
            return fail();
    for (const ArchiveRename& r : plan.renames)
        if (!RenameNoReplace(r.through, r.to))
            return fail();
    message.clear();
    return true;
}

int RotateArchives(const QString& destination, const QString& setFileName, int keep,
                   RotationHost* host)
{
    host->showInfo(RotationText::Busy);
    const RotationPlan plan = PlanRotation(destination, setFileName, keep);
    if (!plan.ok()) {
        host->showInfo(plan.error);
        return 0;
    }
    QString message;
    if (!ApplyRotation(plan, message)) {
        host->showInfo(message);
        return 0;
    }
    if (!host->setZipFile(plan.newArchive)) {
        host->showInfo(plan.searched ? RotationText::AccessFailed : RotationText::SearchFailed);
        return 0;
    }
    return plan.number;
}
