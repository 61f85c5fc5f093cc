#include "registration.h"

#include <tarnelcontract.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace Registration {
namespace {

// The Exec line is split like a shell command line: quote what needs it.
QString QuoteForExec(const QString& path)
{
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@");
    bool needsQuotes = path.isEmpty();
    for (QChar c : path)
        needsQuotes = needsQuotes || !plain.contains(c);
    if (!needsQuotes)
        return path;
    QString quoted = path;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString ServiceFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QLatin1String("/dbus-1/services/") + QLatin1String(tarnel::ServiceFileName);
}

bool RegisterServer(const QString& executable, QString* why)
{
    const QString path = ServiceFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *why = QStringLiteral("impossible de créer le dossier %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("impossible d'écrire %1 : %2").arg(path, file.errorString());
        return false;
    }
    const QString content = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
                                .arg(QLatin1String(tarnel::BusName), QuoteForExec(executable));
    file.write(content.toUtf8());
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
