#pragma once

#include "history.h"

#include <QString>

class RunController;

/// Keeps a record of the run of controller in its set's history when the run
/// ends (RunEnded), whatever its outcome; startedFrom says how it was started
/// ("console", "fenêtre", "éditeur"), and tells the user of a run that did
/// not succeed (FailureNotice). A run of a set that has no file (one never
/// saved, from the editor) has neither. Call before the run is
/// activated; the record is written once.
void RecordRunHistory(RunController& controller, const QString& startedFrom);

/// The record of the ended run of controller, as RecordRunHistory writes it.
RunRecord RecordOf(const RunController& controller, const QString& startedFrom);
