/*
 * Turns what a run refuses in a set into French messages; an empty string means that there is
 * nothing to report. The text checks look only at the strings they are given, while
 * DestinationProblem asks the system, first with stat and then by creating a file. It expects an
 * absolute folder, which MakeAbsolute can produce from a relative one. No state is kept between
 * calls.
 */
#include "setchecks.h"

#include "mcrypt.h"
#include "mfichiers.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace mFichiers;

namespace SetChecks {

namespace {

constexpr qsizetype kShownLength = 200;

QString quoted(const QString& text)
{
    return QStringLiteral("« ") + Shown(text) + QStringLiteral(" »");
}

// A "/" must separate the two parts: "/media/usb" is below "/media", but "/media2" is not. The
// size test comes first because it keeps the index in range; it also means that a folder is not
// below itself.
bool isBelow(const QString& path, const QString& folder)
{
    return path.size() > folder.size() && path.startsWith(folder)
           && (folder.endsWith(u'/') || path[folder.size()] == u'/');
}

// device is written only on success. Any failure of stat gives false, not just a missing path.
bool deviceOf(const QString& path, dev_t* device)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = st.st_dev;
    return true;
}

// A missing folder below a volume folder, while nothing is mounted between
// that volume folder and the deepest part that exists: its disk is not there.
bool OnUnmountedVolume(const QString& folder, const QStringList& volumeFolders)
{
    for (const QString& volumes : volumeFolders) {
        if (!isBelow(folder, volumes))
            continue;
        dev_t root = 0;
        if (!deviceOf(volumes, &root))
            continue;
        // Climbs one level at a time until a part answers stat. For "/media/usb/sets" with only
        // "/media" present, existing ends as "/media" and the volume counts as absent. If
        // "/media/usb" exists on another device than "/media", something is mounted there and the
        // folder is merely missing.
        QString existing = folder;
        dev_t device = 0;
        while (isBelow(existing, volumes) && !deviceOf(existing, &device))
            existing = StripTrailingBackslash(GetFolderPart(existing));
        if (existing == volumes || (isBelow(existing, volumes) && device == root))
            return true;
    }
    return false;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString Shown(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // An escape character (0x1B) comes out as "<U+001B>"; a tab stays as it is.
        if (c.unicode() == 0)
            out += QStringLiteral("<NUL>");
        else if (c.unicode() < 0x20 && c != u'\t')
            out += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    // The length is measured after the replacements above. A longer text keeps its first 100 and
    // last 99 characters around the ellipsis, 200 in all.
    if (out.size() > kShownLength)
        out = out.left(kShownLength / 2) + QStringLiteral("…") + out.right(kShownLength / 2 - 1);
    return out;
}

QString LineRefusal(SetFileReader::Status status, int line, const QString& text)
{
    using Status = SetFileReader::Status;
    const QString where = QStringLiteral("Erreur à la ligne %1 du set : ").arg(line);
    switch (status) {
    case Status::HoldsNul:
        return where + quoted(text)
               + QStringLiteral(" contient un caractère nul, qu'aucun chemin ne peut contenir.");
    case Status::EmptyValue:
        return where + QStringLiteral("le répertoire destination est vide.");
    case Status::OutOfRange:
        // arg applies to the last literal alone, so a "%1" in the set's own text is shown as it
        // stands.
        if (line == 5)
            return where + quoted(text)
                   + QStringLiteral(" n'est pas un nombre de sauvegardes à conserver (un nombre entier "
                                    "de 1 à %1 est attendu).")
                         .arg(kMaxRunKeepCount);
        break;
    default:
        break;
    }
    return QString();
}

QString SetRefusal(const BackupSet& set)
{
    const QChar nul(0);
    const QString holds = QStringLiteral(" contient un caractère nul, qu'aucun chemin ne peut contenir.");
    if (set.Destination.contains(nul))
        return QStringLiteral("Le répertoire destination ") + quoted(set.Destination) + holds;
    for (qsizetype i = 0; i < set.Lines.size(); ++i) {
        if (set.Lines[i].Path.contains(nul))
            return QStringLiteral("La donnée %1 ").arg(i + 1) + quoted(set.Lines[i].Path) + holds;
    }
    return QString();
}

QString PasswordRefusal(const QString& password, int line)
{
    QString why;
    // size() counts UTF-16 units and the second test counts encoded bytes: "é" is one unit but two
    // bytes, so a password can pass the first test and fail the second.
    if (password.size() > mCrypt::kMaxPasswordLength)
        why = QStringLiteral("le mot de passe compte plus de %1 caractères ; l'archive ne peut pas le "
                             "recevoir entier.")
                  .arg(mCrypt::kMaxPasswordLength);
    else if (password.toUtf8().size() > mCrypt::kMaxPasswordBytes)
        why = QStringLiteral("le mot de passe est trop long pour l'archive (%1 octets au plus une fois "
                             "écrit en UTF-8) ; il ne serait pas reçu entier.")
                  .arg(mCrypt::kMaxPasswordBytes);
    if (why.isEmpty())
        return why;
    if (line > 0)
        return QStringLiteral("Erreur à la ligne %1 du set : ").arg(line) + why;
    // With no line prefix the reason opens the sentence, hence the capital; the return above
    // ensures that why has a first character.
    why[0] = why[0].toUpper();
    return why;
}

QString MakeAbsolute(const QString& path, const QString& base)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return path;
    const QString folder = GetFolderPart(path);
    const QString absolute =
        QDir::cleanPath(QDir(base).absoluteFilePath(folder.isEmpty() ? QStringLiteral(".") : folder));
    return JoinPath(absolute, GetFileName(path));
}

QStringList DefaultVolumeFolders()
{
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

QString DestinationProblem(const QString& folder, const QStringList& volumeFolders)
{
    const QString named = QStringLiteral("Le répertoire destination ") + folder;
    const QByteArray path = QFile::encodeName(folder);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        // Saved at once, because the stat calls of the volume check below overwrite errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            if (OnUnmountedVolume(folder, volumeFolders))
                return named + QStringLiteral(" est introuvable : le volume qui le contient n'est pas monté.");
            return named + QStringLiteral(" n'existe pas.");
        }
        if (error == EACCES)
            return named + QStringLiteral(" n'est pas accessible : permission refusée.");
        return named + QStringLiteral(" n'est pas accessible (") + systemReason(error) + QStringLiteral(").");
    }
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("La destination ") + folder + QStringLiteral(" n'est pas un répertoire.");

    // Tried for real: permission bits tell nothing of a read-only mount, of
    // access lists, or of root.
    QByteArray probe = path + (path.endsWith('/') ? "" : "/") + ".korvane-XXXXXX";
    // mkostemp writes the name it chose over the X's in probe, so the same buffer later names the
    // file to unlink.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        switch (error) {
        case EROFS:
            return named + QStringLiteral(" est en lecture seule : aucun fichier ne peut y être créé.");
        case EACCES:
        case EPERM:
            return named + QStringLiteral(" : vous n'avez pas le droit d'y créer des fichiers.");
        case ENOSPC:
        case EDQUOT:
            // A full disk is the run's own matter: it makes room by deleting
            // the oldest archive, or says that the disk is full.
            return QString();
        default:
            return QStringLiteral("Impossible de créer un fichier dans le répertoire destination ") + folder
                   + QStringLiteral(" (") + systemReason(error) + QStringLiteral(").");
        }
    }
    ::close(fd);
    ::unlink(probe.constData());
    return QString();
}

} // namespace SetChecks
