/*
 * Reads, writes and removes single values in an application's INI file. Each call works out the
 * path and opens its own QSettings, so nothing is kept here between calls.
 */
#include "settings.h"

#include <plain/settings.h>

#include <QDir>
#include <QFile>
#include <QSettings>

namespace brm {

QString SettingsFilePath(const QString& appName)
{
    return QFile::decodeName(QByteArray::fromStdString(plain::SettingsFilePath(appName.toStdString())));
}

namespace {

QString groupKey(const QString& section, const QString& key)
{
    return section + u'/' + key;
}

} // namespace

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& def)
{
    QSettings s(SettingsFilePath(appName), QSettings::IniFormat);
    const QVariant v = s.value(groupKey(section, key));
    // A stored empty text is valid, so only a missing key gives def.
    return v.isValid() ? v.toString() : def;
}

bool SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value)
{
    const QString path = SettingsFilePath(appName);
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings s(path, QSettings::IniFormat);
    s.setValue(groupKey(section, key), value);
    // setValue changes only memory; sync writes the file, so status must be read after it.
    s.sync();
    return s.status() == QSettings::NoError;
}

bool DeleteSetting(const QString& appName, const QString& section, const QString& key)
{
    QSettings s(SettingsFilePath(appName), QSettings::IniFormat);
    s.remove(groupKey(section, key));
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace brm
