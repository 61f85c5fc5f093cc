#pragma once

#include <QString>

namespace brm {

/// An error as the design raises it: a number, a source text and a description.
/// A default-constructed Error (number 0) means success.
struct Error
{
    int number = 0;
    QString source;
    QString description;

    explicit operator bool() const { return number != 0; }
};

// Numbers shared by several layers.
enum ErrorNumber : int {
    ErrOverflow = 6,          ///< a count went past its 16-bit limit
    ErrIndexOutOfRange = 9,   ///< an index outside the valid range
    ErrRegistryWrite = 26001, ///< a setting or association could not be written
    ErrAlreadyRunning = 32540 ///< a job was started while it runs
};

} // namespace brm
