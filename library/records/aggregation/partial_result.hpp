#pragma once

// A partial aggregate: what a node returns for one aggregation over one group
// of rows and what the client merges. The alternatives' order is their wire
// index.

#include "records/aggregation/accumulation_results.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/change_results.hpp"
#include "records/aggregation/data_array.hpp"
#include "records/aggregation/data_point.hpp"
#include "records/aggregation/frequency_map.hpp"
#include "records/aggregation/qdigest.hpp"
#include "records/aggregation/tdigest.hpp"
#include "records/aggregation/text_results.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"
#include "util/slice.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::aggregation {

// Nothing aggregated yet.
struct empty_result
{
    friend bool operator==(const empty_result &, const empty_result &) = default;
};

// A value that cannot be aggregated (for instance an interval where a point
// was expected).
struct invalid_result
{
    friend bool operator==(const invalid_result &, const invalid_result &) = default;
};

inline constexpr std::size_t partial_result_alternatives = 40;

namespace detail {

using partial_result_variant = std::variant<empty_result,                            // 0
                                            count_result,                            // 1
                                            invalid_result,                          // 2
                                            data_point<shared_buffer>,               // 3
                                            data_point<double>,                      // 4
                                            data_point<std::int64_t>,                // 5
                                            data_point<yvo::timespec>,               // 6
                                            data_point<string_result>,               // 7
                                            data_point<symbol_result>,               // 8
                                            accumulation_result<shared_buffer>,      // 9
                                            accumulation_result<double>,             // 10
                                            accumulation_result<std::int64_t>,       // 11
                                            accumulation_result<std::string_view>,   // 12
                                            symbol_accumulation_result,              // 13
                                            accumulation_result<yvo::timespec>,      // 14
                                            adjacent_count_result<shared_buffer>,    // 15
                                            adjacent_count_result<double>,           // 16
                                            adjacent_count_result<std::int64_t>,     // 17
                                            adjacent_count_result<yvo::timespec>,    // 18
                                            sum_of_abs_changes_result<double>,       // 19
                                            sum_of_abs_changes_result<std::int64_t>, // 20
                                            product_result,                          // 21
                                            minmax_result<data_point<double>>,       // 22
                                            minmax_result<data_point<std::int64_t>>, // 23
                                            moments<2>,                              // 24
                                            moments<3>,                              // 25
                                            moments<4>,                              // 26
                                            frequency_map<shared_buffer>,            // 27
                                            frequency_map<double>,                   // 28
                                            frequency_map<std::int64_t>,             // 29
                                            frequency_map<yvo::timespec>,            // 30
                                            data_array<double>,                      // 31
                                            data_array<std::int64_t>,                // 32
                                            data_array<yvo::timespec>,               // 33
                                            data_array<shared_buffer>,               // 34
                                            data_array<string_result>,               // 35
                                            data_array<yvo::slice>,                  // 36
                                            qdigest<std::int64_t>,                   // 37
                                            qdigest<double>,                         // 38
                                            tdigest>;                                // 39

} // namespace detail

// Default-made, it holds alternative 0, the empty result. Assigning another
// alternative releases what the previous one held.
class partial_result : public detail::partial_result_variant
{
  public:
    using variant_type = detail::partial_result_variant;
    using variant_type::variant_type;
    using variant_type::operator=;

    partial_result() noexcept = default;

    const variant_type & as_variant() const noexcept { return *this; }
    variant_type & as_variant() noexcept { return *this; }

    // Same alternative, equal by that alternative's rule: buffers of data
    // points by contents, accumulated buffers and arrays by identity, doubles
    // as doubles (a NaN is never equal).
    friend bool operator==(const partial_result & a, const partial_result & b);
};

static_assert(std::variant_size_v<partial_result::variant_type> == partial_result_alternatives);

// Data points (alternatives 3 to 8) hold one chosen value each.
bool is_result_data_point(const partial_result & result) noexcept;

// Both hold the same data-point alternative with equal values; timestamps and
// counts are not compared.
bool data_points_identical(const partial_result & a, const partial_result & b) noexcept;

// Whether the alternative can finish as that aggregation.
bool validate_result(const partial_result & result, aggregation_type type) noexcept;

// The number of values aggregated (0 for the empty and invalid results).
std::uint64_t get_count(const partial_result & result) noexcept;

// The timestamp of a data point or a data array; the null timestamp otherwise.
yvo::timespec get_timestamp(const partial_result & result) noexcept;

// The array-accumulation merge of two arrays of one element type: a's
// elements then b's, stamped as a. The result gets a vector of its own, so
// that no other holder of a's vector sees it grow.
template <typename T>
yvo::data_array<T> merge_data_arrays(const yvo::data_array<T> & a, const yvo::data_array<T> & b)
{
    if (!a.values || a.values->empty()) return b;
    if (!b.values || b.values->empty()) return a;
    auto merged = std::make_shared<typename yvo::data_array<T>::values_type>();
    merged->reserve(a.values->size() + b.values->size());
    merged->insert(merged->end(), a.values->begin(), a.values->end());
    merged->insert(merged->end(), b.values->begin(), b.values->end());
    yvo::data_array<T> result;
    result.timestamp = a.timestamp;
    result.values = std::move(merged);
    result.converted = a.converted;
    return result;
}

} // namespace yvo::aggregation

namespace yvo {

// Three-way comparison of the bytes (unsigned), the shorter prefix first;
// a null buffer holds no bytes.
int compare_buffers(const buffer * a, const buffer * b) noexcept;

} // namespace yvo
