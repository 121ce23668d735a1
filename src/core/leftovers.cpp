/*
 * Gives work in progress hidden names in a folder, tracks which of them this run holds, and sweeps
 * away the ones it does not. A process-wide set of held paths, filled by HeldName's constructor
 * and emptied by its destructor or move, is what abandoned_entries consults, so a name must be
 * held before anything stands under it. take_hidden_name holds each candidate before asking take
 * about it. set_aside and remove_tree_at_once rename a tree to such a name and then delete it, and
 * removal_answer turns their outcome into the message.
 */
#include "core/leftovers.hpp"

#include "core/files.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <set>

namespace kestrun {

namespace {

// Shared by every thread's hold_hidden_name; the atomic increment keeps two threads from drawing
// the same number.
std::atomic<std::uint64_t> hidden_counter = 0;

// The names this run holds, in one lexical form, so that a sweep and the work it must spare agree on a path.
class HeldNames {
public:
    void hold(const fs::path& path)
    {
        std::lock_guard guard(m_lock);
        m_paths.insert(key(path));
    }

    void release(const fs::path& path)
    {
        std::lock_guard guard(m_lock);
        m_paths.erase(key(path));
    }

    bool holds(const fs::path& path)
    {
        std::lock_guard guard(m_lock);
        return m_paths.contains(key(path));
    }

private:
    // hold, release and holds all compare through this form, so a relative path or a trailing
    // separator names the same entry as the absolute path.
    static fs::path key(const fs::path& path)
    {
        return without_trailing_separators(absolute_or_same(path).lexically_normal());
    }

    std::mutex m_lock;
    std::set<fs::path> m_paths;
};

HeldNames& held_names()
{
    static HeldNames names;
    return names;
}

bool all_digits(std::string_view text)
{
    std::uint64_t ignored = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ignored);
    // from_chars into an unsigned rejects a sign, and a run of digits too long for 64 bits is out
    // of range, so "-5", "1a" and "" are all false.
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

// Whether the name is ".<tag>-<number>-<number>".
bool is_hidden_name(std::string_view name, std::string_view tag)
{
    auto prefix = fmt::format(".{}-", tag);
    if (!name.starts_with(prefix))
        return false;
    // For ".aside-7-3" and tag "aside", "7-3" remains and splits at the dash into "7" and "3".
    // ".aside-7" has no dash, and ".aside-7-3-1" leaves "3-1", which is not all digits.
    name.remove_prefix(prefix.size());
    auto dash = name.find('-');
    return dash != std::string_view::npos && all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

// Far more names than ended runs ever leave in one folder, and an end in one that answers every name as taken.
constexpr int names_to_try = 10000;

Result<bool> nothing_at(const fs::path& path)
{
    struct stat status {};
    // lstat judges the entry itself, so a dangling link counts as something standing there.
    if (::lstat(path.c_str(), &status) == 0)
        return false;
    if (errno == ENOENT)
        return true;
    // Any errno but ENOENT, such as EACCES, means the name could not be judged.
    return fail(os_error_text(errno));
}

fs::path resolved(const fs::path& path)
{
    std::error_code error;
    auto canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical;
}

} // namespace

// The entry itself is judged without following it: a link named like a leftover is removed, never what it names.
bool holds_a_kept_folder(const fs::path& entry, std::span<const fs::path> kept)
{
    // Only the parent is resolved and the filename is kept, so a link entry is compared as itself
    // and never as its target.
    auto real_entry = resolved(entry.parent_path()) / entry.filename();
    return std::any_of(kept.begin(), kept.end(),
                       [&](const fs::path& folder) { return starts_with_components(resolved(folder), real_entry); });
}

HeldName::HeldName(fs::path path) : m_path(std::move(path)) { held_names().hold(m_path); }

HeldName::~HeldName() { release(); }

// The moved-from path is left empty, so its destructor releases nothing and the name stays held
// once.
HeldName::HeldName(HeldName&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

HeldName& HeldName::operator=(HeldName&& other) noexcept
{
    if (this != &other) {
        // The name held so far must be let go first, or it would stay in the set with no handle to
        // release it.
        release();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void HeldName::release()
{
    if (!m_path.empty())
        held_names().release(m_path);
    m_path.clear();
}

Result<HeldName> take_hidden_name(const fs::path& folder, std::string_view tag,
                                  const std::function<std::uint64_t()>& next_number, const TakeName& take)
{
    for (int tried = 0; tried < names_to_try; ++tried) {
        // Held before take runs, so a sweep can never see the new entry as abandoned; a name that
        // is refused is released when this handle ends at the close of the iteration.
        HeldName name(folder / fmt::format(".{}-{}-{}", tag, static_cast<unsigned>(::getpid()), next_number()));
        if (TRY(take(name.path())))
            return name;
    }
    // Every candidate was refused, which is reported as the text for an existing file.
    return fail(os_error_text(EEXIST));
}

Result<HeldName> hold_hidden_name(const fs::path& folder, std::string_view tag)
{
    return take_hidden_name(
        folder, tag, [] { return hidden_counter++; }, nothing_at);
}

std::vector<fs::path> abandoned_entries(const fs::path& folder, std::string_view tag)
{
    std::vector<fs::path> abandoned;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // An error from opening or advancing stops the listing; what was gathered so far is returned.
    for (auto end = fs::directory_iterator(); !error && entries != end; entries.increment(error)) {
        const auto& path = entries->path();
        if (is_hidden_name(path.filename().native(), tag) && !held_names().holds(path))
            abandoned.push_back(path);
    }
    return abandoned;
}

void remove_abandoned(const fs::path& folder, std::string_view tag, std::span<const fs::path> kept)
{
    for (const auto& entry : abandoned_entries(folder, tag))
        if (!holds_a_kept_folder(entry, kept))
            (void)remove_dir_all_if_present(entry);
}

Result<void> remove_dir_all_if_present(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        return fail(error.message());
    return {};
}

Result<std::optional<HeldName>> set_aside(const fs::path& path, std::string_view tag)
{
    auto aside = TRY(hold_hidden_name(path.parent_path(), tag));
    if (::rename(path.c_str(), aside.path().c_str()) != 0) {
        // Nothing stood at the path; the unused name is released as aside goes out of scope.
        if (errno == ENOENT)
            return std::optional<HeldName>();
        return fail(os_error_text(errno));
    }
    return std::optional(std::move(aside));
}

Result<Remains> remove_tree_at_once(const fs::path& path, std::string_view tag)
{
    auto aside = TRY(set_aside(path, tag));
    if (!aside)
        return Remains();
    // The name is already free here, so a partial deletion is returned as Remains and not as an
    // error.
    if (auto removed = remove_dir_all_if_present(aside->path()); !removed)
        return Remains(removed.error());
    return Remains();
}

Result<void> removal_answer(const fs::path& folder, const Result<Remains>& removed)
{
    auto failure = removed ? *removed : Remains(removed.error());
    if (failure)
        return fail(fmt::format("Could not remove {}: {}", display_path(folder), *failure));
    return {};
}

} // namespace kestrun
