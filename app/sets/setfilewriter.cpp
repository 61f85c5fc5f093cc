/*
 * Turns a set into the bytes of a set file and puts them on disk. EncodeSetFile() checks the
 * values, scrambles the password, gathers the lines as text, picks one form for the whole file and
 * only then encodes. WriteSetFile() calls it before it touches the disk, so a refused set leaves
 * an existing file as it was. The accepted ranges match the editor's rules in the reader and must
 * change together with them. An empty brm::Error stands for success.
 */
#include "setfilewriter.h"

#include "codepage.h"
#include "mcrypt.h"
#include "setfilereader.h"
#include "testversion.h"

#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

const QString kSource = QStringLiteral("Korvane.SetFile");

brm::Error unstorable(const QString& description)
{
    return brm::Error{ErrSetFileUnstorable, kSource, description};
}

// Either character alone is enough, since the reader ends a line at a lone CR or LF as well.
bool hasLineBreak(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// The usual permissions of a new file: 0666 less the process's umask.
QFileDevice::Permissions umaskPermissions()
{
    // The mask can only be learnt by setting another one, so the old one is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives 0644, one of 077 gives 0600.
    const mode_t mode = 0666 & ~mask;
    QFileDevice::Permissions p;
    if (mode & S_IRUSR) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & S_IWUSR) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & S_IRGRP) p |= QFileDevice::ReadGroup;
    if (mode & S_IWGRP) p |= QFileDevice::WriteGroup;
    if (mode & S_IROTH) p |= QFileDevice::ReadOther;
    if (mode & S_IWOTH) p |= QFileDevice::WriteOther;
    return p;
}

} // namespace

// The outputs are assigned at the very end, so a refusal leaves bytes and form untouched.
brm::Error EncodeSetFile(const BackupSet& set, QByteArray& bytes, SetFileForm* form)
{
    if (hasLineBreak(set.Destination))
        return unstorable(QStringLiteral("Le répertoire destination contient un saut de ligne."));
    if (set.CompressionIndex < -1 || set.CompressionIndex > 3)
        return unstorable(QStringLiteral("Niveau de compression invalide."));
    if (set.KeepCount < 1 || set.KeepCount > 9)
        return unstorable(QStringLiteral("Le nombre de sauvegardes à conserver doit être compris entre 1 et 9."));
    if (set.IncludeEmptyFolders < 0 || set.IncludeEmptyFolders > 2)
        return unstorable(QStringLiteral("Valeur invalide pour les répertoires vides."));
    for (const DataLine& line : set.Lines) {
        if (line.Type != u"X" && line.Type != u"A" && line.Type != u"B")
            return unstorable(QStringLiteral("Type de ligne de donnée invalide : « ") + line.Type
                              + QStringLiteral(" »."));
        if (hasLineBreak(line.Path))
            return unstorable(QStringLiteral("Le chemin « ") + line.Path
                              + QStringLiteral(" » contient un saut de ligne."));
    }

    QByteArray scrambled;
    if (set.Encrypt) {
        if (!mCrypt::IsPasswordStorable(set.Password))
            return unstorable(QStringLiteral(
                "Ce mot de passe ne peut pas être enregistré dans un set de sauvegarde."));
        // The dereference relies on the check above, which has made sure that each character has a
        // code.
        scrambled = mCrypt::ScramblePassword(*brm::ToWindows1252(set.Password));
    }

    QStringList texts;
    texts << QLatin1String(kSetFileHeader) << VersionText() << set.Destination
          << QString::number(set.CompressionIndex) << QString::number(set.KeepCount);
    const qsizetype passwordLine = texts.size();
    texts << QString(); // line 6 is built from codes below
    texts << QString::number(set.IncludeEmptyFolders);
    for (const DataLine& line : set.Lines)
        texts << line.Type + line.Path;

    // One character without a code switches every line to UTF-8, because the reader chooses the
    // form once for the whole file.
    bool utf8 = false;
    for (const QString& t : texts)
        if (!brm::IsWindows1252(t))
            utf8 = true;

    QByteArray out;
    if (utf8)
        out += "\xEF\xBB\xBF";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i == passwordLine) {
            if (!set.Encrypt) {
                out += '0';
            } else {
                out += '1';
                // The cast to unsigned char matters where char is signed: code 0xE9 would
                // otherwise turn into U+FFE9 instead of U+00E9, which is written as the bytes C3
                // A9.
                if (utf8) {
                    // Each code as the character of that number.
                    for (const char c : scrambled)
                        out += QString(QChar(char16_t(static_cast<unsigned char>(c)))).toUtf8();
                } else {
                    out += scrambled;
                }
            }
        } else {
            // In the Windows-1252 form the dereference holds because the loop above has tested
            // each of these texts.
            out += utf8 ? texts[i].toUtf8() : *brm::ToWindows1252(texts[i]);
        }
        out += "\r\n";
    }
    bytes = out;
    if (form)
        *form = utf8 ? SetFileForm::Utf8Bom : SetFileForm::Windows1252;
    return {};
}

brm::Error WriteSetFile(const QString& path, const BackupSet& set)
{
    QByteArray bytes;
    if (brm::Error e = EncodeSetFile(set, bytes))
        return e;

    auto failed = [&](const QString& why) {
        return brm::Error{ErrSetFileAccess, kSource,
                          QStringLiteral("Impossible d'écrire le fichier ") + path
                              + QStringLiteral(" : ") + why};
    };
    QSaveFile file(path);
    // A set file in a folder we cannot create files in is still rewritten.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // Before any byte lands, so a password is never readable by others.
    const QFileDevice::Permissions perms = set.Encrypt
                                               ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadUser | QFileDevice::WriteUser)
                                               : umaskPermissions();
    // Set explicitly, so the mode follows the new content and not the file being replaced: a set
    // that was 0644 becomes 0600 once it holds a password.
    if (!file.setPermissions(perms)) {
        file.cancelWriting();
        return failed(file.errorString());
    }
    // A short write counts as a failure too.
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelling, so the message tells of the write itself.
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    // Success is known only here, as writing may still fail when the file is completed.
    if (!file.commit())
        return failed(file.errorString());
    return {};
}
