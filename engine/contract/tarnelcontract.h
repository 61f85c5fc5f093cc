#pragma once

// Names and numbers of Tarnel's published D-Bus interface, shared by the
// server and its clients. The interfaces themselves are the XML files of
// engine/dbus/; their names and their methods' names (ZipInterface,
// ConnectionPointMethod::Advise, ...) are made from them at build time
// (tarnelnames.h), as are the event tables (tarnelevents.h). Not of the
// published contract: EventChannelInterface, the private event channel a
// client of this project may open for a job, and EventChannelSinkInterface,
// what a sink advised through it implements beside its event interface
// (EventChannelSinkMethod::Events, several events in one call); see
// engine/README.md. UnzipListingInterface is the unzip job's listing in bulk,
// an addition beside its default interface.

#include <tarnelnames.h>

namespace tarnel {

inline constexpr char BusName[] = "org.brumo.Tarnel";
inline constexpr char FactoryPath[] = "/org/brumo/Tarnel";

/// Program identifiers accepted by CreateObject.
inline constexpr char ZipProgId[] = "Tarnel.cAsyncZip";
inline constexpr char UnzipProgId[] = "Tarnel.cAsyncUnzip";

/// D-Bus error names: the design's error number follows the prefix in decimal
/// ("org.brumo.Tarnel.Error.E32540"); the message is "source: description".
inline constexpr char ErrorPrefix[] = "org.brumo.Tarnel.Error.E";
inline constexpr char ErrorClassNotRegistered[] = "org.brumo.Tarnel.Error.ClassNotRegistered";

/// The per-user activation file written by "tarnel --regserver", under
/// $XDG_DATA_HOME/dbus-1/services/.
inline constexpr char ServiceFileName[] = "org.brumo.Tarnel.service";

enum EZPMsgLevel : int { ezpAllMessages = 0, ezpPartialMessages = 1, ezpNoMessages = 2 };
enum EZPCompLevel : int { ezpNone = 0, ezpFast = 2, ezpDefault = 6, ezpMax = 9 };
enum EUZMsgLevel : int { euzAllMessages = 0, euzPartialMessages = 1, euzNoMessages = 2 };
enum EUZOverWriteResponse : int {
    euzDoNotOverwrite = 100,
    euzOverwriteThisFile = 102,
    euzOverwriteAllFiles = 103,
    euzOverwriteNone = 104
};

/// Results that Complete carries for a job that could not reach or make its
/// library call. They are apart from every code of the zip and unzip
/// libraries (0 to 82) and from success.
enum EngineResult : int {
    ResultLibraryNotLoaded = 32541, ///< the library file cannot be loaded, or lacks an entry point
    ResultBasePathNotFound = 32542, ///< BasePath names no folder that can be made current
    ResultTooManyFileSpecs = 32543  ///< more specifications than the library call takes (MaxFileSpecs)
};

/// Error numbers of Tarnel's own refusals: the calls that reach a library
/// within the client's call (Directory, IsValidArchive, GetVersion of the
/// unzip job), and the arguments a call cannot take.
enum EngineErrorNumber : int {
    ErrLibraryLoad = 48,           ///< the library file exists but cannot be loaded
    ErrLibraryNotFound = 53,       ///< no library file in the server's folder
    ErrEntryPointNotFound = 453,   ///< the library lacks an entry point
    ErrLibraryBusy = 32544,        ///< another job is inside a library call
    ErrRelativeWithoutBase = 32545, ///< Zip: a relative ZipFile or specification while BasePath is blank
    ErrNoSink = 32546,             ///< Advise: no object answers at that path on the caller's connection
    ErrUnknownCookie = 32547       ///< Unadvise: no sink of the caller has that cookie
};

/// The largest number of names one library call takes: a library with a name
/// list of any length (ZpArchiveList, Wiz_SingleEntryUnzipList) gets up to
/// MaxFileSpecs, a bound set by the engine's memory (some 100 bytes a name in
/// the engine, as much again in the library); one with only the design's
/// block of 1024 slots gets MaxBlockFileSpecs.
inline constexpr int MaxFileSpecs = 4000000;
inline constexpr int MaxBlockFileSpecs = 1023;

} // namespace tarnel
