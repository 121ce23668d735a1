#include "launch/game_mark.hpp"

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/lock_file.hpp"
#include "core/proc_files.hpp"
#include "core/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace kestrun::launch {

namespace {

constexpr const char* mark_name = ".game-running.lock";
constexpr std::size_t record_limit = 16 * 1024;

// A process as no other can be taken for: its id, its start (clock ticks after the boot), the boot, and the pid
// numbering (namespace) the id belongs to.
struct ProcessIdentity {
    std::uint64_t pid = 0;
    std::uint64_t start = 0;
    std::string boot;
    std::string pid_numbering;

    bool operator==(const ProcessIdentity&) const = default;
};

struct GameRecord {
    ProcessIdentity process;
    std::string log;

    static GameRecord decode(const json::Value& value)
    {
        json::Fields fields(value, "GameRecord", {"pid", "start", "boot", "pid_numbering", "log"});
        return {{fields.required<std::uint64_t>("pid"), fields.required<std::uint64_t>("start"),
                 fields.required<std::string>("boot"), fields.required<std::string>("pid_numbering")},
                fields.required<std::string>("log")};
    }
};

// The start time is the 22nd field of /proc/<pid>/stat, counted after the name in parentheses, which may hold
// blanks and parentheses of its own. A process that has ended but is not reaped yet has none.
std::optional<std::uint64_t> start_of(std::uint64_t pid)
{
    auto stat = read_proc_file(AT_FDCWD, "/proc/" + std::to_string(pid) + "/stat");
    auto name_end = stat ? stat->rfind(')') : std::string::npos;
    if (name_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(name_end + 1));
    std::string state;
    fields >> state;
    std::string skipped;
    for (int field = 4; field < 22 && fields >> skipped; ++field) {
    }
    std::uint64_t start = 0;
    if (!(fields >> start) || state == "Z" || state == "X")
        return std::nullopt;
    return start;
}

// Where /proc does not number processes as this one sees them, no process can be known by its id.
std::optional<ProcessIdentity> identity_of(std::uint64_t pid)
{
    if (!proc_numbers_ours())
        return std::nullopt;
    auto start = start_of(pid);
    auto boot = read_proc_file(AT_FDCWD, "/proc/sys/kernel/random/boot_id");
    std::error_code error;
    auto numbering = fs::read_symlink("/proc/self/ns/pid", error);
    if (!start || !boot || error)
        return std::nullopt;
    return ProcessIdentity{pid, *start, std::string(trim_unicode(*boot)), numbering.native()};
}

std::optional<GameRecord> read_game_record(int fd)
{
    std::string text(record_limit, '\0');
    auto got = ::pread(fd, text.data(), text.size(), 0);
    if (got <= 0)
        return std::nullopt;
    text.resize(std::size_t(got));
    auto record = json::read_record<GameRecord>(text);
    if (!record)
        return std::nullopt;
    return std::move(record).value();
}

} // namespace

std::optional<GameMark> GameMark::open(const fs::path& game_folder)
{
    auto fd = open_lock_file(game_folder / mark_name);
    if (!fd)
        return std::nullopt;
    return GameMark(std::move(fd).value());
}

std::optional<GameMark> GameMark::open_existing(const fs::path& game_folder)
{
    struct stat info {};
    if (::lstat((game_folder / mark_name).c_str(), &info) != 0)
        return std::nullopt;
    return open(game_folder);
}

bool GameMark::game_runs()
{
    auto tried = try_lock(m_fd.get());
    if (tried && *tried == LockTry::Held)
        return true;
    auto record = read_game_record(m_fd.get());
    return record && identity_of(record->process.pid) == record->process;
}

void GameMark::record(pid_t runtime, const fs::path& log)
{
    auto identity = identity_of(std::uint64_t(runtime));
    if (!identity || ::ftruncate(m_fd.get(), 0) != 0)
        return;
    json::Json record{{"pid", identity->pid},
                      {"start", identity->start},
                      {"boot", identity->boot},
                      {"pid_numbering", identity->pid_numbering},
                      {"log", log}};
    if (auto text = json::write_compact(record)) {
        [[maybe_unused]] auto written = ::pwrite(m_fd.get(), text->data(), text->size(), 0);
    }
}

fs::path GameMark::recorded_log() const
{
    auto record = read_game_record(m_fd.get());
    return record ? fs::path(record->log) : fs::path();
}

} // namespace kestrun::launch
