/*
 * Answers property reads and writes for a job object by searching the other adaptors attached to
 * it through Qt's meta-object data. Get and Set share Find, which picks the adaptor and property
 * or sends the error reply itself, so its callers just return on null. Set then checks writability
 * and the exact D-Bus signature before anything is written. GetAll walks the adaptors on its own,
 * as it gathers values instead of looking for one name.
 */
#include "propertiesadaptor.h"

#include "jobobject.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaClassInfo>

namespace {

// The name comes from the adaptor's Q_CLASSINFO; an adaptor without one gives an empty text and so
// matches no named interface.
const char* InterfaceOf(const QObject* adaptor)
{
    const QMetaObject* mo = adaptor->metaObject();
    const int index = mo->indexOfClassInfo("D-Bus Interface");
    return index >= 0 ? mo->classInfo(index).value() : "";
}

// The properties an adaptor declares itself (not QObject's "objectName").
QList<QMetaProperty> OwnProperties(const QObject* adaptor)
{
    QList<QMetaProperty> properties;
    const QMetaObject* mo = adaptor->metaObject();
    // Property indexes count inherited properties first, so starting at the base class's count
    // skips exactly those.
    for (int i = QDBusAbstractAdaptor::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
        properties << mo->property(i);
    return properties;
}

// The D-Bus signature of a value as it came off the wire.
QByteArray SignatureOf(const QVariant& value)
{
    // QtDBus delivers basic types as plain values, but structures it has not yet decoded as a
    // QDBusArgument, whose own metatype says nothing about the content. The signature is then read
    // from the argument itself.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature().toLatin1();
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QByteArray(signature) : QByteArray();
}

QString Qualified(const QString& interface, const QString& name)
{
    return interface.isEmpty() ? name : interface + u'.' + name;
}

} // namespace

PropertiesAdaptor::PropertiesAdaptor(JobObject* object) : QDBusAbstractAdaptor(object), m_Object(object)
{
}

void PropertiesAdaptor::Fail(const QString& errorName, const QString& text)
{
    m_Object->sendErrorReply(errorName, text);
}

// An empty interface searches every other adaptor, and the first one with the name wins. The
// adaptor skips itself, so asking for its own interface gives the unknown interface error.
QObject* PropertiesAdaptor::Find(const QString& interface, const QString& name, QMetaProperty* property)
{
    bool interfaceFound = interface.isEmpty();
    const QList<QDBusAbstractAdaptor*> adaptors =
        m_Object->findChildren<QDBusAbstractAdaptor*>(Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor* adaptor : adaptors) {
        if (adaptor == this || (!interface.isEmpty() && interface != QLatin1String(InterfaceOf(adaptor))))
            continue;
        // Set before the names are compared, so that a known interface lacking the property gives
        // UnknownProperty and not UnknownInterface.
        interfaceFound = true;
        for (const QMetaProperty& p : OwnProperties(adaptor)) {
            if (name == QLatin1String(p.name())) {
                *property = p;
                return adaptor;
            }
        }
    }
    const QString path = m_Object->path();
    if (!interfaceFound)
        Fail(QDBusError::errorString(QDBusError::UnknownInterface),
             QStringLiteral("Interface %1 was not found in object %2").arg(interface, path));
    else
        Fail(QDBusError::errorString(QDBusError::UnknownProperty),
             QStringLiteral("Property %1 was not found in object %2").arg(Qualified(interface, name), path));
    return nullptr;
}

QDBusVariant PropertiesAdaptor::Get(const QString& interface_name, const QString& property_name)
{
    QMetaProperty property;
    QObject* adaptor = Find(interface_name, property_name, &property);
    // Find has already sent the error; the 0 only gives the return type a valid value.
    if (!adaptor)
        return QDBusVariant(QVariant(0));
    return QDBusVariant(property.read(adaptor));
}

// The checks run from existence to writability to type, and the first that fails decides the
// error. An int32 (signature "i") sent to a boolean property ("b") ends at the type check, with
// the property untouched.
void PropertiesAdaptor::Set(const QString& interface_name, const QString& property_name, const QDBusVariant& value)
{
    QMetaProperty property;
    QObject* adaptor = Find(interface_name, property_name, &property);
    if (!adaptor)
        return;
    const QString qualified = Qualified(interface_name, property_name);
    if (!property.isWritable()) {
        Fail(QDBusError::errorString(QDBusError::PropertyReadOnly),
             QStringLiteral("Property %1 is read-only").arg(qualified));
        return;
    }
    const QByteArray wanted = QDBusMetaType::typeToSignature(property.metaType());
    const QByteArray given = SignatureOf(value.variant());
    // An empty wanted means the property's type has no D-Bus signature, so no value sent could
    // match it.
    if (wanted.isEmpty() || given != wanted) {
        Fail(QDBusError::errorString(QDBusError::InvalidArgs),
             QStringLiteral("Property %1 takes a value of type %2, not %3")
                 .arg(qualified, QLatin1String(wanted), QLatin1String(given.isEmpty() ? "?" : given.constData())));
        return;
    }
    if (!property.write(adaptor, value.variant()))
        Fail(QDBusError::errorString(QDBusError::InternalError), QStringLiteral("Internal error"));
}

// With an empty interface the properties of all the other adaptors go into one map, where a later
// adaptor's value replaces an earlier one of the same name. An unknown interface sends an error
// and returns an empty map.
QVariantMap PropertiesAdaptor::GetAll(const QString& interface_name)
{
    QVariantMap all;
    bool interfaceFound = interface_name.isEmpty();
    const QList<QDBusAbstractAdaptor*> adaptors =
        m_Object->findChildren<QDBusAbstractAdaptor*>(Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor* adaptor : adaptors) {
        if (adaptor == this
            || (!interface_name.isEmpty() && interface_name != QLatin1String(InterfaceOf(adaptor))))
            continue;
        interfaceFound = true;
        for (const QMetaProperty& p : OwnProperties(adaptor)) {
            // A type without a D-Bus signature could not be put into the reply, so such a property
            // is left out and the others are still returned.
            if (p.isReadable() && QDBusMetaType::typeToSignature(p.metaType()))
                all.insert(QLatin1String(p.name()), p.read(adaptor));
        }
    }
    if (!interfaceFound)
        Fail(QDBusError::errorString(QDBusError::UnknownInterface),
             QStringLiteral("Interface %1 was not found in object %2").arg(interface_name, m_Object->path()));
    return all;
}
