#pragma once

// The finished value of one aggregation over one bucket, with the number of
// values it covers, the timestamp of a chosen point and the bucket's range.

#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/data_array.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/text_results.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>
#include <yvo/value_records.h>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace yvo::aggregation {

struct count_result_t
{
    std::uint64_t count = 0;
    friend bool operator==(const count_result_t &, const count_result_t &) = default;
};

// An integer result kept both exactly and as a double.
struct int_result_t
{
    std::int64_t int_value = 0;
    double double_value = 0.0;
    friend bool operator==(const int_result_t &, const int_result_t &) = default;
};

namespace detail {

template <typename T> struct array_result_vector
{
    using type = std::vector<T>;
};
template <> struct array_result_vector<double>
{
    using type = yvo::data_array<double>::values_type;
};
template <> struct array_result_vector<std::int64_t>
{
    using type = yvo::data_array<std::int64_t>::values_type;
};

} // namespace detail

// A shared, immutable vector of elements; it may refer to no vector.
template <typename T> struct array_result
{
    using vector_type = typename detail::array_result_vector<T>::type;
    std::shared_ptr<const vector_type> values;
};

using final_value = std::variant<std::monostate,               // 0 no value
                                 count_result_t,               // 1
                                 shared_buffer,                // 2
                                 double,                       // 3
                                 int_result_t,                 // 4
                                 yvo::timespec,                // 5
                                 string_result,                // 6
                                 symbol_result,                // 7
                                 array_result<double>,         // 8
                                 array_result<std::int64_t>,   // 9
                                 array_result<yvo_timespec_t>, // 10
                                 array_result<yvo_string_t>,   // 11
                                 array_result<yvo_blob_t>>;    // 12

struct final_result
{
    aggregation_type type = aggregation_type::none;
    std::uint64_t count = 0;
    yvo::timespec timestamp = yvo::timespec::null();
    yvo::timespec range_begin = yvo::timespec::null();
    yvo::timespec range_end = yvo::timespec::null();
    final_value value;

    final_result() = default;
    explicit final_result(aggregation_type t) noexcept : type{t} {}
};

// Finishes `result` as aggregation `type` into `out`. Errors are of the
// generic category: 95 (operation not supported) when the pair is not valid
// or the type has no final form, 33 (argument out of domain) when the
// type's handler does not take the alternative; `out` is then unchanged.
// Finishing an array of timestamps, blobs or strings fills the array's
// converted slot: one partial result is not finished by two threads at once.
boost::system::error_code final_transform(const partial_result & result, aggregation_type type,
                                          final_result & out);

} // namespace yvo::aggregation
