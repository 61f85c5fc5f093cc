#include "mshellexecute.h"

#include "msgbox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <dirent.h>

namespace mShellExecute {

namespace {

// Tried for real: a permission test would take the real user, not the
// effective one.
bool canRead(const QFileInfo& info)
{
    if (info.isDir()) {
        DIR* dir = ::opendir(QFile::encodeName(info.absoluteFilePath()).constData());
        if (dir)
            ::closedir(dir);
        return dir != nullptr;
    }
    QFile file(info.absoluteFilePath());
    return file.open(QIODevice::ReadOnly);
}

QUrl localTarget(const QString& path, const QString& directory, int* failure)
{
    const QString base = directory.isEmpty() ? QDir::currentPath() : directory;
    const QFileInfo info(QDir(base).absoluteFilePath(path));
    if (!info.exists()) {
        // Windows tells a missing file from a missing folder on the way.
        *failure = QFileInfo(info.absolutePath()).isDir() ? ShellFileNotFound : ShellPathNotFound;
        return {};
    }
    if (!canRead(info)) {
        *failure = ShellAccessDenied;
        return {};
    }
    return QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath()));
}

// xdg-open's exit statuses: 1 wrong use, 2 no such file, 3 no program found
// to open it, 4 that program failed.
int FromXdgOpen(int status)
{
    switch (status) {
    case 2: return ShellFileNotFound;
    case 3:
    case 4: return ShellNoAssoc;
    default: return ShellOtherFailure;
    }
}

// Opens url with the desktop's opener and shows the failure's message over
// owner if the opener says it could not: the answer comes when the opener
// ends, so this returns as soon as it has started.
int OpenAndReport(const QUrl& url, QWidget* owner)
{
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    QStringList arguments{target};
    const bool xdg = !program.isEmpty();
    if (!xdg) {
        program = QStandardPaths::findExecutable(QStringLiteral("gio"));
        arguments.prepend(QStringLiteral("open"));
    }
    if (program.isEmpty())
        return ShellNoAssoc;
    // Owned by nothing: neither closing the window nor leaving the program
    // may end a browser the opener is starting. It goes once it has ended.
    auto* opener = new QProcess;
    opener->setProgram(program);
    opener->setArguments(arguments);
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    const QPointer<QWidget> window(owner);
    auto report = [window](int code) {
        if (!QCoreApplication::closingDown())
            ShowMessage(window, QMessageBox::Critical, ShellErrorMessage(code));
    };
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, xdg, report](int status, QProcess::ExitStatus how) {
                         opener->deleteLater();
                         if (how == QProcess::NormalExit && status == 0)
                             return;
                         report(how != QProcess::NormalExit ? int(ShellOtherFailure)
                                : xdg                       ? FromXdgOpen(status)
                                                            : int(ShellNoAssoc));
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, report](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        report(ShellNoAssoc);
    });
    opener->start();
    return ShellOk;
}

int openWithDesktop(const QString& file, const QString& operation, const QString& directory,
                    QWidget* owner, bool reportErrors)
{
    if (!operation.isEmpty() && operation.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return ShellNoAssoc;
    if (file.isEmpty())
        return ShellFileNotFound;

    // A scheme of two letters or more: a one-letter one would be a drive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    QUrl url;
    int failure = ShellOk;
    const QString base = directory.isEmpty() ? QDir::currentPath() : directory;
    // A name such as "notes:2024.html" in the folder is a file, not a link.
    const bool link = !file.startsWith(u'/') && scheme.match(file).hasMatch()
                      && !QFileInfo::exists(QDir(base).absoluteFilePath(file));
    if (link) {
        url = QUrl(file, QUrl::StrictMode);
        if (!url.isValid())
            return ShellPathNotFound;
        if (url.isLocalFile())
            url = localTarget(url.toLocalFile(), QString(), &failure);
    } else {
        url = localTarget(file, directory, &failure);
    }
    if (failure != ShellOk)
        return failure;
    // The desktop's service only says that it could start its opener, not
    // that the document was opened: where a failure must be told, the opener
    // is watched to its end.
    if (reportErrors)
        return OpenAndReport(url, owner);
    return QDesktopServices::openUrl(url) ? ShellOk : ShellNoAssoc;
}

} // namespace

QString ShellErrorMessage(int code)
{
    if (code >= 32)
        return QString();
    switch (code) {
    case 0:
    case 8:
        return QStringLiteral("Mémoire insuffisante.");
    case 2:
        return QStringLiteral("Fichier non trouvé.");
    case 3:
        return QStringLiteral("Erreur dans le chemin.");
    case 5:
        return QStringLiteral("Accès au fichier refusé.");
    case 11:
        return QStringLiteral("Erreur lors de l'ouverture du fichier.");
    case 26:
        return QStringLiteral("Violation de partage.");
    case 27:
        return QStringLiteral("Ce type de fichier n'a pas d'association valide.");
    case 28:
        return QStringLiteral("Délai d'attente dépassé.");
    case 29:
        return QStringLiteral("Erreur dans la transaction DDE.");
    case 30:
        return QStringLiteral("L'application demandée est occupée.");
    case 31:
        return QStringLiteral("Aucune application n'est associée à ce type de fichier.");
    default:
        return QStringLiteral("Une erreur est survenue pendant l'ouverture du fichier.");
    }
}

int ShellOpen(const QString& file, const QString& operation, const QString& parameters,
              const QString& directory, int showCommand, QWidget* ownerWindow,
              bool reportErrors)
{
    Q_UNUSED(parameters)
    Q_UNUSED(showCommand)
    const int result = openWithDesktop(file, operation, directory, ownerWindow, reportErrors);
    if (result < 32 && reportErrors)
        ShowMessage(ownerWindow, QMessageBox::Critical, ShellErrorMessage(result));
    return result;
}

} // namespace mShellExecute
