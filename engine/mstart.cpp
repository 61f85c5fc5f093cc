#include "mstart.h"

#include "jobobject.h"
#include "tarnellog.h"

#include <QBasicTimer>
#include <QList>
#include <QObject>
#include <QTimerEvent>

namespace mStart {
namespace {

QList<JobObject*>& StartQueue()
{
    static QList<JobObject*> queue;
    return queue;
}

// Set from the arming of the timer to the end of the pass it starts: a Zip
// arriving meanwhile (during an event call of a running job) only queues,
// and the running pass takes it.
int StartTimerId = 0;
bool InPass = false;
std::function<void()> PassEnded;

void OnStartTimer(QObject* timerOwner, int timerId);

class StartTimer : public QObject
{
protected:
    void timerEvent(QTimerEvent* event) override { OnStartTimer(this, event->timerId()); }
};

StartTimer& TimerOwner()
{
    static StartTimer owner;
    return owner;
}

void OnStartTimer(QObject* timerOwner, int timerId)
{
    timerOwner->killTimer(timerId);
    // A timer cannot be delivered inside the pass (none is armed while it
    // runs), but a second job must never start inside a running one.
    if (InPass)
        return;
    InPass = true;
    qCDebug(lcTarnel) << "start pass:" << StartQueue().size() << "queued";
    while (!StartQueue().isEmpty()) {
        JobObject* job = StartQueue().takeFirst();
        qCDebug(lcTarnel) << "start" << job->path();
        job->Start();
        qCDebug(lcTarnel) << "ended" << job->path();
        job->LockObjectExternal(false);
    }
    qCDebug(lcTarnel) << "start pass ended";
    InPass = false;
    StartTimerId = 0;
    if (PassEnded)
        PassEnded();
}

} // namespace

void QueueStart(JobObject* job)
{
    job->LockObjectExternal(true);
    StartQueue().append(job);
    if (StartTimerId == 0)
        StartTimerId = TimerOwner().startTimer(1, Qt::PreciseTimer);
    qCDebug(lcTarnel) << "queued" << job->path() << "timer" << StartTimerId;
}

bool Busy()
{
    return InPass || !StartQueue().isEmpty();
}

void SetPassEndedHandler(std::function<void()> handler)
{
    PassEnded = std::move(handler);
}

} // namespace mStart
