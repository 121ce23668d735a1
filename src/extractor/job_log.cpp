#include "extractor/job_log.hpp"

#include "core/pipe_text.hpp"
#include "core/wall_clock.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

namespace {

// More than the first line of any log holds: two folders and a few words.
constexpr std::size_t first_line_limit = 65536;

// The first line of the file, read no further than the limit.
std::optional<std::string> first_line(const fs::path& file)
{
    auto fd = open_regular_file(file);
    if (!fd)
        return std::nullopt;
    std::string text(first_line_limit, '\0');
    std::size_t filled = 0;
    while (filled < text.size() && text.find('\n') >= filled) {
        auto count = read_some(fd->get(), text.data() + filled, text.size() - filled);
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    text.resize(filled);
    auto end = text.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    text.resize(end);
    return text;
}

// The destination in an export's command line, "$ <extractor> export --out <data> --to <destination> --what
// <kinds> --json": it begins with "/" and ends before the last " --what ", as the kinds hold no blank.
std::optional<fs::path> export_destination(std::string_view line)
{
    constexpr std::string_view to = " --to ", what = " --what ", end = " --json";
    auto command = line.find(" export --out ");
    if (!line.starts_with("$ ") || !line.ends_with(end) || command == std::string_view::npos)
        return std::nullopt;
    auto from = line.find(" --to /", command);
    auto until = line.rfind(what);
    if (from == std::string_view::npos || until == std::string_view::npos || until < from + to.size() ||
        until + what.size() > line.size() - end.size())
        return std::nullopt;
    auto kinds = line.substr(until + what.size(), line.size() - end.size() - until - what.size());
    if (kinds.find(' ') != std::string_view::npos)
        return std::nullopt;
    return fs::path(line.substr(from + to.size(), until - from - to.size()));
}

} // namespace

JobLog::JobLog(const fs::path& logs_dir, JobKind kind, std::string_view game)
{
    auto file = logs_dir / fmt::format("{}-{}-{}.log", write_job_kind(kind), game, wall_clock_seconds());
    auto fd = create_fresh_file(file);
    if (!fd)
        return;
    m_file.reset(::fdopen(fd->get(), "w"));
    if (m_file)
        fd->release();
}

void JobLog::write(std::string_view text)
{
    if (m_file)
        std::fwrite(text.data(), 1, text.size(), m_file.get());
}

void JobLog::write_command(const fs::path& program, const std::vector<std::string>& args)
{
    write(fmt::format("$ {} {}\n", display_path(program), fmt::join(args, " ")));
    // An export's destination stays known to later runs even when this one is killed before the job's end.
    if (m_file)
        std::fflush(m_file.get());
}

void JobLog::write_output_line(std::string_view line)
{
    write(line);
    write("\n");
}

void JobLog::write_end(const std::string& stderr_text, std::optional<int> exit_code)
{
    if (!stderr_text.empty())
        write(fmt::format("--- stderr ---\n{}\n", stderr_text));
    write(exit_code ? fmt::format("--- exit: Some({}) ---\n", *exit_code) : std::string("--- exit: None ---\n"));
    // Complete on disk before the page hears that the job ended and may open it.
    if (m_file)
        std::fflush(m_file.get());
}

std::vector<fs::path> logged_export_folders(const fs::path& logs_dir)
{
    auto prefix = fmt::format("{}-", write_job_kind(JobKind::Export));
    std::vector<fs::path> folders;
    std::error_code error;
    fs::directory_iterator entries(logs_dir, error);
    for (auto done = fs::directory_iterator(); !error && entries != done; entries.increment(error)) {
        const auto& log = entries->path();
        if (!log.filename().native().starts_with(prefix) || log.extension() != ".log")
            continue;
        if (auto line = first_line(log))
            if (auto destination = export_destination(*line))
                folders.push_back(std::move(*destination));
    }
    return folders;
}

} // namespace kestrun::extractor
