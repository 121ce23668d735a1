#pragma once

#include "core/files.hpp"

namespace kestrun::versions {

// Writes every entry of the archive into the destination, an existing empty folder: names that would
// land outside it are refused, macOS metadata is left out, stored file modes are restored and links are
// made only when they point inside. Stops at the first failure and leaves what was written for the
// caller, which removes the whole destination.
Result<void> unpack_zip_safely(const fs::path& archive, const fs::path& destination);

} // namespace kestrun::versions
