#include "commands/data_root_move.hpp"

#include "core/app.hpp"
#include "core/busy.hpp"

#include <fmt/format.h>

#include <array>

namespace kestrun::commands {

namespace {

constexpr std::array<const char*, 4> moved_folders = {"versions", "games", "logs", "settings"};

MoveError io_error(std::string text) { return {MoveError::Kind::Io, std::move(text)}; }

fs::path chosen_folder(const fs::path& default_root, const fs::path& target)
{
    auto folder = without_trailing_separators(target);
    if (same_components(folder, default_root) || folder.filename() == "kestrun")
        return folder;
    return folder / "kestrun";
}

fs::path canonical_or_same(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// The new folder need not exist yet, so only its parent is resolved.
fs::path resolved_new_folder(const fs::path& folder)
{
    if (!folder.has_parent_path() || folder.parent_path() == folder)
        return folder;
    std::error_code error;
    auto parent = fs::canonical(folder.parent_path(), error);
    return error ? folder : parent / folder.filename();
}

std::optional<MoveError> move_folder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (!fs::exists(from, error))
        return std::nullopt;
    fs::rename(from, to, error);
    if (!error)
        return std::nullopt;
    // Another file system: copy, then let the old one go.
    if (auto copied = copy_dir_all(from, to); !copied)
        return io_error(copied.error());
    fs::remove_all(from, error);
    if (error)
        return io_error(error.message());
    return std::nullopt;
}

std::optional<MoveError> record_location(const fs::path& default_root, const fs::path& new_root)
{
    auto file = default_root / "location.json";
    std::error_code error;
    if (same_path(default_root, new_root)) {
        fs::remove(file, error);
        return error ? std::optional(io_error(error.message())) : std::nullopt;
    }
    fs::create_directories(default_root, error);
    if (error)
        return io_error(error.message());
    auto text = json::write_pretty(json::Json{{"data_root", new_root.native()}});
    if (!text)
        return io_error(text.error());
    if (auto written = write_file(file, *text); !written)
        return io_error(written.error());
    return std::nullopt;
}

} // namespace

std::string move_error_message(const MoveError& error)
{
    switch (error.kind) {
    case MoveError::Kind::Same:
        return "That is already the data folder.";
    case MoveError::Kind::Inside:
        return "The new folder cannot be inside the current data folder.";
    case MoveError::Kind::Exists:
        return fmt::format("\"{}\" already exists in the chosen folder. Pick an empty folder.", error.detail);
    case MoveError::Kind::Io:
        break;
    }
    return fmt::format("Moving failed: {}", error.detail);
}

std::optional<MoveError> relocate_data_root(const fs::path& default_root, const fs::path& current_root,
                                            const fs::path& new_root)
{
    if (same_path(current_root, new_root))
        return MoveError{MoveError::Kind::Same, {}};
    if (starts_with_components(resolved_new_folder(new_root), canonical_or_same(current_root)))
        return MoveError{MoveError::Kind::Inside, {}};
    std::error_code error;
    for (auto name : moved_folders)
        if (fs::exists(new_root / name, error))
            return MoveError{MoveError::Kind::Exists, display_path(new_root / name)};

    fs::create_directories(new_root, error);
    if (error)
        return io_error(error.message());
    for (auto name : moved_folders)
        if (auto failed = move_folder(current_root / name, new_root / name))
            return failed;
    return record_location(default_root, new_root);
}

Result<void> move_data_root(App& app, const Arguments& args)
{
    auto target = TRY(args.text("target"));
    AppState& state = app.state();
    TRY(refuse_while_busy(state));
    auto moving = TRY(state.install_gate().begin_move());
    if (!target.starts_with('/') || has_nul_byte(target))
        return fail("Choose an absolute folder.");
    auto new_root = chosen_folder(state.default_data_root(), target);
    auto current_root = state.current_data_root();
    if (auto failed = relocate_data_root(state.default_data_root(), current_root, new_root))
        return fail(move_error_message(*failed));
    state.set_data_root(new_root);
    return {};
}

} // namespace kestrun::commands
