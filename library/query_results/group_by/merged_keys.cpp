#include "query_results/group_by/merged_keys.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "records/aggregation/values_tuple_format.hpp"
#include "time/timespec.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace yvo::query {
namespace {

namespace tuple_bytes = aggregation::tuple_format;

constexpr std::size_t no_merged_place = static_cast<std::size_t>(-1);

// One value of a merged key: nothing (NULL), or a tag and its payload; a
// double without a payload is 0.0 (written for -0.0).
struct merged_key_value
{
    std::uint8_t tag = tuple_bytes::tag_none;
    const std::uint8_t * payload = nullptr;
    std::uint32_t size = 0;
};

bool is_null_key_value(const tuple_bytes::value_view & value) noexcept
{
    switch (value.tag) {
    case tuple_bytes::tag_none:
        return true;
    case tuple_bytes::tag_int64:
        return tuple_bytes::load<std::int64_t>(value.payload) == std::numeric_limits<std::int64_t>::min();
    case tuple_bytes::tag_double:
        return std::isnan(tuple_bytes::load<double>(value.payload));
    case tuple_bytes::tag_bytes:
        return value.size == 0;
    case tuple_bytes::tag_timestamp:
        return tuple_bytes::load_timespec(value.payload).is_null();
    default:
        return false;
    }
}

bool is_negative_zero_key(const tuple_bytes::value_view & value) noexcept
{
    if (value.tag != tuple_bytes::tag_double) return false;
    const double number = tuple_bytes::load<double>(value.payload);
    return number == 0 && std::signbit(number);
}

// The text a code stands for; nothing for the NULL code and a code without
// a text, which are NULL.
const shared_buffer * text_of_key_code(const symbol_code_texts & texts,
                                       const tuple_bytes::value_view & value) noexcept
{
    if (value.tag != tuple_bytes::tag_int64) return nullptr;
    const auto found = texts.find(tuple_bytes::load<std::int64_t>(value.payload));
    if (found == texts.end() || !found->second || found->second->empty()) return nullptr;
    return &found->second;
}

} // namespace

merged_key_layout::merged_key_layout(const group_clause & clause)
{
    for (const auto & [table, keys] : clause.columns)
        for (const auto & [index, name] : keys)
            if (!place_of(name)) names_.push_back(name);
}

std::optional<std::size_t> merged_key_layout::place_of(std::string_view name) const noexcept
{
    const auto found = std::ranges::find(names_, name);
    if (found == names_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names_.begin());
}

table_key_merger::table_key_merger(const merged_key_layout & layout, std::span<const std::string_view> names,
                                   std::span<const symbol_code_texts * const> texts)
    : width_{layout.names().size()}
{
    places_.reserve(names.size());
    for (const std::string_view name : names)
        places_.push_back(layout.place_of(name).value_or(no_merged_place));
    texts_.assign(names.size(), nullptr);
    std::copy_n(texts.begin(), std::min(texts.size(), names.size()), texts_.begin());
    in_place_ = names.size() == width_;
    for (std::size_t i = 0; i < places_.size() && in_place_; ++i)
        in_place_ = places_[i] == i && texts_[i] == nullptr;
}

aggregation::values_tuple table_key_merger::merge(memory_arena & arena, aggregation::values_tuple key) const
{
    // Most keys have few columns: their values stay on the stack.
    boost::container::small_vector<merged_key_value, 8> merged(width_);
    bool rewrite = !in_place_ || key.empty() || key.count() != width_;
    if (!key.empty()) {
        const std::uint8_t * cursor = key.data() + aggregation::values_tuple::header_size;
        std::uint32_t left = key.length() - aggregation::values_tuple::header_size;
        for (std::size_t i = 0; i < key.count() && i < places_.size(); ++i) {
            const auto value = tuple_bytes::step(cursor, left);
            if (!value) break;
            const std::size_t place = places_[i];
            if (place == no_merged_place) continue;
            if (texts_[i] != nullptr) {
                if (const shared_buffer * text = text_of_key_code(*texts_[i], *value))
                    merged[place] = {tuple_bytes::tag_bytes, (*text)->data(),
                                     static_cast<std::uint32_t>((*text)->size())};
                continue;
            }
            if (is_null_key_value(*value)) {
                rewrite = true;
                continue;
            }
            merged[place] = {value->tag, value->payload, value->size};
            if (is_negative_zero_key(*value)) {
                rewrite = true;
                merged[place].payload = nullptr;
            }
        }
    }
    if (!rewrite) return key;

    std::uint64_t length = aggregation::values_tuple::header_size;
    for (const merged_key_value & value : merged)
        length += 1 + (value.tag == tuple_bytes::tag_bytes ? 4 : 0) + value.size;
    std::uint8_t * bytes = arena.allocate(static_cast<std::size_t>(length));
    std::uint8_t * at = tuple_bytes::store(bytes, static_cast<std::uint32_t>(length));
    *at++ = static_cast<std::uint8_t>(width_);
    for (const merged_key_value & value : merged) {
        *at++ = value.tag;
        if (value.tag == tuple_bytes::tag_bytes) at = tuple_bytes::store(at, value.size);
        if (value.tag == tuple_bytes::tag_double && value.payload == nullptr) {
            at = tuple_bytes::store(at, 0.0);
            continue;
        }
        if (value.size != 0) std::memcpy(at, value.payload, value.size);
        at += value.size;
    }
    return aggregation::values_tuple::view_written(bytes);
}

namespace detail {

namespace {

// Gives every group the key `rewrite` makes of its own (the same bytes where
// it keeps it), folding the groups whose keys become one.
template <typename Rewrite>
void fold_rewritten_keys(group_table & groups, std::span<const aggregation_type> aggregations,
                         const Rewrite & rewrite)
{
    std::vector<aggregation::values_tuple> keys;
    keys.reserve(groups.size());
    bool changed = false;
    for (const auto & [group, slots] : groups) {
        keys.push_back(rewrite(group.key));
        changed = changed || keys.back().data() != group.key.data();
    }
    if (!changed) return;
    group_table merged;
    merged.reserve(groups.size());
    std::size_t next = 0;
    for (auto & [group, slots] : groups) {
        const raw_group key{group.bucket, keys[next++]};
        const auto [at, added] = merged.try_emplace(key, std::move(slots));
        if (added) continue;
        for (std::size_t i = 0; i < at->second.size() && i < slots.size() && i < aggregations.size(); ++i) {
            if (aggregations[i] == aggregation_type::none) {
                if (std::holds_alternative<aggregation::empty_result>(at->second[i]))
                    at->second[i] = slots[i];
                continue;
            }
            at->second[i] = aggregation::merge_results(aggregation::make_aggregator(aggregations[i]),
                                                       at->second[i], slots[i]);
        }
    }
    groups = std::move(merged);
}

// `key` with every -0.0 written 0.0: `key` itself where it holds none.
aggregation::values_tuple without_negative_zeros(memory_arena & arena, aggregation::values_tuple key)
{
    if (key.empty()) return key;
    const std::uint8_t * start = key.data() + aggregation::values_tuple::header_size;
    const std::uint8_t * cursor = start;
    std::uint32_t left = key.length() - aggregation::values_tuple::header_size;
    boost::container::small_vector<std::size_t, 4> zeros;
    for (std::size_t i = 0; i < key.count(); ++i) {
        const auto value = tuple_bytes::step(cursor, left);
        if (!value) break;
        if (is_negative_zero_key(*value))
            zeros.push_back(static_cast<std::size_t>(value->payload - key.data()));
    }
    if (zeros.empty()) return key;
    std::uint8_t * bytes = arena.allocate(key.length());
    std::memcpy(bytes, key.data(), key.length());
    for (const std::size_t at : zeros)
        tuple_bytes::store(bytes + at, 0.0);
    return aggregation::values_tuple::view_written(bytes);
}

} // namespace

void merge_table_keys(group_table & groups, const table_key_merger & merger, memory_arena & arena,
                      std::span<const aggregation_type> aggregations)
{
    fold_rewritten_keys(groups, aggregations,
                        [&](aggregation::values_tuple key) { return merger.merge(arena, key); });
}

void fold_negative_zero_keys(group_table & groups, memory_arena & arena,
                             std::span<const aggregation_type> aggregations)
{
    fold_rewritten_keys(groups, aggregations,
                        [&](aggregation::values_tuple key) { return without_negative_zeros(arena, key); });
}

void show_zero_keys_unsigned(group_table & groups, std::span<const std::uint8_t> key_slots)
{
    if (std::ranges::find(key_slots, 1) == key_slots.end()) return;
    for (auto & [group, slots] : groups)
        for (std::size_t i = 0; i < slots.size() && i < key_slots.size(); ++i)
            if (auto * point = std::get_if<data_point<double>>(&slots[i]);
                key_slots[i] != 0 && point != nullptr && point->value == 0)
                point->value = 0.0;
}

} // namespace detail

} // namespace yvo::query
