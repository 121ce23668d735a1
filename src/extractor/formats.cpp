/*
 * Reads and writes the extractor's JSON event lines and its install record. For an event,
 * TaggedEvent reads only the type word. decode_variant then reads the whole object again as the
 * matching struct, and json::Fields names the keys it allows. Writing runs the other way through a
 * visitor that builds one object per alternative. Both word lists follow the order of their enum
 * or variant, so one index serves reading and writing.
 */
#include "extractor/formats.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

namespace {

// Positions must match ProgressStage: stage_name indexes by the enum's value, and the decoder
// below casts an index back to it.
const std::initializer_list<std::string_view> stage_names = {"identify", "copy", "verify", "prepare", "export"};
// Positions must match the cases of decode_variant and the order of the ExtractorEvent
// alternatives.
const std::initializer_list<std::string_view> event_types = {"progress", "info", "disc", "error", "done"};

} // namespace

std::string_view stage_name(ProgressStage stage) { return stage_names.begin()[static_cast<std::size_t>(stage)]; }

} // namespace kestrun::extractor

namespace kestrun::json {

// Lets fields.required<ProgressStage> read a stage word. For example, "verify" is index 2 and
// becomes ProgressStage::Verify.
template <> struct Decoder<extractor::ProgressStage> {
    static extractor::ProgressStage decode(const Value& value)
    {
        return static_cast<extractor::ProgressStage>(read_variant(value, extractor::stage_names));
    }
};

} // namespace kestrun::json

namespace kestrun::extractor {

namespace {

// type is an index into event_types: 0 progress, 1 info, 2 disc, 3 error. The default branch takes
// the remaining index, 4, done.
ExtractorEvent decode_variant(std::size_t type, const json::Value& record)
{
    switch (type) {
    case 0: {
        // "type" is among the allowed keys because the same object holds the tag. A missing "file"
        // reads as empty.
        json::Fields fields(record, "Progress", {"type", "stage", "done", "total", "file"});
        return Progress{fields.required<ProgressStage>("stage"), fields.required<std::uint64_t>("done"),
                        fields.required<std::uint64_t>("total"), fields.optional<std::string>("file", "")};
    }
    case 1: {
        json::Fields fields(record, "Info", {"type", "message"});
        return Info{fields.required<std::string>("message")};
    }
    case 2: {
        json::Fields fields(record, "Disc",
                            {"type", "serial", "region", "version", "supported", "game", "title", "elf_sha1"});
        using Text = std::optional<std::string>;
        // The three optional texts default to nothing; the writer reproduces this by leaving those
        // keys out.
        return Disc{fields.required<std::string>("serial"),  fields.required<std::string>("region"),
                    fields.required<std::string>("version"), fields.required<bool>("supported"),
                    fields.optional<Text>("game", {}),       fields.optional<Text>("title", {}),
                    fields.optional<Text>("elf_sha1", {})};
    }
    case 3: {
        json::Fields fields(record, "Error", {"type", "code", "message"});
        return ErrorEvent{fields.required<std::int32_t>("code"), fields.required<std::string>("message")};
    }
    default: {
        json::Fields fields(record, "Done", {"type", "elapsed_ms"});
        return Done{fields.required<std::uint64_t>("elapsed_ms")};
    }
    }
}

// The tag sits among the variant's own keys, so the variant's fields are read with "type" as one of
// them: it is then refused when given twice, like any other key.
struct TaggedEvent {
    ExtractorEvent event;

    static TaggedEvent decode(const json::Value& value)
    {
        // Reads only the tag, then passes the same value, tag included, to decode_variant.
        json::Fields tag(value, "ExtractorEvent", {"type"});
        auto type = json::read_variant(tag.value("type"), event_types);
        return {decode_variant(type, value)};
    }
};

} // namespace

Result<ExtractorEvent> parse_extractor_event(std::string_view line)
{
    // TRY passes a read failure on as this call's failure.
    auto tagged = TRY(json::read_record<TaggedEvent>(line));
    return std::move(tagged.event);
}

json::Json extractor_event_json(const ExtractorEvent& event)
{
    // One overload per alternative. std::visit picks the one for the held event, so an alternative
    // with no overload here fails to compile.
    struct Writer {
        json::Json operator()(const Progress& e) const
        {
            return {{"type", "progress"},
                    {"stage", stage_name(e.stage)},
                    {"done", e.done},
                    {"total", e.total},
                    {"file", e.file}};
        }
        json::Json operator()(const Info& e) const { return {{"type", "info"}, {"message", e.message}}; }
        json::Json operator()(const Disc& e) const
        {
            // Optional fields are written only when present, so a parsed Disc written back keeps
            // absent keys absent.
            json::Json out{{"type", "disc"},
                           {"serial", e.serial},
                           {"region", e.region},
                           {"version", e.version},
                           {"supported", e.supported}};
            if (e.game)
                out["game"] = *e.game;
            if (e.title)
                out["title"] = *e.title;
            if (e.elf_sha1)
                out["elf_sha1"] = *e.elf_sha1;
            return out;
        }
        json::Json operator()(const ErrorEvent& e) const
        {
            return {{"type", "error"}, {"code", e.code}, {"message", e.message}};
        }
        json::Json operator()(const Done& e) const { return {{"type", "done"}, {"elapsed_ms", e.elapsed_ms}}; }
    };
    return std::visit(Writer{}, event);
}

ExtractInfo ExtractInfo::decode(const json::Value& value)
{
    // All six keys are required; the record has no optional fields.
    json::Fields fields(value, "ExtractInfo",
                        {"disc", "data_format", "extractor_version", "ntsc_only", "files", "bytes"});
    return {fields.required<std::string>("disc"),
            fields.required<std::uint32_t>("data_format"),
            fields.required<std::string>("extractor_version"),
            fields.required<bool>("ntsc_only"),
            fields.required<std::uint64_t>("files"),
            fields.required<std::uint64_t>("bytes")};
}

Result<ExtractInfo> parse_extract_info(std::string_view bytes)
{
    auto info = json::read_record<ExtractInfo>(bytes);
    if (!info)
        return fail(fmt::format("{} is not valid: {}", extract_info_file, info.error()));
    return info;
}

json::Json extract_info_json(const ExtractInfo& info)
{
    // Writes the same six keys that decode requires, so a written record reads back.
    return {{"disc", info.disc},
            {"data_format", info.data_format},
            {"extractor_version", info.extractor_version},
            {"ntsc_only", info.ntsc_only},
            {"files", info.files},
            {"bytes", info.bytes}};
}

std::optional<ExtractInfo> read_extract_info(const fs::path& folder)
{
    // A missing file and a bad record both give nothing; a caller that needs the reason calls
    // parse_extract_info instead.
    auto bytes = read_file(folder / extract_info_file);
    if (!bytes)
        return std::nullopt;
    auto info = parse_extract_info(*bytes);
    if (!info)
        return std::nullopt;
    // Moves the record out of the Result instead of copying its strings.
    return std::move(info).value();
}

} // namespace kestrun::extractor
