#pragma once

// The reply to an aggregation request: a counter, then per native function
// its partial results, ordered by bucket start and, when the node grouped
// them, by one group key of one of six kinds. Byte-string and values-tuple
// keys view the decoded payload in place: the reply is valid only while
// that payload lives.

#include "language/parse/expression.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "serialization/protocol/ts/pooled_ordered_map.hpp"
#include "serialization/read_view.hpp"
#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <variant>

namespace yvo::protocol::ts {

namespace aggregation_keys {

// Every NaN is one key, ahead of every number; -0.0 and 0.0 are one key.
inline std::strong_ordering order_group_values(double left, double right) noexcept
{
    const bool left_nan = left != left;
    const bool right_nan = right != right;
    if (left_nan || right_nan) return right_nan <=> left_nan;
    if (left < right) return std::strong_ordering::less;
    if (right < left) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}
inline std::strong_ordering order_group_values(std::int64_t left, std::int64_t right) noexcept
{
    return left <=> right;
}
inline std::strong_ordering order_group_values(yvo::timespec left, yvo::timespec right) noexcept
{
    return std::tie(left.tv_sec, left.tv_nsec) <=> std::tie(right.tv_sec, right.tv_nsec);
}
inline std::strong_ordering order_group_values(slice left, slice right) noexcept
{
    return left <=> right;
}
// Over the serialized bytes, length prefix included; the empty tuple first
// and equal to a tuple of length 0.
inline std::strong_ordering order_group_values(aggregation::values_tuple left,
                                               aggregation::values_tuple right) noexcept
{
    return slice{left.data(), left.length()} <=> slice{right.data(), right.length()};
}

} // namespace aggregation_keys

// A bucket's start and, but for the first kind, its group value.
template <typename Value> struct aggregated_result_key
{
    yvo::timespec timestamp{};
    Value value{};

    friend bool operator<(const aggregated_result_key & left, const aggregated_result_key & right) noexcept
    {
        if (const auto by_time = aggregation_keys::order_group_values(left.timestamp, right.timestamp);
            by_time != 0)
            return by_time < 0;
        return aggregation_keys::order_group_values(left.value, right.value) < 0;
    }
    // Equal under the order: a null and an empty byte string are one key,
    // every NaN is one key.
    friend bool operator==(const aggregated_result_key & left, const aggregated_result_key & right) noexcept
    {
        return aggregation_keys::order_group_values(left.timestamp, right.timestamp) == 0 &&
               aggregation_keys::order_group_values(left.value, right.value) == 0;
    }
};

template <> struct aggregated_result_key<std::monostate>
{
    yvo::timespec timestamp{};

    friend bool operator<(const aggregated_result_key & left, const aggregated_result_key & right) noexcept
    {
        return aggregation_keys::order_group_values(left.timestamp, right.timestamp) < 0;
    }
    friend bool operator==(const aggregated_result_key & left, const aggregated_result_key & right) noexcept
    {
        return aggregation_keys::order_group_values(left.timestamp, right.timestamp) == 0;
    }
};

// Keys and the places of their partial results in one sorted vector, the
// partial results apart: replies of many buckets merge in one pass over both
// key vectors, moving no partial result.
template <typename Value>
using aggregated_result_ordered =
    pooled_ordered_map<aggregated_result_key<Value>, aggregation::partial_result>;

// The alternative's index is the group-key kind on the wire.
using aggregated_result_map =
    std::variant<aggregated_result_ordered<std::monostate>, aggregated_result_ordered<slice>,
                 aggregated_result_ordered<double>, aggregated_result_ordered<std::int64_t>,
                 aggregated_result_ordered<yvo::timespec>,
                 aggregated_result_ordered<aggregation::values_tuple>>;

// The group value type of a results map.
template <typename Map> struct group_value_of_map;
template <typename Value> struct group_value_of_map<aggregated_result_ordered<Value>>
{
    using type = Value;
};

// Over what native functions compare: the aggregation, the qualifier's text,
// the column name and the JSON path.
struct aggregated_function_hash
{
    std::size_t operator()(const query::native_function & function) const noexcept;
};

using aggregated_results = std::unordered_map<
    query::native_function, aggregated_result_map, aggregated_function_hash, std::equal_to<>,
    tbb::scalable_allocator<std::pair<const query::native_function, aggregated_result_map>>>;

struct evaluate_aggregation_result
{
    // Added up when the replies of two nodes merge.
    std::uint64_t count = 0;
    aggregated_results results;
};

// All decoders clear their destination first, return the first failure
// (truncated input 2, an undefined alternative or a function with
// parameters 3, a malformed values tuple 1) and keep what was decoded
// before it; the first of two equal keys wins.
boost::system::error_code decode_native_function(serialization::read_view & input,
                                                 query::native_function & value);
boost::system::error_code decode_aggregated_results(serialization::read_view & input,
                                                    aggregated_results & value);
// The counter, then the results; bytes after them are not looked at.
boost::system::error_code decode_aggregation_reply(serialization::read_view & input,
                                                   evaluate_aggregation_result & value);

// What takes the entries of one function's results one by one as they are
// read, instead of a map that holds them all: the keys' byte strings and
// tuples view the decoded payload.
class aggregated_entry_sink
{
  public:
    // Comes before the entries of one function's results, with the index of
    // their key kind in aggregated_result_map, also when there are none.
    virtual void expect_kind(std::size_t kind) = 0;
    virtual void take(const aggregated_result_key<std::monostate> & key,
                      aggregation::partial_result && value) = 0;
    virtual void take(const aggregated_result_key<slice> & key, aggregation::partial_result && value) = 0;
    virtual void take(const aggregated_result_key<double> & key, aggregation::partial_result && value) = 0;
    virtual void take(const aggregated_result_key<std::int64_t> & key,
                      aggregation::partial_result && value) = 0;
    virtual void take(const aggregated_result_key<yvo::timespec> & key,
                      aggregation::partial_result && value) = 0;
    virtual void take(const aggregated_result_key<aggregation::values_tuple> & key,
                      aggregation::partial_result && value) = 0;

  protected:
    ~aggregated_entry_sink() = default;
};

// The same reply, the entries of each function that `sink_of` gives a sink
// for handed to it as they are read (that function then has no map in
// `value`); `streamed` tells whether any function went to a sink. A sink's
// exception leaves the input where it stopped and propagates.
boost::system::error_code decode_aggregation_reply(
    serialization::read_view & input, evaluate_aggregation_result & value,
    const std::function<aggregated_entry_sink *(const query::native_function &)> & sink_of, bool & streamed);

} // namespace yvo::protocol::ts
