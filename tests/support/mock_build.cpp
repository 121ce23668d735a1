/*
 * Copies the ready-made mock build from the source tree into a folder and merges changes into its
 * manifest. It can also zip that result from a scratch copy, which is removed once the zip is
 * written.
 */
#include "support/mock_build.hpp"

#include "core/files.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

namespace kestrun::test {

namespace fs = std::filesystem;

fs::path mock_build_dir() { return fs::path(source_dir) / "dev" / "mock"; }

void copy_mock_build(const fs::path& folder, const json::Json& manifest_changes)
{
    // If the copy fails, the ASSERT returns before the manifest is read.
    ASSERT_TRUE(copy_dir_all(mock_build_dir(), folder));
    auto manifest = json::Json::parse(read_text(folder / "kestrun-manifest.json"));
    // update replaces top-level keys only, so {"game":"nr2"} changes game and leaves the other
    // keys as they are. A change that is not an object is ignored, but the manifest is still
    // rewritten with an indent of 2.
    if (manifest_changes.is_object())
        manifest.update(manifest_changes);
    write_text(folder / "kestrun-manifest.json", manifest.dump(2));
}

void zip_mock_build(const fs::path& zip, const json::Json& manifest_changes, const std::string& prefix)
{
    // The scratch folder is removed when this function returns, after zip_folder has finished.
    TempDir scratch;
    copy_mock_build(scratch / "build", manifest_changes);
    zip_folder(scratch / "build", zip, prefix);
}

} // namespace kestrun::test
