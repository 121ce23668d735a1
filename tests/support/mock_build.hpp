#pragma once

#include "core/json_write.hpp"

#include <filesystem>
#include <string>

namespace kestrun::test {

// The folder of the ready-made mock build in dev/mock (a build of nr1, version 0.1.0-mock).
std::filesystem::path mock_build_dir();

// A copy of the mock build in the folder, with the manifest's keys changed as given ({"game":"nr2"}).
void copy_mock_build(const std::filesystem::path& folder, const json::Json& manifest_changes = json::Json::object());

// A .zip of a copy of the mock build; its entries under the prefix ("" or "name/").
void zip_mock_build(const std::filesystem::path& zip, const json::Json& manifest_changes = json::Json::object(),
                    const std::string& prefix = "");

} // namespace kestrun::test
