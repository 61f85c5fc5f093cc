#include "eventsink.h"

#include <eventargs.h>
#include <tarnelcontract.h>
#include <tarnelevents.h>

#include <dbus/dbus.h>

namespace tarnel {

namespace {

constexpr char Refusal[] = "events are taken from the job's engine only";
constexpr char NulRefusal[] = "the answer holds a NUL character, which a D-Bus text cannot carry";

// Marshalled, a text would end at its first NUL: the engine gets no answer
// rather than a cut one.
bool HoldsNul(const QVariantList& out)
{
    for (const QVariant& value : out) {
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0)))
            return true;
    }
    return false;
}

} // namespace

EventSink::EventSink(const EventInterface& events, const QString& owner) : m_Events(events), m_Owner(owner)
{
}

DBusMessage* EventSink::Handle(DBusMessage* call, const QString& sender)
{
    const bool batch = dbus_message_is_method_call(call, EventChannelSinkInterface, EventChannelSinkMethod::Events);
    const EventMember* event =
        dbus_message_has_interface(call, m_Events.name) ? m_Events.Find(dbus_message_get_member(call)) : nullptr;
    if (!batch && !event)
        return nullptr;
    if (sender.isEmpty() || sender != m_Owner)
        return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, Refusal);
    if (batch)
        return HandleBatch(call);
    QVariantList args;
    if (!wire::ReadArguments(call, event->in, &args))
        return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "the event's arguments are not as published");
    // Nothing of the sink is used after: a handler may have deleted the job.
    Raise(m_Events.IndexOf(event), args);
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply)
        return nullptr;
    QVariantList out;
    for (int i = 0; i < event->OutCount(); ++i)
        out.append(args.at(event->byRef[i]));
    if (HoldsNul(out)) {
        dbus_message_unref(reply);
        return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, NulRefusal);
    }
    if (!wire::AppendArguments(reply, out)) {
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

DBusMessage* EventSink::HandleBatch(DBusMessage* call)
{
    QByteArray interface;
    QList<wire::BatchedEvent> batch;
    QList<const EventMember*> events;
    bool ok = wire::ReadBatch(call, &interface, &batch) && interface == m_Events.name;
    for (qsizetype i = 0; ok && i < batch.size(); ++i) {
        const EventMember* event = m_Events.Find(batch.at(i).member.constData());
        ok = event && wire::Matches(batch.at(i).args, event->in);
        events.append(event);
    }
    if (!ok)
        return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "the events are not as published");
    // After an answer that stops the job, nothing more is raised: what the
    // engine sent with it would not be done (the unzip job goes on ahead of
    // its answers with what shows nothing). The answers given say how far.
    QList<QVariantList> answers;
    answers.reserve(batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const EventMember& event = *events.at(i);
        QVariantList& args = batch[i].args;
        const QVariantList raised = args;
        Raise(m_Events.IndexOf(&event), args);
        QVariantList out;
        for (int k = 0; k < event.OutCount(); ++k)
            out.append(args.at(event.byRef[k]));
        // An answer that cannot travel is no answer: the engine gets its own.
        if (HoldsNul(out)) {
            out.clear();
            for (int k = 0; k < event.OutCount(); ++k)
                out.append(raised.at(event.byRef[k]));
        }
        answers.append(std::move(out));
        if (m_Events.Stops(event) && args.at(event.byRef[0]).toBool())
            break;
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (reply && !wire::AppendAnswers(reply, answers)) {
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

} // namespace tarnel
