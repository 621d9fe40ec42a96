#include "query_results/group_by/grouped_results.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "language/parse/reserved.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace yvo::query::detail {
namespace {

std::uint64_t mix_grouped_hash(std::uint64_t h, std::uint64_t v) noexcept
{
    return h ^ (v + 0x9e3779b9u + (h << 6) + (h >> 2));
}

// A string column's points are string results: the buffers stay, only the
// alternative that holds them changes.
void mark_as_string(aggregation::partial_result & partial)
{
    if (auto * point = std::get_if<yvo::data_point<shared_buffer>>(&partial.as_variant())) {
        yvo::data_point<aggregation::string_result> text{
            point->timestamp, {std::move(point->value)}, point->count};
        partial = std::move(text);
        return;
    }
    if (auto * array = std::get_if<yvo::data_array<shared_buffer>>(&partial.as_variant())) {
        yvo::data_array<aggregation::string_result> text;
        text.timestamp = array->timestamp;
        if (array->values) {
            text.values = std::make_shared<yvo::data_array<aggregation::string_result>::values_type>();
            text.values->reserve(array->values->size());
            for (const shared_buffer & value : *array->values)
                text.values->push_back({value});
        }
        partial = std::move(text);
    }
}

// Whether no two value columns are filed under one function (position,
// aggregation and name): sorted, equal ones stand side by side. A pivot's
// grouping has thousands of columns.
bool files_every_slot_apart(const column_iterators & values, const std::vector<query::identifier> & names)
{
    const auto function_of = [&](std::size_t i) {
        return std::tuple<std::uint64_t, aggregation_type, std::string_view>{
            values.positions[i], values.aggregations[i], names[i].name};
    };
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, {}, function_of);
    return std::ranges::adjacent_find(order, {}, function_of) == order.end();
}

} // namespace

std::size_t grouped_key::hash::operator()(const grouped_key & key) const
{
    const std::uint64_t name = std::hash<std::string>{}(key.column);
    const std::uint64_t x = mix_grouped_hash(static_cast<std::uint8_t>(key.aggregation), name);
    const std::uint64_t y = mix_grouped_hash(key.position, x);
    return static_cast<std::size_t>(mix_grouped_hash(raw_group::hash{}(key.group), y));
}

void raw_function_result::merge_results(const alias<std::string> & table, aggregation_type type,
                                        const aggregation::partial_result & incoming)
{
    if (table.name != identifier.qualifier) {
        identifier.qualifier = reserved::table::multitables.name;
        identifier.qualifier_id = reserved::table::multitables.id;
    }
    if (type == aggregation_type::none) return;
    partial = aggregation::merge_results(aggregation::make_aggregator(type), partial, incoming);
}

} // namespace yvo::query::detail

namespace yvo::query {

void grouped_raw_results::merge(grouped_raw_results && other)
{
    if (this == &other) return;
    reserve(size() + other.size());
    for (const auto & [key, value] : other) {
        const auto [at, inserted] = try_emplace(key, value);
        if (!inserted)
            at->second.merge_results(
                alias<std::string>{value.identifier.qualifier_id, value.identifier.qualifier},
                key.aggregation, value.partial);
    }
    arena.merge(std::move(other.arena));
}

std::size_t grouped_raw_results::hash_of(const key_type & key)
{
    // The key's hash mixes its fields by shifts and additions: its low bits,
    // which pick the slot, get every bit's influence here.
    std::uint64_t h = key_type::hash{}(key);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

void grouped_raw_results::index_entries(std::size_t room) const
{
    const std::size_t wanted = entries_.size() + room;
    if (slots_.size() < 2 * wanted) {
        std::size_t count = 16;
        while (count < 2 * wanted)
            count *= 2;
        slots_.assign(count, 0);
        const std::size_t mask = count - 1;
        for (std::size_t e = 0; e < hashes_.size(); ++e) {
            std::size_t s = hashes_[e] & mask;
            while (slots_[s] != 0)
                s = (s + 1) & mask;
            slots_[s] = e + 1;
        }
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t e = hashes_.size(); e < entries_.size(); ++e) {
        const std::size_t hash = hash_of(entries_[e].first);
        std::size_t s = hash & mask;
        while (slots_[s] != 0)
            s = (s + 1) & mask;
        slots_[s] = e + 1;
        hashes_.push_back(hash);
    }
}

std::size_t grouped_raw_results::slot_of(const key_type & key, std::size_t hash) const
{
    index_entries(1);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const std::size_t held = slots_[s];
        if (held == 0 || (hashes_[held - 1] == hash && entries_[held - 1].first == key)) return s;
    }
}

void grouped_raw_results::add_to_index(std::size_t slot, std::size_t hash)
{
    slots_[slot] = entries_.size();
    hashes_.push_back(hash);
}

grouped_raw_results::iterator grouped_raw_results::find(const key_type & key)
{
    const std::size_t held = slots_[slot_of(key, hash_of(key))];
    return held == 0 ? end() : begin() + static_cast<std::ptrdiff_t>(held - 1);
}

grouped_raw_results::const_iterator grouped_raw_results::find(const key_type & key) const
{
    const std::size_t held = slots_[slot_of(key, hash_of(key))];
    return held == 0 ? end() : begin() + static_cast<std::ptrdiff_t>(held - 1);
}

grouped_raw_results::mapped_type & grouped_raw_results::at(const key_type & key)
{
    const auto found = find(key);
    if (found == end()) throw std::out_of_range{"no grouped result of this key"};
    return found->second;
}

const grouped_raw_results::mapped_type & grouped_raw_results::at(const key_type & key) const
{
    const auto found = find(key);
    if (found == end()) throw std::out_of_range{"no grouped result of this key"};
    return found->second;
}

} // namespace yvo::query

namespace yvo::query::detail {

yvo_query_result_value_type_t grouped_kind(yvo_query_result_value_type_t column_kind,
                                           aggregation_type type) noexcept
{
    const bool gathers = type == aggregation_type::array_accum;
    if (column_kind == yvo_query_result_string) return gathers ? yvo_query_result_array_string : column_kind;
    if (!gathers) return column_kind;
    switch (column_kind) {
    case yvo_query_result_double:
    case yvo_query_result_array_double:
        return yvo_query_result_array_double;
    case yvo_query_result_int64:
    case yvo_query_result_array_int64:
        return yvo_query_result_array_int64;
    case yvo_query_result_blob:
    case yvo_query_result_array_blob:
        return yvo_query_result_array_blob;
    case yvo_query_result_timestamp:
    case yvo_query_result_array_timestamp:
        return yvo_query_result_array_timestamp;
    default:
        return column_kind;
    }
}

void merge_results(const column_iterators & values, std::uint64_t position_offset, bool merge_tables,
                   group_table & groups, grouped_raw_results & out)
{
    // Room for every slot at once, so that filing a large grouping never
    // moves the entries.
    out.reserve(out.size() + groups.size() * values.size());
    // Each column's name as every entry of it is filed.
    std::vector<query::identifier> names;
    names.reserve(values.size());
    for (const native_function & function : values.functions) {
        query::identifier & id = names.emplace_back(function.column);
        if (merge_tables) {
            id.qualifier = reserved::table::multitables.name;
            id.qualifier_id = reserved::table::multitables.id;
        }
    }
    // Into empty results, with no two slots filed under one function, every
    // entry is new: each group is one key of the table.
    const bool all_new = out.empty() && files_every_slot_apart(values, names);
    for (auto & [group, slots] : groups) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const aggregation_type type = values.aggregations[i];
            const query::identifier & id = names[i];
            const yvo_query_result_value_type_t column_kind = values.columns[i]->value_type;
            aggregation::partial_result & partial = slots[i];
            if (column_kind == yvo_query_result_string) mark_as_string(partial);

            grouped_key key{group, values.positions[i] + position_offset, type, id.name};
            if (all_new) {
                out.emplace_new(std::move(key), std::move(partial), type, id,
                                grouped_kind(column_kind, type));
                continue;
            }
            // One look-up: the arguments are moved from only when the key is new.
            const auto [at, inserted] =
                out.try_emplace(key, std::move(partial), type, id, grouped_kind(column_kind, type));
            if (!inserted)
                at->second.merge_results(alias<std::string>{id.qualifier_id, id.qualifier}, type, partial);
        }
    }
}

} // namespace yvo::query::detail
