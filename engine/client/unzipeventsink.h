#pragma once

#include "eventsink.h"

#include <QPointer>

namespace tarnel {

class UnzipJob;

/// The event sink of an UnzipJob (interface UnzipEventsInterface), served on the
/// client's event connection (EventSink::Handle): each call from Tarnel
/// becomes the job's signal, and what the handlers left in the by-reference
/// arguments goes back in the reply. Calls from any other peer than the
/// job's engine are refused.
class UnzipEventSink : public EventSink
{
    Q_OBJECT

public:
    UnzipEventSink(UnzipJob* job, const QString& owner);

private:
    void Raise(int event, QVariantList& args) override;

    QPointer<UnzipJob> m_Job;
};

} // namespace tarnel
