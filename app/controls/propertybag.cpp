/*
 * Keeps named values in a map that leaves out those equal to their default, and copies that map to
 * and from the current group of a QSettings.
 */
#include "propertybag.h"

#include <QSettings>

namespace brm {

QVariant PropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const
{
    const auto it = m_values.constFind(name);
    return it == m_values.constEnd() ? defaultValue : it.value();
}

void PropertyBag::WriteProperty(const QString& name, const QVariant& value,
                                const QVariant& defaultValue)
{
    if (value == defaultValue)
        m_values.remove(name);
    else
        m_values.insert(name, value);
}

void PropertyBag::Save(QSettings& settings) const
{
    // Without this, keys dropped from the bag since an earlier save would come back on Load. The
    // caller must have opened a group, because at the root this clears all the settings.
    settings.remove(QString()); // the whole current group
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
}

PropertyBag PropertyBag::Load(QSettings& settings)
{
    QVariantMap values;
    // Only keys directly in the group are listed; subgroups are not read.
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys)
        values.insert(key, settings.value(key));
    return PropertyBag(values);
}

} // namespace brm
