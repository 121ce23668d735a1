/*
 * Provides temporary folders that delete themselves, along with small file helpers for tests.
 * TempDir makes a unique folder with mkdtemp. On destruction it gives the owner full access to
 * every subfolder and then removes the tree. The listing and reading helpers turn errors into
 * empty results.
 */
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrun::test {

namespace fs = std::filesystem;

// The parent is the system's temporary folder, which std::filesystem takes from TMPDIR or falls
// back to /tmp.
TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent)
{
    std::string pattern = (parent / "kestrun-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the pattern's own buffer, so the pattern then holds the name
    // it created. A failure throws with errno.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Every error goes into this code and is not looked at, so neither the walk nor the removal
    // throws from the destructor.
    std::error_code ignored;
    // Tests make folders read-only to provoke failures; give access back so everything can go.
    for (auto it = fs::recursive_directory_iterator(m_path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    // Access is added to each folder before the walk descends into it, so remove_all can also
    // empty folders that were read-only.
    fs::remove_all(m_path, ignored);
}

bool on_another_file_system(const fs::path& folder)
{
    struct stat temporary_info {};
    struct stat folder_info {};
    // Compares the device ids of the folder and the system temporary folder. If either stat fails,
    // the result is false.
    return ::stat(folder.c_str(), &folder_info) == 0 &&
           ::stat(fs::temp_directory_path().c_str(), &temporary_info) == 0 &&
           folder_info.st_dev != temporary_info.st_dev;
}

std::set<std::string> hidden_entries(const fs::path& folder)
{
    std::set<std::string> found;
    std::error_code error;
    // Lists only the top level. A missing folder gives an empty set, because the error overload
    // does not throw.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with('.'))
            found.insert(entry.path().filename().string());
    return found;
}

std::set<std::string> files_under(const fs::path& folder)
{
    std::set<std::string> found;
    std::error_code error;
    // Paths are relative to the folder, so folder/a/b.txt gives "a/b.txt".
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (!entry.is_directory())
            found.insert(entry.path().lexically_relative(folder).string());
    return found;
}

void write_text(const fs::path& file, const std::string& text)
{
    // Missing parent folders are created first. A failed write fails the test but returns only
    // from this helper.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

std::string read_text(const fs::path& file)
{
    // A missing or unreadable file gives an empty string, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace kestrun::test
