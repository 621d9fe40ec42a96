#pragma once

// One column of an intermediate or final result table: points of one value
// kind, the aggregation that produced them and, beside every aggregated
// point, a copy of the partial result it was made from (which owns the bytes
// that array-of-string and array-of-blob values may point into).

#include "query_results/expressions/raw_timeseries_bitmap.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/tables/result_column_storage.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"
#include "util/btree_allocator.hpp"
#include "util/shared_buffer.hpp"

#include <absl/container/btree_map.h>
#include <tbb/scalable_allocator.h>
#include <yvo/query_result.h>
#include <yvo/value_records.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query {

template <typename T> using result_array = std::shared_ptr<const std::vector<T>>;

struct digest_fill;

using result_column_storage_variant =
    std::variant<yvo::detail::result_column_storage<std::int64_t>,                 // 0
                 yvo::detail::result_column_storage<double>,                       // 1
                 yvo::detail::result_column_storage<shared_buffer>,                // 2
                 yvo::detail::result_column_storage<yvo::timespec>,                // 3
                 yvo::detail::result_column_storage<result_array<double>>,         // 4
                 yvo::detail::result_column_storage<result_array<std::int64_t>>,   // 5
                 yvo::detail::result_column_storage<result_array<yvo_timespec_t>>, // 6
                 yvo::detail::result_column_storage<result_array<yvo_string_t>>,   // 7
                 yvo::detail::result_column_storage<result_array<yvo_blob_t>>>;    // 8

// The storage index that holds values of a kind (int64 for unknown kinds).
std::size_t storage_index_of(yvo_query_result_value_type_t kind) noexcept;

// What emplacing reads of a GROUP BY: its time bucket (all zero without one)
// and how many columns it groups by.
struct group_facts
{
    yvo::time::duration time_bucket{};
    std::size_t grouping_column_count = 0;
};

class timestamped_column
{
  public:
    using partial_results_type = absl::btree_multimap<
        yvo::timespec, aggregation::partial_result, std::less<yvo::timespec>,
        yvo::detail::btree_allocator<std::pair<const yvo::timespec, aggregation::partial_result>>>;

    // 1 inserts after every point not later than the new one; every other
    // value appends.
    enum class emplace_style : int
    {
        append = 0,
        sorted = 1,
    };

    // The most points one call of fill_empty_ranges may add.
    static constexpr std::size_t default_fill_limit = 100'000'000;

    yvo_query_result_value_type_t value_type;
    result_column_storage_variant storage;
    partial_results_type partial_results;
    aggregation_type aggregation;
    // The buckets of a digest column as an INTERPOLATE's FILL stage left
    // them, for its quantiles (query_results/fill/digest_fill.hpp); none
    // elsewhere.
    std::shared_ptr<const digest_fill> kept_digests;

    explicit timestamped_column(yvo_query_result_value_type_t kind,
                                aggregation_type aggregation_kind = aggregation_type::none);

    std::size_t size() const noexcept;
    void reserve(std::size_t n);
    // Removes every point; keeps capacity, kinds and partial results.
    void clear() noexcept;
    bool is_sorted() const noexcept;

    // Ordering, alignment and filling.
    void stable_sort();
    // Point i takes the old point perm[i]. Throws std::out_of_range when perm
    // is longer than the column or names a point beyond it.
    void apply_permutation(const std::vector<std::size_t> & perm);
    // The old point i goes to position perm[i]; range-checked the same way.
    void apply_reverse_permutation(const std::vector<std::size_t> & perm);
    void align(std::span<const yvo::timespec> times);
    // A point at every point of the grid of `step` through `start` (the
    // buckets' origin) inside each interval, from the one that holds the
    // interval's begin. A step that does not move forward throws
    // api_exception(yvo_e_invalid_argument); more than `limit` new points
    // throw api_exception(yvo_e_query_too_complex) with the points added so
    // far kept.
    void fill_empty_ranges(const std::vector<yvo::time::interval> & intervals,
                           const yvo::time::duration & step, const yvo::timespec & start,
                           std::size_t limit = default_fill_limit);

    // Emplacing aggregation results; each returns the number of values the
    // result aggregated.
    std::uint64_t emplace_aggregation_point(const aggregation::partial_result & result,
                                            const yvo::timespec & ts, std::size_t n, emplace_style style);
    std::uint64_t emplace_aggregation(const aggregation::partial_result & result, const yvo::timespec & ts,
                                      std::size_t n, emplace_style style);
    std::uint64_t emplace_aggregation(const aggregation::partial_result & result, std::size_t n,
                                      emplace_style style);
    std::uint64_t emplace_aggregation(const aggregation::partial_result & result, const yvo::timespec & ts,
                                      const group_facts & group, std::size_t n, emplace_style style);
    // The partial results are moved out of `pairs` (a digest or a map of
    // counts is not copied once more). Their numbers of values are not
    // counted: a map of counts would be read once more for nothing.
    void emplace_aggregations(std::span<std::pair<yvo::timespec, aggregation::partial_result>> pairs,
                              std::size_t n, emplace_style style);

    // Keeps the rows whose bit is set (bits at or past the size are ignored),
    // and the partial results that belong to them.
    void apply(const yvo::raw_timeseries_bitmap & bitmap);

    // Places one point in the storage (insert_point after every point not
    // later than it). A point whose type does not fit the storage throws
    // api_error_exception(yvo_e_internal_local) before anything changes.
    void push_back_point(const yvo::timespec & ts, const yvo_point_result_t & point);
    void insert_point(const yvo::timespec & ts, const yvo_point_result_t & point);

  private:
    yvo_point_result_t point_for_column(const aggregation::partial_result & result) const;
    void place_point(const yvo::timespec & ts, const yvo_point_result_t & point, emplace_style style);
};

// Finishes a partial result and expresses it as a point that refers to the
// result's buffers and vectors. A failed final transform throws
// api_error_exception with the mapped code.
yvo_point_result_t make_point(const aggregation::partial_result & result, aggregation_type type);

} // namespace yvo::query

namespace yvo::time {

// The UTC day of month (1 to 31) of a time in whole seconds.
std::uint8_t extract_initial_day(
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> & t) noexcept;

} // namespace yvo::time
