#include "query/select/whole_range_accumulator.hpp"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::query::detail {

namespace {

// Values are placed in pools that double up to this many values: a group
// never moves once placed, and a pool that fills is never copied.
constexpr std::size_t largest_group_pool = 16'384;

// Gives back what `container` holds (clear() may keep it).
template <typename Container> void release_memory(Container & container) noexcept
{
    Container{}.swap(container);
}

std::size_t group_bytes_hash(const void * bytes, std::size_t size) noexcept
{
    return static_cast<std::size_t>(XXH3_64bits(bytes, size));
}

} // namespace

bool folds_in_any_order(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::count:
    case aggregation_type::distinct_count:
    case aggregation_type::median:
    case aggregation_type::histogram:
        return true;
    default:
        return false;
    }
}

std::size_t group_value_hash::operator()(std::int64_t value) const noexcept
{
    return std::hash<std::int64_t>{}(value);
}

std::size_t group_value_hash::operator()(double value) const noexcept
{
    if (value != value) return 0x7ff8'0000'0000'0000ULL;
    // -0.0 and 0.0 are one value.
    if (value == 0.0) return 0;
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(value));
}

std::size_t group_value_hash::operator()(yvo::timespec value) const noexcept
{
    const std::uint64_t words[] = {static_cast<std::uint64_t>(value.tv_sec),
                                   static_cast<std::uint64_t>(value.tv_nsec)};
    return group_bytes_hash(words, sizeof words);
}

std::size_t group_value_hash::operator()(slice value) const noexcept
{
    return group_bytes_hash(value.data(), value.size());
}

std::size_t group_value_hash::operator()(aggregation::values_tuple value) const noexcept
{
    return group_bytes_hash(value.data(), value.length());
}

template <typename Value> whole_range_accumulator::groups<Value> & whole_range_accumulator::groups_of()
{
    if (std::holds_alternative<std::monostate>(groups_)) groups_.template emplace<groups<Value>>();
    auto * held = std::get_if<groups<Value>>(&groups_);
    if (held == nullptr) throw std::bad_variant_access{};
    return *held;
}

template <typename Value>
void whole_range_accumulator::add_entry(const Value & value, aggregation::partial_result && partial)
{
    groups<Value> & held = groups_of<Value>();
    const auto found = held.places.find(value);
    if (found != held.places.end()) {
        fold(held.pools[found->second.pool][found->second.index], std::move(partial));
        return;
    }
    if (held.pools.empty() || held.pools.back().size() == held.pools.back().capacity()) {
        const std::size_t last = held.pools.empty() ? 32 : held.pools.back().capacity();
        held.pools.emplace_back().reserve(std::min(largest_group_pool, 2 * last));
    }
    auto & pool = held.pools.back();
    const typename groups<Value>::place at{static_cast<std::uint32_t>(held.pools.size() - 1),
                                           static_cast<std::uint32_t>(pool.size())};
    pool.push_back(hold(std::move(partial)));
    // A new group keeps a copy of its key's bytes, not the reply's.
    if constexpr (std::is_same_v<Value, slice>)
        held.places.emplace(value.empty() ? slice{} : arena_.clone(value), at);
    else if constexpr (std::is_same_v<Value, aggregation::values_tuple>)
        held.places.emplace(aggregation::clone_values_tuple(arena_, value), at);
    else
        held.places.emplace(value, at);
}

compact_group_state whole_range_accumulator::hold(aggregation::partial_result && result)
{
    if (auto compact = compact_form_of(forms_, result)) return *std::move(compact);
    if (whole_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error{"too many groups"};
    whole_.push_back(std::move(result));
    return whole_result_at{static_cast<std::uint32_t>(whole_.size() - 1)};
}

void whole_range_accumulator::fold(compact_group_state & held, aggregation::partial_result && next)
{
    if (const auto * at = std::get_if<whole_result_at>(&held)) {
        auto & whole = whole_[at->index];
        whole = aggregation::merge_results(aggregator_, whole, next);
        return;
    }
    if (fold_compact(held, next)) return;
    held = hold(aggregation::merge_results(aggregator_, expand_compact(std::move(held)), next));
}

aggregation::partial_result whole_range_accumulator::release(compact_group_state && held)
{
    if (const auto * at = std::get_if<whole_result_at>(&held)) return std::move(whole_[at->index]);
    return expand_compact(std::move(held));
}

void whole_range_accumulator::take(const protocol::ts::aggregated_result_key<std::monostate> &,
                                   aggregation::partial_result && value)
{
    add_entry(std::monostate{}, std::move(value));
}
void whole_range_accumulator::take(const protocol::ts::aggregated_result_key<slice> & key,
                                   aggregation::partial_result && value)
{
    add_entry(key.value, std::move(value));
}
void whole_range_accumulator::take(const protocol::ts::aggregated_result_key<double> & key,
                                   aggregation::partial_result && value)
{
    add_entry(key.value, std::move(value));
}
void whole_range_accumulator::take(const protocol::ts::aggregated_result_key<std::int64_t> & key,
                                   aggregation::partial_result && value)
{
    add_entry(key.value, std::move(value));
}
void whole_range_accumulator::take(const protocol::ts::aggregated_result_key<yvo::timespec> & key,
                                   aggregation::partial_result && value)
{
    add_entry(key.value, std::move(value));
}
void whole_range_accumulator::take(const protocol::ts::aggregated_result_key<aggregation::values_tuple> & key,
                                   aggregation::partial_result && value)
{
    add_entry(key.value, std::move(value));
}

template <std::size_t... Kinds>
void whole_range_accumulator::expect_kinds(std::size_t kind, std::index_sequence<Kinds...>)
{
    using protocol::ts::aggregated_result_map;
    static_cast<void>(
        ((kind == Kinds ? (groups_of<typename protocol::ts::group_value_of_map<
                               std::variant_alternative_t<Kinds, aggregated_result_map>>::type>(),
                           true)
                        : false) ||
         ...));
}

void whole_range_accumulator::expect_kind(std::size_t kind)
{
    expect_kinds(kind, std::make_index_sequence<std::variant_size_v<protocol::ts::aggregated_result_map>>{});
}

void whole_range_accumulator::add(protocol::ts::aggregated_result_map && map)
{
    std::visit(
        [this](auto & entries) {
            using value_type =
                typename protocol::ts::group_value_of_map<std::remove_cvref_t<decltype(entries)>>::type;
            groups_of<value_type>();
            for (auto && [key, value] : entries)
                take(key, std::move(value));
            entries.clear();
        },
        map);
}

protocol::ts::aggregated_result_map whole_range_accumulator::merged()
{
    protocol::ts::aggregated_result_map out;
    std::visit(
        [this, &out](auto & held) {
            using held_type = std::remove_cvref_t<decltype(held)>;
            if constexpr (!std::is_same_v<held_type, std::monostate>) {
                using value_type = typename held_type::value_type;
                using key_type = protocol::ts::aggregated_result_key<value_type>;
                using map_type = protocol::ts::aggregated_result_ordered<value_type>;
                auto & map = out.template emplace<map_type>();
                map.assign_placed(
                    held.places.size(),
                    [&held](auto visit) {
                        for (const auto & [value, at] : held.places) {
                            if constexpr (std::is_same_v<value_type, std::monostate>)
                                visit(key_type{yvo::timespec::null()}, at);
                            else
                                visit(key_type{yvo::timespec::null(), value}, at);
                        }
                    },
                    [this, &held] {
                        // The keys are placed: the table that found them
                        // goes first, then each pool of states as its
                        // results are made.
                        release_memory(held.places);
                        typename map_type::pool_list pools;
                        pools.reserve(held.pools.size());
                        for (auto & states : held.pools) {
                            auto & results = pools.emplace_back();
                            results.reserve(states.size());
                            for (auto & one : states)
                                results.push_back(release(std::move(one)));
                            release_memory(states);
                        }
                        release_memory(held.pools);
                        release_memory(whole_);
                        return pools;
                    });
            }
        },
        groups_);
    groups_ = std::monostate{};
    return out;
}

} // namespace yvo::query::detail
