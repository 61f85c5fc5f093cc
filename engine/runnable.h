#pragma once

/// What the start queue runs: a job whose Start is the whole job run, from the
/// start timer, on the server's one thread. Both job classes implement it;
/// it is not published on the bus.
class Runnable
{
public:
    virtual ~Runnable() = default;
    /// Runs the job to its end, Complete included. Never throws.
    virtual void Start() = 0;
};
