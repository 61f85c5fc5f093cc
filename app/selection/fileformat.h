#pragma once

#include <QString>

#include <cstdint>
#include <ctime>

/// The texts of the file list's size and date columns.
namespace mFileFormat {

/// A byte count in whole kilo-octets rounded up (0 bytes give 0, 1 to 1024
/// give 1, 1025 give 2), written with the pattern "# ### ##0 Ko": seven digit
/// places filled from the right, the last one always written, the two inner
/// spaces and the space before "Ko" always written, extra leading digits all in
/// the first place. 1234 Ko gives " 1 234 Ko", 5 Ko "  5 Ko".
QString SizeText(std::uint64_t bytes);

/// A modification time (seconds since 1970 in universal time) in local time
/// as "dd/MM/yyyy hh:mm:ss" (day first, 24-hour clock); empty when the time
/// cannot be converted.
QString DateText(std::time_t utcSeconds);

} // namespace mFileFormat
