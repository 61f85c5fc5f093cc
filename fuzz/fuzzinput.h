#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

/// A private folder for one fuzzing process (under $KORVANE_FUZZ_TMP, else
/// /dev/shm when there is one, so inputs never touch a disk), removed when the
/// process exits normally.
/// XDG_CONFIG_HOME points into it, so the code under test reads no user setting.
const QString& WorkFolder();

/// Writes the input to a file of the work folder (always the same one) and
/// returns its path. Aborts when the file cannot be written: a run that tests
/// nothing must not look like a clean one.
QString WriteInput(const uint8_t* data, size_t size, const char* name = "input");

/// Stops the run with a message when an expectation fails, so that libFuzzer
/// keeps the input as a crash.
[[noreturn]] void Fail(const char* what, const QString& detail = QString());

} // namespace fuzz

#define FUZZ_EXPECT(cond, detail) \
    do { \
        if (!(cond)) \
            fuzz::Fail(#cond, detail); \
    } while (0)
