/*
 * Gives libzip a custom source over an open file descriptor. read_ahead_source stats the file for
 * its size, allocates a ReadAhead and registers call_read_ahead, so every libzip command lands in
 * ReadAhead::call. Reads are served from one window buffer, refilled with pread from the current
 * position whenever the position falls outside it. Seeks only move the position, so reading again
 * inside the window costs no system call. The ReadAhead deletes itself when libzip sends
 * ZIP_SOURCE_FREE.
 */
#include "versions/zip_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kestrun::versions {

namespace {

// An upper bound of 1 MiB: a 300 KiB archive gets a 300 KiB window.
constexpr std::size_t window_size = 1 << 20;

class ReadAhead {
public:
    // A small archive gets a window of its own size.
    ReadAhead(UniqueFd file, zip_uint64_t size)
        : m_file(std::move(file)), m_size(size), m_window_size(std::min<zip_uint64_t>(size, window_size)),
          m_window(std::make_unique_for_overwrite<char[]>(m_window_size))
    {
        // m_error holds the last failure: ZIP_SOURCE_ERROR copies it out to libzip and
        // ZIP_SOURCE_FREE finalizes it.
        zip_error_init(&m_error);
    }

    zip_int64_t call(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // Only the position is reset; the window is keyed by absolute offset, so it stays
            // valid across reopens.
            m_position = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT:
            return stat(data, length);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_SEEK:
            return seek(data, length);
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(m_position);
        case ZIP_SOURCE_SUPPORTS:
            // Advertising ACCEPT_EMPTY makes libzip ask that question, which the case below
            // answers with 0.
            return ZIP_SOURCE_SUPPORTS_SEEKABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            // Left to itself, libzip takes an empty file for an archive without entries, which it would be
            // only for a writer; a reader sees a file with no end of central directory record.
            return 0;
        case ZIP_SOURCE_FREE:
            zip_error_fini(&m_error);
            // Nothing may touch the object after this; the descriptor closes with m_file.
            delete this;
            return 0;
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    zip_int64_t read(char* data, zip_uint64_t length)
    {
        // refill's 0 at the end of the file or -1 on error goes back to libzip unchanged.
        if (!in_window(m_position)) {
            auto filled = refill();
            if (filled <= 0)
                return filled;
        }
        auto offset = static_cast<std::size_t>(m_position - m_window_start);
        // A read never crosses the window's end: with the window at 0 to 1,048,576, position
        // 1,048,000 and length 4096, it returns 576, and the next read refills from 1,048,576.
        auto count = std::min<zip_uint64_t>(length, m_window_length - offset);
        std::memcpy(data, m_window.get() + offset, count);
        m_position += count;
        return static_cast<zip_int64_t>(count);
    }

    // Fills the window from the position on; 0 at the end of the file.
    zip_int64_t refill()
    {
        ssize_t count;
        // Retried only when a signal interrupted it; any other failure is reported as ZIP_ER_READ
        // with errno.
        while ((count = ::pread(m_file.get(), m_window.get(), m_window_size, static_cast<off_t>(m_position))) < 0 &&
               errno == EINTR) {
        }
        if (count < 0) {
            zip_error_set(&m_error, ZIP_ER_READ, errno);
            return -1;
        }
        m_window_start = m_position;
        // Near the end of the file the window may hold fewer bytes than its size; a zero count
        // leaves an empty window.
        m_window_length = static_cast<std::size_t>(count);
        return count;
    }

    bool in_window(zip_uint64_t position) const
    {
        // The subtraction comes after the >= check, so it cannot wrap; an empty window holds no
        // position, so the first read always refills.
        return position >= m_window_start && position - m_window_start < m_window_length;
    }

    zip_int64_t stat(void* data, zip_uint64_t length)
    {
        // The macro refuses, setting m_error, a buffer too small for a zip_stat_t.
        auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
        if (!status)
            return -1;
        zip_stat_init(status);
        // Only the size is reported, taken from fstat when the source was made.
        status->size = m_size;
        status->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }

    zip_int64_t seek(void* data, zip_uint64_t length)
    {
        // The libzip helper works out the new offset against m_size and fails with m_error set
        // when it cannot.
        auto position = zip_source_seek_compute_offset(m_position, m_size, data, length, &m_error);
        if (position < 0)
            return -1;
        // The window is kept, so seeking back into it reads nothing again.
        m_position = static_cast<zip_uint64_t>(position);
        return 0;
    }

    UniqueFd m_file;
    zip_uint64_t m_size;
    zip_uint64_t m_position = 0;
    std::size_t m_window_size;
    std::unique_ptr<char[]> m_window;
    zip_uint64_t m_window_start = 0;
    std::size_t m_window_length = 0;
    zip_error_t m_error;
};

zip_int64_t call_read_ahead(void* source, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<ReadAhead*>(source)->call(data, length, command);
}

} // namespace

zip_source_t* read_ahead_source(UniqueFd file, zip_error_t* error)
{
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        zip_error_set(error, ZIP_ER_READ, errno);
        return nullptr;
    }
    // From here the reader owns the descriptor; once the source is created, libzip owns the
    // reader.
    auto* reader = new ReadAhead(std::move(file), static_cast<zip_uint64_t>(status.st_size));
    zip_source_t* source = zip_source_function_create(call_read_ahead, reader, error);
    // Without a source, the FREE path deletes the reader and closes the descriptor; libzip has
    // already set the error.
    if (!source)
        reader->call(nullptr, 0, ZIP_SOURCE_FREE);
    return source;
}

} // namespace kestrun::versions
