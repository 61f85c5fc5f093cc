#include "settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace brm {

QString SettingsFilePath(const QString& appName)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Brumo/") + appName + QStringLiteral(".ini");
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
    return v.isValid() ? v.toString() : def;
}

bool SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value)
{
    const QString path = SettingsFilePath(appName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings s(path, QSettings::IniFormat);
    s.setValue(groupKey(section, key), value);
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
