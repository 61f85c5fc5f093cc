#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

class JobObject;

/// The server process: the class factory at /org/brumo/Tarnel, the table of
/// live job objects, the references of clients that leave the bus, and the
/// end of the process when no object and no job remain.
class TarnelServer : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    TarnelServer();
    ~TarnelServer() override;

    /// Connects to the session bus, publishes the factory and takes the bus
    /// name. Returns false with why when there is no session bus, or when
    /// another server holds the name (anotherServer set then).
    bool Start(QString* why, bool* anotherServer);

    /// org.brumo.Tarnel.ClassFactory: creates a job object of the class of
    /// progId, of which the caller holds one reference. An unknown identifier
    /// fails with org.brumo.Tarnel.Error.ClassNotRegistered.
    QDBusObjectPath CreateObject(const QString& progId);

private Q_SLOTS:
    void OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void OnObjectUnused(JobObject* object);
    void OnIdle();
    void OnBusDisconnected();

private:
    void CheckIdle(int wait);

    QDBusConnection m_Bus;
    QList<JobObject*> m_Objects;
    QHash<QString, int> m_LastNumber;
    QTimer m_IdleTimer;
    bool m_NameReleased = false;
};
