#pragma once

#include "core/app_state.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::extractor {

// The plain-text log of one job in the logs folder. A log that cannot be opened or written is
// simply not kept: the job runs the same without it.
class JobLog {
public:
    // logs/<kind>-<game>-<seconds since 1970>.log, created or emptied.
    JobLog(const fs::path& logs_dir, JobKind kind, std::string_view game);

    void write_command(const fs::path& program, const std::vector<std::string>& args);
    void write_output_line(std::string_view line);
    // The standard error (when there was any) and the exit line.
    void write_end(const std::string& stderr_text, std::optional<int> exit_code);

private:
    void write(std::string_view text);

    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> m_file;
};

// The destinations of the exports whose logs the folder holds, whichever run started them: the launcher keeps no
// other record of the player's export folders from one run to the next. A log that cannot be read, or whose first
// line names no destination, gives none.
std::vector<fs::path> logged_export_folders(const fs::path& logs_dir);

} // namespace kestrun::extractor
