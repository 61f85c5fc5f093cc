#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QMetaProperty>
#include <QVariantMap>

class JobObject;

/// org.freedesktop.DBus.Properties of a job object, served in place of
/// QtDBus's own, which would convert a value of another type to the
/// property's ("yes" would set a boolean): a value whose D-Bus type is not
/// the property's is refused with org.freedesktop.DBus.Error.InvalidArgs and
/// changes nothing. Reading, and the errors for an unknown interface or
/// property or a read-only one, are those of QtDBus.
///
/// It serves the properties of the object's other adaptors (the interfaces
/// of the XML files); it adds nothing to the introspection data, where
/// QtDBus lists the standard interface.
class PropertiesAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
    Q_CLASSINFO("D-Bus Introspection", "")

public:
    explicit PropertiesAdaptor(JobObject* object);

public Q_SLOTS:
    QDBusVariant Get(const QString& interface_name, const QString& property_name);
    void Set(const QString& interface_name, const QString& property_name, const QDBusVariant& value);
    QVariantMap GetAll(const QString& interface_name);

private:
    /// The adaptor serving interface (any when empty) that has property name,
    /// with that property; null after sending the error when there is none.
    QObject* Find(const QString& interface, const QString& name, QMetaProperty* property);
    void Fail(const QString& errorName, const QString& text);
    JobObject* m_Object;
};
