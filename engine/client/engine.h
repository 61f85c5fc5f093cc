#pragma once

#include <brmerror.h>

#include <QDBusConnection>
#include <QString>

namespace tarnel {

/// Error numbers the client library raises itself, beside those of Tarnel.
enum ClientErrorNumber : int {
    ErrTextHoldsNul = 5,   ///< a text to send holds U+0000, which a D-Bus text cannot carry: not sent
    ErrCannotCreate = 429, ///< the engine could not be reached or the job not created
    ErrEngineLost = 462    ///< the engine left the bus or did not answer
};

/// How a client reaches Tarnel: the bus its jobs are created on and the way
/// the engine is started.
class Engine
{
public:
    /// The bus jobs are created on: the one named by SetBusAddress, else the
    /// session bus, else a private bus started for this process and ended with
    /// it (where no session bus exists at all). Returns a disconnected
    /// connection with why when none can be had.
    static QDBusConnection Bus(QString* why = nullptr);
    /// The address a connection Bus() gave was opened with; empty for the
    /// session bus, which libdbus finds as QtDBus does (DBUS_BUS_SESSION).
    static QString AddressOf(const QDBusConnection& bus);

    /// Creates the jobs from now on on the bus at address (tests: a private
    /// bus); an empty address goes back to the default above.
    static void SetBusAddress(const QString& address);

    /// Whether jobs take their events over the engine's private event
    /// channel when it gives one (the default), or through the bus daemon
    /// as any other client of the published contract does.
    static void SetEventChannelAllowed(bool allowed);
    static bool EventChannelAllowed();

    /// The folder the tarnel executable is started from when the bus neither
    /// runs nor can activate org.brumo.Tarnel: the client program's own folder
    /// unless set.
    static void SetServerFolder(const QString& folder);
    static QString ServerFolder();

    /// Creates an object of the class progId ("Tarnel.cAsyncZip") in Tarnel on
    /// bus, activating the service or starting the executable as needed, and
    /// gives its owner (Tarnel's unique bus name) and object path; the caller
    /// holds one reference. On failure returns error ErrCannotCreate with the
    /// description "Impossible de démarrer le moteur de compression." and the
    /// technical cause in *detail.
    static brm::Error CreateObject(const QDBusConnection& bus, const QString& progId, QString* owner,
                                   QString* path, QString* detail = nullptr);

    /// The error for a failed call to a job: Tarnel's own errors
    /// ("org.brumo.Tarnel.Error.E<number>", message "source: description") with
    /// their number, source and description; the engine gone or silent as
    /// ErrEngineLost; anything else as ErrEngineLost with D-Bus's message.
    static brm::Error FromDBusError(const QDBusError& error);

    /// French text for a result of Complete that is not one of the zip
    /// library's codes: the engine's own results (tarnel::EngineResult).
    /// Empty for any other code.
    static QString ResultText(int lResult);
};

} // namespace tarnel
