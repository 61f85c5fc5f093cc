#pragma once

// The events of Tarnel's two event interfaces: the one table both the engine
// (raising) and the client library (its sinks, answering) read names and
// signatures from, on the bus and on a private event channel alike. The
// tables themselves (enum class ZipEvent and ZipEventMembers, UnzipEvent and
// UnzipEventMembers) are made from engine/dbus/__cAsync*.xml at build time
// (tarneleventtable.h, by contract/makeinterface.cpp).

#include "tarnelcontract.h"

#include <cstddef>

namespace tarnel {

/// One event: its method, the D-Bus types of its in arguments in the order
/// raised, and those of its out arguments, which are the by-reference ones
/// (only texts "s", booleans "b" and 32-bit numbers "i"), with the index of
/// the in argument each one answers.
struct EventMember
{
    const char* name;
    const char* in;
    const char* out;
    int byRef[3];

    constexpr int OutCount() const
    {
        int n = 0;
        while (out[n] != '\0')
            ++n;
        return n;
    }
};

} // namespace tarnel

#include <tarneleventtable.h>

namespace tarnel {

/// An event interface: its name, its events by the order of its enum, and
/// the event whose one answer, set, stops the job (Cancel).
struct EventInterface
{
    const char* name;
    const EventMember* members;
    std::size_t count;
    int stopping;

    /// The event called member, null when there is none.
    const EventMember* Find(const char* member) const;
    /// The index of event within members.
    int IndexOf(const EventMember* event) const { return int(event - members); }
    bool Stops(const EventMember& event) const { return IndexOf(&event) == stopping; }
};

inline constexpr EventInterface ZipEvents{ZipEventsInterface, ZipEventMembers, std::size(ZipEventMembers),
                                          int(ZipEvent::Cancel)};
inline constexpr EventInterface UnzipEvents{UnzipEventsInterface, UnzipEventMembers, std::size(UnzipEventMembers),
                                            int(UnzipEvent::Cancel)};

inline const EventMember& Event(ZipEvent event)
{
    return ZipEventMembers[int(event)];
}
inline const EventMember& Event(UnzipEvent event)
{
    return UnzipEventMembers[int(event)];
}

inline const EventMember* EventInterface::Find(const char* member) const
{
    if (!member)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const char* a = members[i].name;
        const char* b = member;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return &members[i];
    }
    return nullptr;
}

} // namespace tarnel
