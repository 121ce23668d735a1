#pragma once

#include "core/files.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kestrun::extractor {

enum class ProgressStage { Identify, Copy, Verify, Prepare, Export };

std::string_view stage_name(ProgressStage stage);

struct Progress {
    ProgressStage stage;
    std::uint64_t done;
    std::uint64_t total;
    std::string file;
};

struct Info {
    std::string message;
};

struct Disc {
    std::string serial;
    std::string region;
    std::string version;
    bool supported;
    std::optional<std::string> game;
    std::optional<std::string> title;
    std::optional<std::string> elf_sha1;
};

struct ErrorEvent {
    std::int32_t code;
    std::string message;
};

struct Done {
    std::uint64_t elapsed_ms;
};

// One line of the extractor's output, tagged by "type".
using ExtractorEvent = std::variant<Progress, Info, Disc, ErrorEvent, Done>;

// The line with its surrounding white space already removed.
Result<ExtractorEvent> parse_extractor_event(std::string_view line);
json::Json extractor_event_json(const ExtractorEvent& event);

// The install record extract-info.json that the extractor writes beside the data.
struct ExtractInfo {
    std::string disc;
    std::uint32_t data_format;
    std::string extractor_version;
    bool ntsc_only;
    std::uint64_t files;
    std::uint64_t bytes;

    static ExtractInfo decode(const json::Value& value);
};

inline constexpr const char* extract_info_file = "extract-info.json";

// The record, or "extract-info.json is not valid: <fault>".
Result<ExtractInfo> parse_extract_info(std::string_view bytes);
json::Json extract_info_json(const ExtractInfo& info);

// The record in <folder>/extract-info.json, or nothing when it is missing or does not parse.
std::optional<ExtractInfo> read_extract_info(const fs::path& folder);

} // namespace kestrun::extractor
