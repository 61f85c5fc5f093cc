/*
 * Defines the logging category with its messages below warning level disabled by default.
 */
#include "runlog.h"

Q_LOGGING_CATEGORY(lcRun, "korvane.run", QtWarningMsg)
