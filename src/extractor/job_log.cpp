#include "extractor/job_log.hpp"

#include "core/wall_clock.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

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

} // namespace kestrun::extractor
