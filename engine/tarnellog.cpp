/*
 * Defines the category with a warning threshold, which silences debug and info.
 */
#include "tarnellog.h"

Q_LOGGING_CATEGORY(lcTarnel, "tarnel", QtWarningMsg)
