#pragma once

// A group's partial result while the replies fold into it, in the fewest
// bytes that hold it exactly for the results most groups have: the count of
// a count, and the one value with its count of a distinct count, median or
// histogram whose group met one value so far (the frequency map of one
// value is a map's table, some 300 bytes, for 24). Any other result is held
// whole elsewhere, and the state says where.
//
// Folding two compact states is the aggregation's merge of the results
// they stand for, exactly: a count adds up (wrapping); of two maps of one
// value equal under the map's key equality, the newer one's value stays
// (the merge of two maps of one size copies the newer one) and the counts
// add up. Any other pair goes through the aggregation's own merge.

#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace yvo::query::detail {

template <typename T> struct one_value_count
{
    T value{};
    // Never 0: a map whose values count 0 gives way whole in a merge.
    std::uint64_t count = 0;
};

// Where a group's whole result is kept.
struct whole_result_at
{
    std::uint32_t index = 0;
};

using compact_group_state =
    std::variant<whole_result_at, aggregation::count_result, one_value_count<double>, one_value_count<std::int64_t>,
                 one_value_count<yvo::timespec>, one_value_count<shared_buffer>>;

// Which compact forms the results of one aggregation may take.
enum class compact_forms
{
    none,
    count,
    one_value,
};

compact_forms compact_forms_of(aggregation_type type) noexcept;

// The compact state of `result` when `forms` has one for it.
std::optional<compact_group_state> compact_form_of(compact_forms forms, const aggregation::partial_result & result);

// Folds `next` into `held` when both have a compact form and so does their
// merge; otherwise returns false and leaves `held` as it was.
bool fold_compact(compact_group_state & held, const aggregation::partial_result & next);

// The partial result a compact state (never a whole_result_at) stands for.
aggregation::partial_result expand_compact(compact_group_state && state);

} // namespace yvo::query::detail
