/*
 * Defines the logging category with a warning threshold, so debug lines stay silent until enabled.
 */
#include "clientlog.h"

Q_LOGGING_CATEGORY(lcClient, "tarnel.client", QtWarningMsg)
