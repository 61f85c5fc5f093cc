#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// The generations of a set's archives in its destination folder: the archive
/// of the set named Travail with generation 3 is DESTINATION/Travail03.zip
/// (numbers of exactly two decimal digits; SetFiles tells the set's names).
/// After a rotation the archives are numbered from 01 (the oldest) without
/// gaps, by modification time; the numbers found before play no part.

/// What the rotation reports to its caller (the run window, a console).
class RotationHost
{
public:
    virtual ~RotationHost() = default;
    /// Shows text in the information label, repainted at once.
    virtual void showInfo(const QString& text) = 0;
    /// Gives the zip job its ZipFile, the full path of the new archive.
    /// Returns false when the job refused it.
    virtual bool setZipFile(const QString& path) = 0;
};

/// The label texts of the rotation.
namespace RotationText {
inline const QString Busy = QStringLiteral("Traite les sauvegardes antérieures.");
/// The destination could not be searched.
inline const QString SearchFailed = QStringLiteral("Impossible d'accéder au répertoire destination.");
/// An earlier archive could not be dated, deleted or renamed.
inline const QString AccessFailed =
    QStringLiteral("Une erreur s'est produite lors de l'accès au répertoire destination.");
/// A keep count above 99 would give names later searches cannot find.
QString KeepCountTooLarge(int keep);
} // namespace RotationText

/// The highest keep count: generation numbers have two digits.
inline constexpr int kMaxKeepCount = 99;

/// One earlier archive given its new number: from, through an intermediate
/// name (its name with the last character replaced by "_", or another free
/// name of that form) when from is a generation name, then to. through is
/// empty for an archive that leaves a name no other archive needs (an
/// archive kept apart, or one under an intermediate name).
struct ArchiveRename
{
    QString from;
    QString through;
    QString to;
};

/// The rotation worked out, nothing on the disk changed yet.
struct RotationPlan
{
    /// The destination without its trailing "/".
    QString folder;
    /// The set name: the set file's name without its extension.
    QString base;
    /// The earlier archives to delete, oldest first.
    QStringList deletions;
    /// The earlier archives kept, newest first, with their new names (an
    /// archive whose name does not change is not listed).
    QList<ArchiveRename> renames;
    /// The full path of the new archive, and its generation (1 to 99);
    /// number is 0 when the plan failed, or for a renumbering alone.
    QString newArchive;
    int number = 0;
    /// False when the destination could not be enumerated (the plan is then
    /// generation 01 with nothing to delete or rename).
    bool searched = false;
    /// The label text of the failure; empty when the plan succeeded.
    QString error;
    /// The entry in the way, when error says that a name the plan needs is
    /// taken by something that is not an archive of the set.
    QString blocker;

    /// Found beside the archives, none of them counted as one: complete
    /// temporary archives, the zip library's working copies, and names of
    /// the intermediate form that hold no complete archive.
    QStringList temporaries;
    QStringList engineTemporaries;
    QStringList brokenIntermediates;
    /// The archives found under intermediate names (counted among the
    /// archives, ordered by their times like the others).
    QStringList intermediates;

    bool ok() const { return error.isEmpty() && (number > 0 || renumberingOnly); }

    // What the plan found for its deletions, so that a name is never taken
    // from anything else.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        /// Nanoseconds; 0 where only the device and inode were read.
        qint64 mtime = 0;
    };
    QList<Identity> deletionIdentities;
    bool renumberingOnly = false;
};

/// The label texts of a plan that cannot be carried out.
namespace RotationText {
/// path, a name the renumbering needs, is taken by something else.
QString Blocked(const QString& path);
/// The same for the information label, short enough for it: the name alone,
/// and that nothing was changed.
QString BlockedLabel(const QString& path);
} // namespace RotationText

/// The ordering of the earlier archives: the indexes of mtimes (in found
/// order), newest first. Sweeps visit the entries first to last, taking each
/// entry when no entry not yet taken is newer, until all are taken; entries
/// with equal times come in the order the sweeps take them (found A, B, C with
/// B newest and A, C equal give B, C, A).
QList<int> SweepOrder(const QList<qint64>& mtimes);

/// Works out the rotation for the set file setFileName (its name with its
/// extension, without folder) in destination (as typed; a trailing "/" is
/// taken off), keeping keep archives including the new one.
///
/// The earlier archives are the set's files (SetFiles) that are regular files
/// (a link is followed): its generations, the complete archives under its
/// intermediate names (an interrupted renumbering left them), and the archives
/// kept apart after a renumbering that failed. Beyond keep - 1 archives, the
/// archives kept apart go first (as the oldest), then the oldest of the
/// others; what is kept is renumbered from 01 by age. Ages are ordered newest
/// first by repeated sweeps over the enumeration order (an entry is taken
/// when no entry not yet taken is newer).
///
/// Every name the plan gives is checked: it must be free, or be held by one
/// of the set's archives that leaves it first. Otherwise the plan fails with
/// RotationText::Blocked naming the entry in the way (blocker).
///
/// A keep count below 1 is taken as 1 (every earlier archive goes, the new one
/// is 01). A keep count above kMaxKeepCount fails with
/// RotationText::KeepCountTooLarge before anything is read. A destination that
/// cannot be enumerated is not a failure: it gives generation 01. Failures:
/// RotationText::SearchFailed (the enumeration broke off, more than 32,767
/// archives).
RotationPlan PlanRotation(const QString& destination, const QString& setFileName, int keep);

/// The renumbering alone: every archive of the set (as PlanRotation counts
/// them) numbered from 01 by age, nothing deleted, no new archive. Fails with
/// RotationText::AccessFailed above 99 archives.
RotationPlan PlanRenumbering(const QString& destination, const QString& base);

/// Carries out a successful plan, in an order that never leaves the set
/// without its newest archive: every kept archive under a generation name to
/// its intermediate name, then each to its new name, then newArchiveFrom (a
/// complete archive, when given) to the new archive's name, and last the
/// deletions that are still there. A name held by an archive to delete is
/// taken over in one rename, so that the archive goes only as another takes
/// its place; a rename never replaces anything else. Stops at the first
/// failure, undoing nothing, and returns false with message
/// RotationText::AccessFailed (what was moved keeps the names of the set, and
/// RecoverLeftovers puts it back).
bool ApplyRotation(const RotationPlan& plan, QString& message, const QString& newArchiveFrom = QString());

/// One archive of the set, as PlanRotation counts them.
struct CountedArchive
{
    QString path;
    /// Modification time in nanoseconds.
    qint64 mtime = 0;
    /// The two digits of its name; -1 for an archive kept apart.
    int number = -1;
};

/// The set's archives in destination (generations, complete archives under
/// intermediate names, archives kept apart) in the order they would go
/// beyond the keep count: the archives kept apart first, then the others
/// oldest first. searched: false when the destination cannot be listed.
QList<CountedArchive> CountedArchives(const QString& destination, const QString& base, bool* searched = nullptr);

/// The archives the plan found to delete, deleted wherever they are now
/// among the set's names (found by device and inode, so that nothing else
/// goes); false when one could not be.
bool DeleteBeyondKeep(const RotationPlan& plan);

/// What a run does first, before it plans: puts the set's archives left under
/// intermediate names back among the generations (each after
/// SetFiles::LooksComplete; all the archives numbered again from 01 by age),
/// and removes the zip library's working copies that runs which died left.
/// Appends a French line to messages for each file it put back, removed, or
/// left because it holds no complete archive. Returns false when the
/// archives could not be put back (messages say why and which entry is in
/// the way). Complete temporary archives are left: they go once the run's new
/// archive is complete.
bool RecoverLeftovers(const QString& destination, const QString& base, QStringList& messages);

/// The whole rotation in one call, on the caller's thread: shows
/// RotationText::Busy, plans, applies, then gives the new archive's path to
/// host->setZipFile. Returns the new generation (1 to 99), or 0 after showing
/// the failure's text (a ZipFile refused counts as SearchFailed when the
/// destination could not be enumerated, AccessFailed otherwise).
/// A caller that must not touch earlier archives before the new one is complete
/// uses PlanRotation and ApplyRotation instead (after RecoverLeftovers).
int RotateArchives(const QString& destination, const QString& setFileName, int keep,
                   RotationHost* host);
