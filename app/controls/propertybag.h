#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class QSettings;

namespace brm {

/// The saved properties of one control, as its holder keeps them with its own
/// design: named values, written only when they differ from their default.
class PropertyBag
{
public:
    PropertyBag() = default;
    explicit PropertyBag(const QVariantMap& values) : m_values(values) {}

    /// The value saved under name, or defaultValue when there is none.
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue = QVariant()) const;

    /// Saves value under name, or removes name when value equals defaultValue
    /// (so that a later read gives the default back).
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& defaultValue = QVariant());

    bool Contains(const QString& name) const { return m_values.contains(name); }
    const QVariantMap& Values() const { return m_values; }

    /// Replaces the keys of settings' current group with the bag's values.
    void Save(QSettings& settings) const;

    /// The values under settings' current group.
    static PropertyBag Load(QSettings& settings);

private:
    QVariantMap m_values;
};

} // namespace brm
