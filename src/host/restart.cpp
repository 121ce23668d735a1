#include "host/restart.hpp"

#include <cstdlib>

#include <glib.h>

namespace kestrun::host {

namespace {

// An AppImage runs from a mount of its own; the file to start again is the image itself.
std::string program_file()
{
    if (const char* image = std::getenv("APPIMAGE"); image && *image)
        return image;
    g_autofree char* target = g_file_read_link("/proc/self/exe", nullptr);
    std::string path = target ? target : "";
    // Replacing the program unlinks the running one, and the kernel marks the link so.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

} // namespace

Result<void> start_new_instance(const std::vector<std::string>& command_line)
{
    std::vector<char*> argv;
    auto program = program_file();
    argv.push_back(program.data());
    for (std::size_t i = 1; i < command_line.size(); ++i)
        argv.push_back(const_cast<char*>(command_line[i].c_str()));
    argv.push_back(nullptr);
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
        return fail(error->message);
    return {};
}

} // namespace kestrun::host
