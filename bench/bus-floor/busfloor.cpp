// The least the session bus needs for the event traffic of a zip job: per
// file, Cancel(s, b) -> (b) and two Progress(s), each a call with a reply, as
// the engine sends them (at most WINDOW awaiting their replies), answered by a
// sink that does nothing else. Both ends are bare libdbus, so the time is the
// bus's and the sockets', not the engine's or Korvane's.
//   busfloor sink            (prints its unique name, serves until killed)
//   busfloor send NAME FILES WINDOW
#include <tarnelnames.h>

#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

DBusConnection* Connect()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "busfloor: %s\n", error.message);
        std::exit(2);
    }
    return bus;
}

DBusHandlerResult Answer(DBusConnection* bus, DBusMessage* call, void*)
{
    if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (std::strcmp(dbus_message_get_member(call), tarnel::ZipEventsMethod::Cancel) == 0) {
        dbus_bool_t stop = false;
        dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &stop, DBUS_TYPE_INVALID);
    }
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

int Sink()
{
    DBusConnection* bus = Connect();
    dbus_connection_add_filter(bus, &Answer, nullptr, nullptr);
    std::printf("%s\n", dbus_bus_get_unique_name(bus));
    std::fflush(stdout);
    while (dbus_connection_read_write_dispatch(bus, -1)) {
    }
    return 0;
}

int Send(const char* sink, long files, long window)
{
    DBusConnection* bus = Connect();
    long sent = 0;
    long answered = 0;
    const long calls = files * 3;
    const auto start = std::chrono::steady_clock::now();
    while (answered < calls) {
        while (sent < calls && sent - answered < window) {
            const long file = sent / 3;
            const int kind = int(sent % 3);
            const char* member = kind == 0 ? tarnel::ZipEventsMethod::Cancel : tarnel::ZipEventsMethod::Progress;
            DBusMessage* call =
                dbus_message_new_method_call(sink, "/org/brumo/Korvane/Sink", tarnel::ZipEventsInterface, member);
            char name[64];
            std::snprintf(name, sizeof name, "f%03ld/n%05ld.txt", file / 100, file);
            const std::string text = kind == 0 ? std::string(name) : kind == 1 ? "  adding: " + std::string(name) : " (deflated 62%)";
            const char* data = text.c_str();
            if (kind == 0) {
                dbus_bool_t stop = false;
                dbus_message_append_args(call, DBUS_TYPE_STRING, &data, DBUS_TYPE_BOOLEAN, &stop, DBUS_TYPE_INVALID);
            } else {
                dbus_message_append_args(call, DBUS_TYPE_STRING, &data, DBUS_TYPE_INVALID);
            }
            dbus_connection_send(bus, call, nullptr);
            dbus_message_unref(call);
            ++sent;
        }
        if (!dbus_connection_read_write(bus, -1))
            return 2;
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            const int type = dbus_message_get_type(message);
            if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR)
                ++answered;
            dbus_message_unref(message);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld files, %ld calls and %ld replies, window %ld: %.3f s, %.1f us a message\n", files, calls, calls,
                window, seconds, seconds * 1e6 / double(2 * calls));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "sink") == 0)
        return Sink();
    if (argc == 5 && std::strcmp(argv[1], "send") == 0)
        return Send(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    std::fprintf(stderr, "usage: busfloor sink | busfloor send NAME FILES WINDOW\n");
    return 2;
}
