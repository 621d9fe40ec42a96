#pragma once

// FILL: makes the result of one table (or of the merged result,
// "$multitables") list every bucket of its time ranges. Every column of the
// table gets, at each bucket start where it has no point, the point an empty
// aggregate gives; with an INTERPOLATE clause the null points of each column
// are then valued from its known points. A table without any column gets a
// "$timestamp" column listing the bucket starts.
//
// The buckets are counted before any is laid out: more than bucket_limit of
// them fail with api_exception(yvo_e_query_too_complex), and a duration that
// does not move time forward with api_exception(yvo_e_invalid_argument),
// both before any column changes.

#include "errors/result_code.hpp"
#include "language/parse/expression.hpp"
#include "language/parse/join_keywords.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/expressions/raw_timeseries_bitmap.hpp"
#include "query_results/fill/interpolate_range.hpp"
#include "query_results/finalize/evaluation_type.hpp"
#include "records/entries/alias.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace yvo::query {

// What the stage reads of a statement's results. ColumnMap maps a
// native_function to a shared_ptr<timestamped_column>.
template <typename ColumnMap> struct fill_request
{
    using having_filter_type = std::function<std::pair<yvo_error_t, yvo::raw_timeseries_bitmap>(
        ColumnMap &, const alias<std::string> &)>;

    // The ranges to cover (see get_table_ranges).
    std::span<const yvo::time::interval> ranges;
    yvo::time::duration duration;
    // Where the bucket grid is anchored: the epoch, a time of day on
    // 1970-01-01, or the begin of the statement's range (any time, before
    // 1677 and after 2262 too).
    yvo::timespec origin{};
    std::optional<interpolation_spec> interpolation{};
    evaluation_type having = evaluation_type::unclassified;
    // Whether the HAVING condition reads the row's own time ($timestamp):
    // each bucket then has a time of its own, which one probe row cannot
    // stand for, so the buckets are laid out and the HAVING stage that
    // follows judges each of them at its time.
    bool having_reads_row_time = false;
    // Evaluates the HAVING condition over the columns of a table; asked only
    // for on_client.
    having_filter_type having_filter{};
    ColumnMap & columns;
    std::uint64_t bucket_limit = timestamped_column::default_fill_limit;
};

namespace detail {

void check_fill_request(std::span<const yvo::time::interval> ranges, const yvo::time::duration & duration,
                        const yvo::timespec & origin, std::uint64_t limit);
// A column holding one point: what an empty aggregate gives the column.
std::shared_ptr<timestamped_column> make_probe_column(const timestamped_column & column);
void fill_column(timestamped_column & column, std::span<const yvo::time::interval> ranges,
                 const yvo::time::duration & duration, const yvo::timespec & origin,
                 const std::optional<interpolation_spec> & interpolation, std::uint64_t limit);
// The bucket starts of every range on the grid through `origin`, from the
// bucket that holds the range's begin, as a column of timestamps whose values
// are the starts themselves.
std::shared_ptr<timestamped_column> make_bucket_column(std::span<const yvo::time::interval> ranges,
                                                       const yvo::time::duration & duration,
                                                       const yvo::timespec & origin);
native_function bucket_column_key(const alias<std::string> & table);

template <typename Map> void reserve_entries(Map & map, std::size_t n)
{
    if constexpr (requires { map.reserve(n); }) map.reserve(n);
}

} // namespace detail

template <typename ColumnMap>
yvo_error_t fill_empty_groups(const alias<std::string> & table, fill_request<ColumnMap> & request)
{
    const auto belongs = [&table](const native_function & key) { return key.column.qualifier == table.name; };

    if (request.having == evaluation_type::evaluate && !request.having_reads_row_time) {
        ColumnMap probe;
        detail::reserve_entries(probe, request.columns.size());
        for (const auto & [key, column] : request.columns) {
            if (belongs(key) && column) probe.emplace(key, detail::make_probe_column(*column));
        }
        const auto [code, bitmap] = request.having_filter(probe, table);
        if (client::is_failure(code)) return code;
        if (bitmap.bits.none()) return yvo_e_ok;
    }

    detail::check_fill_request(request.ranges, request.duration, request.origin, request.bucket_limit);

    bool any = false;
    for (auto & [key, column] : request.columns) {
        if (!belongs(key)) continue;
        any = true;
        if (column)
            detail::fill_column(*column, request.ranges, request.duration, request.origin,
                                request.interpolation, request.bucket_limit);
    }
    if (!any)
        request.columns.emplace(detail::bucket_column_key(table),
                                detail::make_bucket_column(request.ranges, request.duration, request.origin));
    return yvo_e_ok;
}

} // namespace yvo::query
