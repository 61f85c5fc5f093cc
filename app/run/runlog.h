#pragma once

#include <QLoggingCategory>

/// The run library's one logging category, "korvane.run": debug output only,
/// off by default (bench/count-cost.sh turns it on for the count's time).
Q_DECLARE_LOGGING_CATEGORY(lcRun)
