#pragma once

#include "eventsink.h"

#include <QPointer>

namespace tarnel {

class ZipJob;

/// The event sink of a ZipJob (interface ZipEventsInterface), served on the
/// client's event connection (EventSink::Handle): each call from Tarnel
/// becomes the job's signal, and what the handlers left in the by-reference
/// arguments goes back in the reply. Calls from any other peer than the
/// job's engine are refused.
class ZipEventSink : public EventSink
{
    Q_OBJECT

public:
    ZipEventSink(ZipJob* job, const QString& owner);

private:
    void Raise(int event, QVariantList& args) override;

    QPointer<ZipJob> m_Job;
};

} // namespace tarnel
