/*
 * Turns the events of a zip run into lines of text and hands each piece to the print callback as
 * soon as it is built. An entry line comes in two halves: entryStart leaves it open and sets
 * m_lineOpen, and entryDone adds the outcome and ends it. Warnings and deletions go through
 * closeLine first, so one that arrives between the halves starts on a fresh line. The size and
 * percent texts come from static helpers that keep no state.
 */
#include "zipreporter.h"

#include <cstdio>
#include <cstring>

namespace brmz {

// Quiet wins over verbose here, so totals() needs to test m_verbose alone.
ZipReporter::ZipReporter(BrmZipPrint print, bool quiet, bool verbose)
    : m_print(print)
    , m_quiet(quiet)
    , m_verbose(verbose && !quiet)
{
}

void ZipReporter::print(const std::string& text) const
{
    // Without a callback, or with empty text, nothing is sent.
    if (m_print && !text.empty())
        m_print(text.c_str(), static_cast<uint32_t>(text.size()));
}

void ZipReporter::closeLine()
{
    // zip ends an open "adding" line on its own before a warning; the
    // one-byte text is what a caller that drops short texts expects.
    if (m_lineOpen) {
        print("\n");
        m_lineOpen = false;
    }
}

void ZipReporter::entryStart(const char* verb, const std::string& name)
{
    if (m_quiet)
        return;
    closeLine();
    print(std::string(verb) + ": " + name);
    m_lineOpen = true;
}

void ZipReporter::entryDone(bool deflated, uint64_t size, uint64_t packed)
{
    if (m_quiet)
        return;
    // A stored entry reads 0% whatever its sizes; percent() is asked only for deflated ones.
    std::string outcome = deflated ? "(deflated " + std::to_string(percent(size, packed)) + "%)"
                                   : std::string("(stored 0%)");
    if (m_verbose)
        print("\t(in=" + std::to_string(size) + ") (out=" + std::to_string(packed) + ") " + outcome + "\n");
    else
        print(" " + outcome + "\n");
    m_lineOpen = false;
}

void ZipReporter::deleting(const std::string& name)
{
    if (m_quiet)
        return;
    closeLine();
    print("deleting: " + name);
    print("\n");
}

void ZipReporter::warning(const std::string& text)
{
    if (m_quiet)
        return;
    closeLine();
    print("  zip warning: " + text + "\n");
}

void ZipReporter::sizeChanged(const std::string& name)
{
    if (m_quiet)
        return;
    closeLine();
    print("\tzip warning:  file size changed while zipping " + name + "\n");
}

void ZipReporter::systemWarning(int error)
{
    // zip gives the system's reason even when quiet.
    closeLine();
    // When quiet, entryStart never opens a line, so closeLine adds no line break before this text.
    print("zip warning: " + systemText(error) + "\n");
}

void ZipReporter::error(const std::string& text, const std::string& detail) const
{
    print("\nzip error: " + text + " (" + detail + ")\n");
}

void ZipReporter::ioError(int error) const
{
    print("zip I/O error: " + systemText(error) + "\n");
}

void ZipReporter::totals(uint64_t size, uint64_t packed) const
{
    if (!m_verbose)
        return;
    print("total bytes=" + std::to_string(size) + ", compressed=" + std::to_string(packed) + " -> "
          + std::to_string(percent(size, packed)) + "% savings\n");
}

void ZipReporter::unreadableSummary(uint64_t readCount, uint64_t readBytes, uint64_t skippedCount,
                                    uint64_t skippedBytes) const
{
    if (m_quiet)
        return;
    print("\nzip warning: Not all files were readable\n  files/entries read:  " + std::to_string(readCount)
          + " (" + shortSize(readBytes) + " bytes)  skipped:  " + std::to_string(skippedCount) + " ("
          + shortSize(skippedBytes) + " bytes)\n");
}

std::string ZipReporter::shortSize(uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes);
    static const char units[] = "KMGTPE";
    // The limit is 1000 units but the scale 1024, so a number never needs four digits: 1023999
    // bytes give "999K", while 1024000 reach the limit and give "0.9M".
    long double limit = 1000.0L * 1024.0L;
    long double scale = 1024.0L;
    int unit = 0;
    // Stopping at 5 keeps unit within the six letters; the largest 64-bit size is just under 16E.
    while (unit < 5 && static_cast<long double>(bytes) >= limit) {
        limit *= 1024.0L;
        scale *= 1024.0L;
        ++unit;
    }
    const long double value = static_cast<long double>(bytes) / scale;
    char text[32];
    // Truncated, not rounded: 1000 bytes read "0.9K".
    if (value < 10.0L)
        std::snprintf(text, sizeof text, "%d.%d%c", static_cast<int>(value),
                      static_cast<int>(value * 10.0L) % 10, units[unit]);
    else
        std::snprintf(text, sizeof text, "%d%c", static_cast<int>(value), units[unit]);
    return text;
}

int ZipReporter::percent(uint64_t size, uint64_t packed)
{
    if (size == 0)
        return 0;
    // Converted before subtracting, because packed may exceed size and an unsigned difference
    // would wrap; the saving is then negative.
    const long double saved = static_cast<long double>(size) - static_cast<long double>(packed);
    // The cast below truncates toward zero, hence the half added or taken: 1000 to 335 bytes is
    // 66.5 and gives 67, 200 to 203 is -1.5 and gives -2.
    long double p = saved * 100.0L / static_cast<long double>(size);
    // Half away from zero, as zip rounds its ratios.
    const int rounded = static_cast<int>(p < 0 ? p - 0.5L : p + 0.5L);
    return rounded;
}

std::string ZipReporter::systemText(int error)
{
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

} // namespace brmz
