#pragma once

// The events of Tarnel's two event interfaces, as engine/dbus/__cAsync*.xml
// publish them: the one table both the engine (raising) and the client
// library (its sinks, answering) read names and signatures from, on the bus
// and on a private event channel alike. tst_tarnel checks it against the
// published XML.

#include "tarnelcontract.h"

#include <cstddef>

namespace tarnel {

/// One event: its method, the D-Bus types of its in arguments in the order
/// raised, and those of its out arguments, which are the by-reference ones
/// (only texts "s", booleans "b" and 32-bit numbers "i"), with the index of
/// the in argument each one answers; stops when its one answer, set, stops
/// the job (Cancel).
struct EventMember
{
    const char* name;
    const char* in;
    const char* out;
    int byRef[3];
    bool stops = false;

    constexpr int OutCount() const
    {
        int n = 0;
        while (out[n] != '\0')
            ++n;
        return n;
    }
};

/// An event interface: its name and its events, by the order of its enum.
struct EventInterface
{
    const char* name;
    const EventMember* members;
    std::size_t count;

    /// The event called member, null when there is none.
    const EventMember* Find(const char* member) const;
    /// The index of event within members.
    int IndexOf(const EventMember* event) const { return int(event - members); }
};

enum class ZipEvent : int { Cancel, PasswordRequest, CommentRequest, Progress, Complete };
enum class UnzipEvent : int { Cancel, OverwritePrompt, PasswordRequest, Progress, Complete };

inline constexpr EventMember ZipEventMembers[] = {
    {"Cancel", "sb", "b", {1}, true},
    {"PasswordRequest", "sb", "sb", {0, 1}},
    {"CommentRequest", "sbb", "sbb", {0, 1, 2}},
    {"Progress", "s", "", {}},
    {"Complete", "i", "i", {0}},
};

inline constexpr EventMember UnzipEventMembers[] = {
    {"Cancel", "sb", "b", {1}, true},
    {"OverwritePrompt", "si", "i", {1}},
    {"PasswordRequest", "sbs", "sb", {0, 1}},
    {"Progress", "s", "", {}},
    {"Complete", "i", "i", {0}},
};

inline constexpr EventInterface ZipEvents{ZipEventsInterface, ZipEventMembers, std::size(ZipEventMembers)};
inline constexpr EventInterface UnzipEvents{UnzipEventsInterface, UnzipEventMembers, std::size(UnzipEventMembers)};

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
