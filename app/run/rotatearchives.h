#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// The generations of a set's archives in its destination folder: the archive
/// of the set named Travail with generation 3 is DESTINATION/Travail03.zip.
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

/// One earlier archive given its new number: from, then through (from with its
/// last character replaced by "_"), then to.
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
    /// The earlier archives kept, newest first, with their new names.
    QList<ArchiveRename> renames;
    /// The full path of the new archive, and its generation (1 to 99);
    /// number is 0 when the plan failed.
    QString newArchive;
    int number = 0;
    /// False when the destination could not be enumerated (the plan is then
    /// generation 01 with nothing to delete or rename).
    bool searched = false;
    /// The label text of the failure; empty when the plan succeeded.
    QString error;

    bool ok() const { return number > 0; }
};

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
/// The earlier archives are the files (not folders, not dot names) whose name
/// is the set name (matched without regard to letter case, literally even if it
/// holds "*" or "?"), two characters and ".zip" in any case. They are ordered
/// newest first by repeated sweeps over the enumeration order (an entry is
/// taken when no entry not yet taken is newer), the oldest beyond keep - 1 are
/// to be deleted and the others renumbered from 01 by age.
///
/// A keep count below 1 is taken as 1 (every earlier archive goes, the new one
/// is 01). A keep count above kMaxKeepCount fails with
/// RotationText::KeepCountTooLarge before anything is read. A destination that
/// cannot be enumerated is not a failure: it gives generation 01. Failures:
/// RotationText::SearchFailed (the enumeration broke off, more than 32,767
/// archives), RotationText::AccessFailed (an archive cannot be dated).
RotationPlan PlanRotation(const QString& destination, const QString& setFileName, int keep);

/// Carries out a successful plan: deletions oldest first, then every kept
/// archive renamed to its name ending in "_", then each of those to its new
/// name. A rename never replaces an existing file. Stops at the first failure,
/// undoing nothing, and returns false with message RotationText::AccessFailed.
bool ApplyRotation(const RotationPlan& plan, QString& message);

/// The whole rotation in one call, on the caller's thread: shows
/// RotationText::Busy, plans, applies, then gives the new archive's path to
/// host->setZipFile. Returns the new generation (1 to 99), or 0 after showing
/// the failure's text (a ZipFile refused counts as SearchFailed when the
/// destination could not be enumerated, AccessFailed otherwise).
/// A caller that must not touch earlier archives before the new one is complete
/// uses PlanRotation and ApplyRotation instead.
int RotateArchives(const QString& destination, const QString& setFileName, int keep,
                   RotationHost* host);
