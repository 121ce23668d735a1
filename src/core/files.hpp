#pragma once

#include "core/result.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

namespace fs = std::filesystem;

// The whole file, or nothing when it cannot be read (missing, not a regular file, no access).
std::optional<std::string> read_file(const fs::path& file);
// The file opened to read (close-on-exec), or nothing when it cannot be, as above.
std::optional<UniqueFd> open_regular_file(const fs::path& file);

// Opens a file to write into (close-on-exec), adding the flags (O_CREAT, O_TRUNC, O_APPEND, O_NOFOLLOW) to
// O_WRONLY, and never waits: a named pipe, socket or device standing at the name would hold open() for good or take the
// bytes meant for a file, and opening a device can do things of its own, so what stands there is looked at before
// it is opened. With O_CREAT such a thing is removed and a new file (0666 less the umask) made in its place;
// without it, it is an error. A folder there is always the error it is. A link is followed unless O_NOFOLLOW is
// given: for files the player may keep elsewhere on purpose. The error is the operating system's text.
Result<UniqueFd> open_for_writing(const fs::path& file, int flags);
// The same for a name in an open folder.
Result<UniqueFd> open_for_writing_at(int folder, const char* name, int flags);

// A new, empty file at the name (0666 less the umask), open for writing, for a file the launcher makes afresh:
// whatever stood there goes first without being followed or opened (a file, a link, a named pipe, a device), and
// the file is created with O_EXCL and O_NOFOLLOW, so that nothing planted at the name is written through. A folder
// there is the error it is. The error is the operating system's text.
Result<UniqueFd> create_fresh_file(const fs::path& file);

// Writes the text into a new file at the name (create_fresh_file) and flushes it to disk.
// The error is the operating system's text.
Result<void> write_file(const fs::path& file, std::string_view text);

// Flushes the folder's entries to disk, so that a rename into it outlasts a power cut; a failure is ignored, as
// the rename itself has been done.
void flush_folder(const fs::path& folder);

// Flushes to disk everything written so far to the file system that holds the path. The error is the operating
// system's text.
Result<void> flush_file_system(const fs::path& path);

// Creates the folder and its missing parents (0777 less the umask); a folder already there is fine. Inside the base
// (the data folder), only what lies below the base is made: the base may be the mount point of a disk that is away,
// and whatever were made there would be hidden once the disk is back, so a base that is not there is the error it
// is. A folder elsewhere is made whole.
// The error is the operating system's text.
Result<void> make_folder(const fs::path& folder, const fs::path& base);

// make_folder with the error "Could not create <folder>: <the operating system's text>".
Result<void> create_folder(const fs::path& folder, const fs::path& base);

// Appends the text to the file, creating it when missing. The error is the operating system's text.
Result<void> append_file(const fs::path& file, std::string_view text);

// Writes all of the text to the open descriptor, trying interrupted writes again. The error is the
// operating system's text.
Result<void> write_all(int fd, std::string_view text);

// The operating system's text for the error number.
std::string os_error_text(int error_number);

// A path as text for a message: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const fs::path& path);

// Paths compared component by component, nothing resolved on disk: repeated separators, a trailing
// separator and "." components make no difference; ".." is a name like any other.
bool same_components(const fs::path& a, const fs::path& b);

// Whether the path is the folder or lies inside it, compared the same way: logs2 is not inside logs.
bool starts_with_components(const fs::path& path, const fs::path& folder);

// The absolute form of the path (against the working folder), or the path itself when there is none.
fs::path absolute_or_same(const fs::path& path);

// The path without separators at its end, so that its last name is the folder's: "disk" for "/media/disk/".
fs::path without_trailing_separators(const fs::path& path);

// Whether both paths name the same place: each made canonical when it can be, then compared by component.
bool same_path(const fs::path& a, const fs::path& b);

// Copies a folder tree: links as links with the same target text, files with their permission bits.
// Stops at the first error and leaves what was copied.
Result<void> copy_dir_all(const fs::path& source, const fs::path& target);

} // namespace kestrun
