#pragma once

#include <QLoggingCategory>

/// The engine's one logging category, "tarnel": debug output only, off by
/// default (QT_LOGGING_RULES="tarnel.debug=true" turns it on).
Q_DECLARE_LOGGING_CATEGORY(lcTarnel)
