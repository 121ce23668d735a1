/*
 * Reads a child's output until the pipe ends, fails or the grace runs out, keeping only a bounded
 * tail. read_chunks drives the reads through OutputGrace::wait_readable. read_pipe_tail appends
 * each chunk and trims to the last limit bytes, then drops a partial first line and any text that
 * is not UTF-8.
 */
#include "core/pipe_text.hpp"

#include "core/text.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string_view>

namespace kestrun {

namespace {

void read_chunks(int fd, const OutputGrace& grace, const std::function<void(std::string_view)>& take)
{
    std::array<char, 8192> buffer;
    // The empty look never starts the grace, so reading stops only at the pipe's end or once
    // another caller has started the grace.
    while (grace.wait_readable(fd, [] {})) {
        auto count = read_some(fd, buffer.data(), buffer.size());
        if (count <= 0)
            return;
        take({buffer.data(), static_cast<std::size_t>(count)});
    }
}

std::string as_text(std::string text) { return is_utf8(text) ? std::move(text) : std::string(); }

} // namespace

ssize_t read_some(int fd, char* buffer, std::size_t size)
{
    ssize_t count;
    do
        count = ::read(fd, buffer, size);
    while (count < 0 && errno == EINTR);
    return count;
}

std::string read_pipe_tail(UniqueFd pipe, const OutputGrace& grace, std::size_t limit)
{
    std::string text;
    bool cut = false;
    auto keep_last = [&] {
        if (text.size() <= limit)
            return;
        text.erase(0, text.size() - limit);
        cut = true;
    };
    read_chunks(pipe.get(), grace, [&](std::string_view chunk) {
        text.append(chunk);
        // Dropped once twice the limit is held, so that each byte is moved about once.
        if (text.size() > 2 * limit)
            keep_last();
    });
    keep_last();
    if (cut) {
        auto feed = text.find('\n');
        // When the kept tail holds no line feed, all of it is dropped and the result is empty.
        text.erase(0, feed == std::string::npos ? text.size() : feed + 1);
    }
    return as_text(std::move(text));
}

} // namespace kestrun
