#pragma once

#include <QLoggingCategory>

/// The client library's one logging category, "tarnel.client": debug output
/// only, off by default.
Q_DECLARE_LOGGING_CATEGORY(lcClient)
