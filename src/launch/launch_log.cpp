/*
 * Names, heads and ends a launch log, and searches a finished log for what to tell the user. The
 * message search opens the log as a regular file and reads lines capped in length, only up to the
 * size the file had at the start. It keeps the last "error:" line and the last panic with the line
 * that follows it.
 */
#include "launch/launch_log.hpp"

#include "core/files.hpp"
#include "core/line_reader.hpp"
#include "core/text.hpp"
#include "core/wall_clock.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::launch {

fs::path launch_log_path(const fs::path& logs_dir, std::string_view game)
{
    auto seconds = wall_clock_seconds();
    auto path = logs_dir / fmt::format("{}-{}.log", game, seconds);
    std::error_code error;
    // The counter starts at 2, so a clash gives e.g. "g-1700000000-2.log"; an exists() error
    // counts as free and ends the loop.
    for (int counter = 2; fs::exists(path, error); ++counter)
        path = logs_dir / fmt::format("{}-{}-{}.log", game, seconds, counter);
    return path;
}

std::string launch_header(const LaunchPlan& plan)
{
    return fmt::format("$ {} --data-dir {}   (Kestrun {}, from {})\n", display_path(plan.runtime),
                       display_path(plan.data_dir), plan.version, display_path(plan.build_dir));
}

std::string exit_line(std::optional<int> code)
{
    return fmt::format("--- exit: {} ---\n", code ? std::to_string(*code) : "killed by a signal");
}

namespace {

// Far beyond any message for a person; a longer line counts by its first part.
constexpr std::size_t message_line_limit = 64 * 1024;

std::string_view without_line_end(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::optional<std::string> find_exit_message(const fs::path& log)
{
    auto file = open_regular_file(log);
    struct stat status {};
    if (!file || ::fstat(file->get(), &status) != 0)
        return std::nullopt;
    // Read as far as the log reached when the search began: a helper the game left behind may write on.
    int fd = file->get();
    // The predicate stops the reader once the file position reaches the size fstat saw.
    LineReader reader(fd, message_line_limit, [&] { return ::lseek(fd, 0, SEEK_CUR) < status.st_size; });
    std::optional<std::string> error;
    std::optional<std::string> panic;
    bool panic_last = false;
    std::string read;
    while (reader.next(read)) {
        auto line = without_line_end(read);
        auto trimmed = trim_unicode(line);
        // Only the one line right after a panic line is joined on, unless it is blank or a
        // "note:"; "panicked at x.rs:3" then "index out of bounds" gives both lines.
        if (panic_last && !trimmed.empty() && !line.starts_with("note:"))
            panic->append("\n").append(trimmed);
        panic_last = line.find("panicked at") != std::string_view::npos;
        if (panic_last)
            panic.emplace(trimmed);
        if (line.starts_with("error:"))
            error.emplace(trimmed);
    }
    // A read error or text that is not UTF-8 yields no message at all, even one already found.
    if (reader.failed() || !reader.utf8())
        return std::nullopt;
    // An "error:" line wins over a panic.
    return error ? error : panic;
}

} // namespace kestrun::launch
