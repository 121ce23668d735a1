#include "launch/launch_log.hpp"

#include "core/text.hpp"
#include "core/wall_clock.hpp"

#include <fmt/format.h>

namespace kestrun::launch {

fs::path launch_log_path(const fs::path& logs_dir, std::string_view game)
{
    auto seconds = wall_clock_seconds();
    auto path = logs_dir / fmt::format("{}-{}.log", game, seconds);
    std::error_code error;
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

std::optional<std::string> find_exit_message(const fs::path& log)
{
    auto text = read_file(log);
    if (!text || !is_utf8(*text))
        return std::nullopt;
    auto lines = split_lines(*text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->starts_with("error:"))
            return std::string(trim_unicode(*line));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->find("panicked at") == std::string_view::npos)
            continue;
        auto message = std::string(trim_unicode(*line));
        auto next = line.base(); // the line after this one
        if (next != lines.end() && !trim_unicode(*next).empty() && !next->starts_with("note:"))
            message += "\n" + std::string(trim_unicode(*next));
        return message;
    }
    return std::nullopt;
}

} // namespace kestrun::launch
