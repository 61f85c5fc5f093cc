#include "entrysource.h"

#include "entrydata.h"
#include <winzipaes.h>
#include "zipjob.h"

#include <cerrno>

namespace brmz {

EntrySource::EntrySource(ZipJob& job, size_t item)
    : m_job(job)
    , m_item(item)
{
    zip_error_init(&m_error);
}

EntrySource::~EntrySource()
{
    zip_error_fini(&m_error);
}

zip_source_t* EntrySource::createSource(zip_error_t* error)
{
    return zip_source_function_create(&EntrySource::callback, this, error);
}

zip_int64_t EntrySource::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    return static_cast<EntrySource*>(state)->handle(data, len, cmd);
}

zip_int64_t EntrySource::fail(int zipError, int systemError)
{
    zip_error_set(&m_error, zipError, systemError);
    return -1;
}

bool EntrySource::failed(int error)
{
    if (!m_job.itemFailed(m_item, error)) {
        zip_error_set(&m_error, ZIP_ER_READ, error);
        return false;
    }
    // What libzip was told before the data (its size, for the Zip64
    // fields) stays as it was; the bytes are none.
    m_standIn = true;
    m_size = m_data && m_data->sizeKnown() ? m_data->size() : 0;
    // An entry to encrypt is marked so in libzip, which would encrypt data
    // given plain: the stand-in says it comes encrypted, as framed deflate.
    m_encrypted = m_job.encrypts();
    m_framed = m_encrypted || (m_data && m_data->deflated());
    m_data.reset();
    return true;
}

bool EntrySource::begin()
{
    m_begun = true;
    if (!m_job.startItem(m_item)) {
        zip_error_set(&m_error, ZIP_ER_CANCELLED, 0);
        return false;
    }
    if (m_job.isFolder(m_item))
        return true;
    m_data = m_job.takeData(m_item);
    if (m_data->error())
        return failed(m_data->error());
    if (m_data->binaryKept())
        m_job.binaryKept(m_item);
    if (!m_data->deflated() && !m_data->framed())
        m_job.storeItem(m_item);
    return true;
}

zip_int64_t EntrySource::handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        zip_file_attributes_t* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &m_error);
        if (!attributes)
            return -1;
        if (!m_begun && !begin())
            return -1;
        // Deflate's level in the entry's flags, as zip writes it: bit 2 for
        // the fast levels, bit 1 for the slow ones ("Defl:F", "Defl:X").
        const bool deflated = m_data ? m_data->deflated() : m_deflated;
        const int level = m_job.level();
        uint16_t flags = 0;
        if (deflated)
            flags = level <= 2 ? 0x0004 : level >= 8 ? 0x0002 : 0;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->general_purpose_bit_flags = flags;
        attributes->general_purpose_bit_mask = 0x0006;
        return 0;
    }
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m_error);
        if (!st)
            return -1;
        if (!m_begun && !begin())
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        st->mtime = m_job.mtimeOf(m_item);
        st->encryption_method = ZIP_EM_NONE;
        if (!m_data) {
            // A folder, or a file whose data has gone out: its figures are
            // what libzip asks for now.
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            st->comp_method = m_deflated || m_framed ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
            if (m_encrypted)
                st->encryption_method = ZIP_EM_AES_256;
            st->size = m_size;
            st->comp_size = m_packed;
            st->crc = m_crc;
            return sizeof(*st);
        }
        st->comp_method = m_data->deflated() || m_data->framed() ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        if (m_data->encrypted())
            st->encryption_method = ZIP_EM_AES_256;
        if (m_data->complete() || m_data->finished()) {
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC;
            st->size = m_data->size();
            st->crc = m_data->crc();
            if (m_data->complete()) {
                st->valid |= ZIP_STAT_COMP_SIZE;
                st->comp_size = m_data->packed();
            }
        } else if (m_data->sizeKnown()) {
            // Before the data: the size on disk tells libzip whether the
            // entry needs Zip64 fields.
            st->valid |= ZIP_STAT_SIZE;
            st->size = m_data->size();
        }
        return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
        if (!m_begun && !begin())
            return -1;
        return 0;
    case ZIP_SOURCE_READ: {
        if (!m_data)
            return 0;
        const int64_t n = m_data->read(static_cast<uint8_t*>(data), size_t(len));
        if (n < 0)
            return failed(m_data->error()) ? 0 : -1;
        if (n == 0 && m_data->finished()) {
            // Done: keep the figures, give the memory back at once.
            m_ended = true;
            m_deflated = m_data->deflated();
            m_encrypted = m_data->encrypted();
            m_framed = m_data->framed();
            m_size = m_data->size();
            m_packed = m_data->packed();
            m_crc = m_data->crc();
            m_data.reset();
            // The messages tell what deflate did, as without encryption.
            uint64_t overhead = m_encrypted ? brmzip::WinZipAes::kWrittenOverhead : 0;
            if (m_framed)
                overhead += 5 * (m_size / 65535 + 1);
            m_job.itemDone(m_item, m_deflated, m_size, m_packed - std::min(m_packed, overhead));
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        if (!m_data && m_begun && !m_ended && !m_standIn) {
            m_ended = true;
            m_job.itemDone(m_item, false, 0, 0);
        }
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, len);
    case ZIP_SOURCE_FREE:
        return 0;
    default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace brmz
