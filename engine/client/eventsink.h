#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

struct DBusMessage;

namespace tarnel {

struct EventInterface;

/// What the zip and unzip jobs' event sinks share: answering an event call
/// read with libdbus from the table of the events (tarnelevents.h), and
/// refusing it from any other peer than the job's engine, so that no one
/// else can ask for the password or stop the job.
class EventSink : public QObject
{
    Q_OBJECT

public:
    /// Answers a call read with libdbus (EventConnection) from sender: null
    /// when it is none of the sink's events; otherwise the reply to send,
    /// owned by the caller: a refusal when sender is not the job's engine or
    /// the arguments are not the event's, else the reply that carries the
    /// by-reference arguments as the handlers left them. Several events in
    /// one call (EventChannelSink.Events, on the engine's event channel) are
    /// raised in order, after all were found to be the sink's.
    DBusMessage* Handle(DBusMessage* call, const QString& sender);

protected:
    EventSink(const EventInterface& events, const QString& owner);

    /// Raises the event of that index (in the table) on the job with its in
    /// arguments; the handlers' answers are left in the by-reference ones.
    /// The handlers may release or delete the job.
    virtual void Raise(int event, QVariantList& args) = 0;

private:
    DBusMessage* HandleBatch(DBusMessage* call);

    const EventInterface& m_Events;
    QString m_Owner;
};

} // namespace tarnel
