#include "support/headless.hpp"

#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace kestrun::test {

namespace fs = std::filesystem;

const json::Json& HeadlessRun::answer(int id) const
{
    for (const auto& line : lines)
        if (line.contains("id") && line["id"] == id)
            return line;
    ADD_FAILURE() << "no answer for request " << id << "; stderr:\n" << stderr_text;
    static const json::Json missing;
    return missing;
}

const json::Json& HeadlessRun::ok(int id) const
{
    const auto& line = answer(id);
    EXPECT_TRUE(line.contains("ok")) << "request " << id << " was refused: " << line.dump();
    static const json::Json missing;
    return line.contains("ok") ? line["ok"] : missing;
}

std::string HeadlessRun::err(int id) const
{
    const auto& line = answer(id);
    EXPECT_TRUE(line.contains("err")) << "request " << id << " answered: " << line.dump();
    return line.contains("err") ? line["err"].get<std::string>() : "";
}

std::vector<json::Json> HeadlessRun::events(const std::string& name) const
{
    std::vector<json::Json> found;
    for (const auto& line : lines)
        if (line.contains("event") && line["event"] == name)
            found.push_back(line["payload"]);
    return found;
}

std::vector<json::Json> HeadlessRun::host_calls(const std::string& call) const
{
    std::vector<json::Json> found;
    for (const auto& line : lines)
        if (line.contains("host") && line["host"] == call)
            found.push_back(line["arg"]);
    return found;
}

json::Json request(int id, const std::string& cmd, json::Json args)
{
    return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

namespace {

std::vector<std::string> child_environment(const TempDir& home, const std::map<std::string, std::optional<std::string>>& env)
{
    std::map<std::string, std::optional<std::string>> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    merged["HOME"] = home.path().string();
    merged["XDG_DATA_HOME"] = (home.path() / "xdg").string();
    merged.erase("KESTRUN_DATA_ROOT");
    for (const auto& [name, value] : env)
        merged[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : merged)
        if (value)
            out.push_back(name + "=" + *value);
    return out;
}

} // namespace

HeadlessRun run_headless(const std::vector<json::Json>& input,
                         const std::map<std::string, std::optional<std::string>>& env,
                         const std::vector<std::string>& flags)
{
    TempDir scratch;
    std::string stdin_text;
    for (const auto& line : input)
        stdin_text += line.dump() + "\n";
    write_text(scratch / "stdin", stdin_text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (scratch / "stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> arguments = {headless_path};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = child_environment(scratch, env);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    HeadlessRun run;
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, headless_path, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << headless_path;
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.stderr_text = read_text(scratch / "stderr");
    std::istringstream out(read_text(scratch / "stdout"));
    for (std::string line; std::getline(out, line);)
        run.lines.push_back(json::Json::parse(line));
    return run;
}

} // namespace kestrun::test
