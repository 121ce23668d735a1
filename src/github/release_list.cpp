#include "core/json_read.hpp"
#include "github/releases.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>
#include <variant>

namespace kestrun::github {

namespace {

using json::Fault;
using json::Value;

struct FieldSpec {
    std::string_view name;
    bool required = false;
};

constexpr std::array<FieldSpec, 8> release_fields = {
    {{"tag_name", true}, {"name"}, {"body"}, {"published_at"}, {"html_url"}, {"draft"}, {"prerelease"}, {"assets"}}};
constexpr std::size_t assets_field = 7;
constexpr std::array<FieldSpec, 3> asset_fields = {{{"name", true}, {"size", true}, {"browser_download_url", true}}};

void keep_first(std::optional<Fault>& kept, const Fault& fault)
{
    if (!kept)
        kept = fault;
}

// One record as it is read, written as an object or as an array of its values in declared order,
// under the rules of json::Fields: keys in any order, unknown keys skipped, known keys at most once.
// Of its faults, the one told is the one the typed readers tell first.
class RecordReading {
public:
    RecordReading(std::string_view name, std::span<const FieldSpec> fields, Value::Kind written)
        : m_name(name), m_fields(fields), m_written(written), m_present(fields.size()), m_faults(fields.size())
    {
    }

    // The field that the next value fills, by the key before it or by its place in the array: none
    // for a value that no field takes, and a duplicate for a key met before.
    struct Next {
        std::optional<std::size_t> field;
        bool duplicate = false;
    };
    Next next(std::string_view key)
    {
        std::size_t index =
            m_written == Value::Kind::Array
                ? m_items++
                : static_cast<std::size_t>(std::find_if(m_fields.begin(), m_fields.end(),
                                                        [&](const FieldSpec& field) { return field.name == key; }) -
                                           m_fields.begin());
        if (index >= m_fields.size())
            return {};
        if (m_present[index])
            return {index, true};
        m_present[index] = true;
        return {index};
    }

    std::string_view field_name(std::size_t field) const { return m_fields[field].name; }
    void fault(std::size_t field, const Fault& fault) { keep_first(m_faults[field], fault); }
    void duplicate(const Fault& fault) { keep_first(m_duplicate, fault); }

    // The record's fault, once it has ended at `end`.
    std::optional<Fault> finish(std::size_t end) const
    {
        auto at_end = [end](std::string description) { return Fault{std::move(description), end, true}; };
        if (m_written == Value::Kind::Array && m_items > m_fields.size())
            return at_end(fmt::format("invalid length {}, expected fewer elements in array", m_items));
        if (m_duplicate)
            return m_duplicate;
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (m_faults[i])
                return m_faults[i];
            if (m_present[i] || !m_fields[i].required)
                continue;
            if (m_written == Value::Kind::Array)
                return at_end(fmt::format("invalid length {}, expected struct {} with {} elements", m_items, m_name,
                                          m_fields.size()));
            return at_end(fmt::format("missing field `{}`", m_fields[i].name));
        }
        return std::nullopt;
    }

private:
    std::string_view m_name;
    std::span<const FieldSpec> m_fields;
    Value::Kind m_written;
    std::size_t m_items = 0;
    std::vector<bool> m_present;
    std::vector<std::optional<Fault>> m_faults;
    std::optional<Fault> m_duplicate;
};

using Destination = std::variant<std::monostate, std::string*, std::optional<std::string>*, bool*, std::uint64_t*>;

// Where the value of each field goes, in declared order; the assets are read on their own.
Destination release_destination(GhRelease& release, std::size_t field)
{
    const std::array<Destination, 7> fields = {&release.tag_name,     &release.name,     &release.body,
                                               &release.published_at, &release.html_url, &release.draft,
                                               &release.prerelease};
    return field < fields.size() ? fields[field] : Destination();
}

Destination asset_destination(GhAsset& asset, std::size_t field)
{
    const std::array<Destination, 3> fields = {&asset.name, &asset.size, &asset.browser_download_url};
    return fields[field];
}

// Reads the release list straight into its rows as the parser goes: a value that no row uses is
// passed over and never held, so that a list costs little more than its text. The faults are those
// of reading the whole text into a tree and decoding that: a fault of the text first, then the first
// fault of the rows in their order.
class ReleaseListReader final : public json::ValueEvents {
public:
    void scalar(Value value) override { take(next_target(), value); }

    void open(Value::Kind kind) override
    {
        auto target = next_target();
        bool taken = target.slot == Slot::Release || target.slot == Slot::Asset ||
                     (kind == Value::Kind::Array && (target.slot == Slot::List || target.slot == Slot::Assets));
        if (!taken) {
            // Passed over; one that does not fit its place is its fault once it has ended.
            m_frames.push_back({Slot::Skip, target, kind});
            return;
        }
        if (target.slot == Slot::Release) {
            m_release = GhRelease{};
            m_release_reading.emplace("GhRelease", release_fields, kind);
        } else if (target.slot == Slot::Asset) {
            m_asset = GhAsset{};
            m_asset_reading.emplace("GhAsset", asset_fields, kind);
        }
        m_frames.push_back({target.slot, target, kind});
    }

    void key(std::string key) override { m_key = std::move(key); }

    void close(std::size_t end_offset) override
    {
        auto frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.slot == Slot::Skip) {
            Value passed;
            passed.kind = frame.kind;
            passed.end_offset = end_offset;
            take(frame.target, passed);
        } else if (frame.slot == Slot::Release) {
            if (auto fault = m_release_reading->finish(end_offset))
                report(frame.target, *fault);
            else
                m_rows.push_back(std::move(m_release));
        } else if (frame.slot == Slot::Asset) {
            if (auto fault = m_asset_reading->finish(end_offset))
                report(frame.target, *fault);
            else
                m_release.assets.push_back(std::move(m_asset));
        }
    }

    Result<std::vector<GhRelease>> rows(std::string_view text)
    {
        if (m_fault)
            return fail(json::describe(*m_fault, text));
        return std::move(m_rows);
    }

private:
    // What a value is read as.
    enum class Slot { Skip, Duplicate, List, Release, Assets, Asset, Field };

    // Where a value goes, and whose fault a fault of it is: a field's of its record, else the list's.
    struct Target {
        Target(Slot slot = Slot::Skip, RecordReading* record = nullptr, std::size_t field = 0, Destination into = {})
            : slot(slot), record(record), field(field), into(into)
        {
        }

        Slot slot;
        RecordReading* record;
        std::size_t field;
        Destination into;
    };

    struct Frame {
        Slot slot;
        Target target;
        Value::Kind kind;
    };

    Target next_target()
    {
        // Once a row has failed, the rest is only read to its end, for a fault of the text.
        if (m_fault)
            return {};
        if (m_frames.empty())
            return {Slot::List};
        switch (m_frames.back().slot) {
        case Slot::List:
            return {Slot::Release};
        case Slot::Release:
            return field_target(*m_release_reading, [&](std::size_t field) -> Target {
                if (field == assets_field)
                    return {Slot::Assets, &*m_release_reading, field};
                return {Slot::Field, &*m_release_reading, field, release_destination(m_release, field)};
            });
        case Slot::Assets:
            return {Slot::Asset, &*m_release_reading, assets_field};
        case Slot::Asset:
            return field_target(*m_asset_reading, [&](std::size_t field) -> Target {
                return {Slot::Field, &*m_asset_reading, field, asset_destination(m_asset, field)};
            });
        default:
            return {};
        }
    }

    template <typename FieldTarget> Target field_target(RecordReading& record, FieldTarget field_target)
    {
        auto next = record.next(m_key);
        if (next.duplicate)
            return {Slot::Duplicate, &record, *next.field};
        if (!next.field)
            return {};
        return field_target(*next.field);
    }

    // A value that is whole: a scalar, or an array or object that was passed over.
    void take(const Target& target, const Value& value)
    {
        try {
            switch (target.slot) {
            case Slot::Skip:
                return;
            case Slot::Duplicate:
                report(target, Fault{fmt::format("duplicate field `{}`", target.record->field_name(target.field)),
                                     value.end_offset, true});
                return;
            case Slot::List:
            case Slot::Assets:
                json::wrong_type(value, "a sequence");
            case Slot::Release:
                json::wrong_type(value, "struct GhRelease");
            case Slot::Asset:
                json::wrong_type(value, "struct GhAsset");
            case Slot::Field:
                std::visit(
                    [&](auto into) {
                        if constexpr (std::is_pointer_v<decltype(into)>)
                            *into = json::decode_as<std::remove_pointer_t<decltype(into)>>(value);
                    },
                    target.into);
                return;
            }
        } catch (const json::DecodeFault& fault) {
            report(target, fault.fault);
        }
    }

    void report(const Target& target, const Fault& fault)
    {
        if (!target.record)
            keep_first(m_fault, fault);
        else if (target.slot == Slot::Duplicate)
            target.record->duplicate(fault);
        else
            target.record->fault(target.field, fault);
    }

    std::vector<Frame> m_frames;
    std::string m_key;
    GhRelease m_release;
    std::optional<RecordReading> m_release_reading;
    GhAsset m_asset;
    std::optional<RecordReading> m_asset_reading;
    std::vector<GhRelease> m_rows;
    std::optional<Fault> m_fault;
};

} // namespace

Result<std::vector<GhRelease>> parse_releases(std::string_view text)
{
    ReleaseListReader reader;
    Fault fault;
    if (!json::parse_events(text, reader, fault))
        return fail(fmt::format("Unexpected GitHub response: {}", json::describe(fault, text)));
    auto rows = reader.rows(text);
    if (!rows)
        return fail(fmt::format("Unexpected GitHub response: {}", rows.error()));
    return rows;
}

} // namespace kestrun::github
