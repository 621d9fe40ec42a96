#pragma once

// The groups of one aggregation of a statement that does not group by time,
// folded as the replies come in. The nodes answer an entry per shard and
// group: kept until every reply is in, the entries of a group that many
// shards hold would cost what the shards hold, not what the groups do (a
// key of 100 000 values over 24 daily shards, 2.4 M entries for 100 000
// groups). Here a group takes one state and one place in a hash table from
// its first entry on, and a later entry of the group merges into that state
// and goes with its reply. The state is the result's compact form where it
// has one (compact_group_state.hpp): a group of a count costs its key, its
// place and a few bytes until the merged map is made.
//
// Only aggregations whose merge gives the same result in any order fold so:
// counts and the frequency maps of distinct counts, medians and histograms
// add up counts (which of 0.0 and -0.0 a map of doubles keeps, where two
// shards of one group hold one each, follows the order the replies come
// in). The others (first and last, changes, sums of doubles,
// which the order of additions changes in their last digits) keep the
// shards' entries and fold them in time order once every reply is in.

#include "kernel/aggregators/aggregator.hpp"
#include "query/select/compact_group_state.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/tables/memory_arena.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"
#include "util/mapped_allocator.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query::detail {

// Whether the merge of `type` gives one result in any order.
bool folds_in_any_order(aggregation_type type) noexcept;

// A group value's hash and equality as the replies' key order sees them:
// every NaN one value, -0.0 and 0.0 one value, byte strings and tuples by
// their bytes.
struct group_value_hash
{
    std::size_t operator()(std::monostate) const noexcept { return 0; }
    std::size_t operator()(std::int64_t value) const noexcept;
    std::size_t operator()(double value) const noexcept;
    std::size_t operator()(yvo::timespec value) const noexcept;
    std::size_t operator()(slice value) const noexcept;
    std::size_t operator()(aggregation::values_tuple value) const noexcept;
};
struct group_value_equal
{
    template <typename Value> bool operator()(const Value & left, const Value & right) const noexcept
    {
        return protocol::ts::aggregation_keys::order_group_values(left, right) == 0;
    }
    bool operator()(std::monostate, std::monostate) const noexcept { return true; }
};

class whole_range_accumulator final : public protocol::ts::aggregated_entry_sink
{
  public:
    // The byte strings and tuples of new groups are copied into `arena`
    // (the replies' own bytes go with them), which must outlive the groups.
    whole_range_accumulator(aggregation_type type, memory_arena & arena) noexcept
        : aggregator_{aggregation::make_aggregator(type)}, forms_{compact_forms_of(type)}, arena_{arena}
    {
    }

    // Folds every entry of one reply's map of this aggregation in, whatever
    // shard it belongs to. A map of another key kind than the earlier ones
    // throws std::bad_variant_access, as the merge of two such maps does.
    void add(protocol::ts::aggregated_result_map && map);

    // The same for one map's entries, one by one as a reply is read.
    void expect_kind(std::size_t kind) override;
    void take(const protocol::ts::aggregated_result_key<std::monostate> &,
              aggregation::partial_result && value) override;
    void take(const protocol::ts::aggregated_result_key<slice> & key,
              aggregation::partial_result && value) override;
    void take(const protocol::ts::aggregated_result_key<double> & key,
              aggregation::partial_result && value) override;
    void take(const protocol::ts::aggregated_result_key<std::int64_t> & key,
              aggregation::partial_result && value) override;
    void take(const protocol::ts::aggregated_result_key<yvo::timespec> & key,
              aggregation::partial_result && value) override;
    void take(const protocol::ts::aggregated_result_key<aggregation::values_tuple> & key,
              aggregation::partial_result && value) override;

    // The groups as the aggregation's merged map, each under the null
    // timestamp; the accumulator is left empty. What held the groups is
    // given back before their results are made, pool by pool, so that the
    // map costs little more than its own bytes at its peak.
    protocol::ts::aggregated_result_map merged();

  private:
    // What holds the groups goes before the merged map is complete: its
    // blocks go back to the system as it goes (mapped_allocator.hpp).
    using state_pool = std::vector<compact_group_state, util::mapped_allocator<compact_group_state>>;

    template <typename Value> struct groups
    {
        using value_type = Value;
        using map_type = protocol::ts::aggregated_result_ordered<Value>;
        using place = typename map_type::place_type;

        boost::unordered_flat_map<Value, place, group_value_hash, group_value_equal,
                                  util::mapped_allocator<std::pair<const Value, place>>>
            places;
        std::vector<state_pool> pools;
    };
    using state =
        std::variant<std::monostate, groups<std::monostate>, groups<slice>, groups<double>,
                     groups<std::int64_t>, groups<yvo::timespec>, groups<aggregation::values_tuple>>;

    template <typename Value> groups<Value> & groups_of();
    template <std::size_t... Kinds> void expect_kinds(std::size_t kind, std::index_sequence<Kinds...>);
    template <typename Value> void add_entry(const Value & value, aggregation::partial_result && partial);
    // The compact state of a group's first result, or where it is kept whole.
    compact_group_state hold(aggregation::partial_result && result);
    void fold(compact_group_state & held, aggregation::partial_result && next);
    aggregation::partial_result release(compact_group_state && held);

    aggregation::aggregator_variant aggregator_;
    compact_forms forms_;
    memory_arena & arena_;
    state groups_;
    // The results of the groups that have no compact form, in no order.
    std::vector<aggregation::partial_result, tbb::scalable_allocator<aggregation::partial_result>> whole_;
};

} // namespace yvo::query::detail
