/*
 * Builds, writes and removes the user's D-Bus service file. RegisterServer and UnregisterServer
 * both take the location from ServiceFilePath, so one removes what the other wrote. On failure
 * they write through why without testing it, so it must not be null.
 */
#include "registration.h"

#include <tarnelcontract.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Registration {
namespace {

// The bus undoes the key file's escapes ("\\" for a backslash, and no other
// backslash is allowed), then splits the Exec line like a shell command line.
// Single quotes keep everything literal; a quote inside is closed, given in
// double quotes and reopened.
QString QuoteForExec(const QString& path)
{
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@");
    bool needsQuotes = path.isEmpty();
    for (QChar c : path)
        needsQuotes = needsQuotes || !plain.contains(c);
    if (!needsQuotes)
        return path;
    // The order matters: backslashes are doubled last, as the bus undoes that layer first. The
    // path /opt/it's becomes '/opt/it'"'"'s', and a\b becomes 'a\\b'.
    QString quoted = path;
    quoted.replace(u'\'', QLatin1String("'\"'\"'"));
    quoted = u'\'' + quoted + u'\'';
    quoted.replace(u'\\', QLatin1String("\\\\"));
    return quoted;
}

} // namespace

QString ServiceFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QLatin1String("/dbus-1/services/") + QLatin1String(tarnel::ServiceFileName);
}

QByteArray ServiceFile(const QString& executable)
{
    // Both values go into a single arg call, so a "%1" inside the path stays literal instead of
    // being replaced.
    return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
        .arg(QLatin1String(tarnel::BusName), QuoteForExec(executable))
        .toUtf8();
}

bool RegisterServer(const QString& executable, QString* why)
{
    // A line break would end the Exec line early and turn the rest of the path into further lines
    // of the file.
    if (executable.contains(u'\n') || executable.contains(u'\r')) {
        *why = QStringLiteral("le chemin %1 contient un saut de ligne").arg(executable);
        return false;
    }
    const QString path = ServiceFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *why = QStringLiteral("impossible de créer le dossier %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves any
    // earlier service file intact. Errors from write also surface at commit, which is why write's
    // result is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("impossible d'écrire %1 : %2").arg(path, file.errorString());
        return false;
    }
    file.write(ServiceFile(executable));
    if (!file.commit()) {
        *why = QStringLiteral("impossible d'écrire %1 : %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool UnregisterServer(QString* why)
{
    const QString path = ServiceFilePath();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.remove()) {
        *why = QStringLiteral("impossible de supprimer %1 : %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace Registration
