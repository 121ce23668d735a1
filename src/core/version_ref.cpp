/*
 * Converts a version's source to and from its word, and reads and writes a VersionRef as a JSON
 * object with source and id.
 */
#include "core/version_ref.hpp"

namespace kestrun {

namespace {

const std::initializer_list<std::string_view> source_words = {"official", "development"};

VersionSource decode_source(const json::Value& value)
{
    // read_variant gives the word's index in source_words, so index 0 is Official and any other
    // index is Development.
    return json::read_variant(value, source_words) == 0 ? VersionSource::Official : VersionSource::Development;
}

} // namespace

std::string_view source_word(VersionSource source)
{
    return source == VersionSource::Official ? "official" : "development";
}

Result<VersionSource> read_version_source(std::string word)
{
    // The bare word is wrapped as a JSON string, so a folder name goes through the same decoding,
    // and gets the same fault text, as a page's JSON.
    json::Value value;
    value.kind = json::Value::Kind::String;
    value.text = std::move(word);
    try {
        return decode_source(value);
    } catch (const json::DecodeFault& fault) {
        return fail(fault.fault.description);
    }
}

VersionRef VersionRef::decode(const json::Value& value)
{
    json::Fields fields(value, "VersionRef", {"source", "id"});
    auto source = decode_source(fields.value("source"));
    return {source, fields.required<std::string>("id")};
}

json::Json write_version_ref(const VersionRef& ref)
{
    return json::Json{{"source", source_word(ref.source)}, {"id", ref.id}};
}

} // namespace kestrun
