#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brmz {

class EntryData;
class ZipJob;

/// The libzip source of one entry of the archive being written. libzip calls
/// it, in the archive's order, from within zip_close on the calling thread:
/// its first stat starts the entry (service callback, "  adding" message, the
/// data prepared ahead); the data goes out already deflated, with its sizes and
/// CRC, so libzip copies it as it is; the end of the data ends the entry.
/// A file whose reading fails becomes a stand-in (no data) when the job
/// takes it out of the archive afterwards, so that the writing goes on.
class EntrySource
{
public:
    EntrySource(ZipJob& job, size_t item);
    ~EntrySource();
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;

    zip_source_t* createSource(zip_error_t* error);

private:
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    bool begin();
    zip_int64_t fail(int zipError, int systemError);
    /// The reading failed: false when the archive cannot go on without it.
    bool failed(int error);

    ZipJob& m_job;
    size_t m_item;
    bool m_begun = false;
    bool m_ended = false;
    bool m_standIn = false; // its reading failed: an entry the job removes
    std::unique_ptr<EntryData> m_data;
    bool m_deflated = false;
    bool m_encrypted = false;
    bool m_framed = false;
    uint64_t m_size = 0;
    uint64_t m_packed = 0;
    uint32_t m_crc = 0;
    zip_error_t m_error;
};

} // namespace brmz
