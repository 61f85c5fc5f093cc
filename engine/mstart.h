#pragma once

#include <functional>

class JobObject;

/// The deferred start of jobs: Zip and unzip only queue their object and
/// return; the jobs run later, one after another, from a one-shot 1 ms timer
/// on the server's one thread.
namespace mStart {

/// Locks job (it lives until its job has run, whatever its clients release),
/// appends it to the start queue and arms the start timer when none is
/// pending. The caller has set the job's running flag.
void QueueStart(JobObject* job);

/// True while a job is queued or running.
bool Busy();

/// Calls handler at the end of every pass of the start timer (the server
/// looks then whether anything is left to serve).
void SetPassEndedHandler(std::function<void()> handler);

} // namespace mStart
