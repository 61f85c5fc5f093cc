#pragma once

#include <QString>

/// The program-wide state shared by start-up, the editor and the run window.
namespace Common {
/// The set file of the run or of the editor; empty at start. Start-up sets it
/// for run mode; the editor after a load or save, and to "Sans Titre.ksv" for
/// the time of a run of an unnamed set.
inline QString CurrentSetPath;
/// True once the editor has started a run: the run window then takes the set
/// the editor hands over instead of reading CurrentSetPath.
inline bool RunFromEditor = false;
} // namespace Common
