#pragma once

#include <cstdint>
#include <string>

#include "brmz320.h"

namespace brmz {

/// The messages of one call, in Info-ZIP zip's words, handed to the print
/// callback. Quiet drops the per-entry lines and the warnings (not the
/// system's reasons), never the errors.
class ZipReporter
{
public:
    ZipReporter(BrmZipPrint print, bool quiet, bool verbose);

    void print(const std::string& text) const;

    /// "  adding: NAME", "updating: NAME", "freshening: NAME" (no line end).
    void entryStart(const char* verb, const std::string& name);
    /// " (deflated N%)" or " (stored 0%)" and the line end; the verbose form
    /// adds the sizes.
    void entryDone(bool deflated, uint64_t size, uint64_t packed);
    void deleting(const std::string& name);
    /// "  zip warning: TEXT", on a line of its own.
    void warning(const std::string& text);
    /// "\tzip warning:  file size changed while zipping NAME", on a line of its own.
    void sizeChanged(const std::string& name);
    /// A system error text as zip gives it ("zip warning: Permission denied").
    void systemWarning(int error);
    /// "zip error: TEXT (DETAIL)", after an empty line.
    void error(const std::string& text, const std::string& detail) const;
    /// "zip I/O error: <system text>".
    void ioError(int error) const;
    void totals(uint64_t size, uint64_t packed) const;
    void unreadableSummary(uint64_t readCount, uint64_t readBytes,
                           uint64_t skippedCount, uint64_t skippedBytes) const;

    bool verbose() const { return m_verbose; }

    /// zip's short size form: "999", "0.9K", "19K", "1.3G".
    static std::string shortSize(uint64_t bytes);
    /// The saving in percent, rounded as zip rounds it.
    static int percent(uint64_t size, uint64_t packed);
    static std::string systemText(int error);

private:
    void closeLine();

    BrmZipPrint m_print;
    bool m_quiet;
    bool m_verbose;
    bool m_lineOpen = false;
};

} // namespace brmz
