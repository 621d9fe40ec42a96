#include "query/functions/sub_select_moments.hpp"

#include "client/tables/ts_ranges.hpp"
#include "errors/result_code.hpp"
#include "query_results/columns/column_aggregation.hpp"
#include "records/aggregation/moments.hpp"
#include "time/interval_lists.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

template <typename T>
yvo_error_t fold_ranges_from_rows(client::node_client_base & client, const client::transaction_token & token,
                                  const yvo::alias<> & table, std::string_view column,
                                  std::span<const aggregation::request> requests,
                                  const std::vector<std::size_t> & lost,
                                  std::vector<aggregation::partial_result> & partials)
{
    time::interval_list ranges;
    ranges.reserve(lost.size());
    for (const std::size_t i : lost)
        ranges.push_back(requests[i].range);
    // Ranges of several rows may overlap: each row is read once.
    time::merge_time_intervals(ranges);
    client::range_points<T> points;
    if (const yvo_error_t code =
            client::ts_get_ranges(client, points, token, table, column, std::move(ranges));
        client::is_failure(code))
        return code;
    points.stable_sort();
    constexpr auto kind = std::is_same_v<T, double> ? yvo_query_result_double : yvo_query_result_int64;
    for (const std::size_t i : lost) {
        const time::interval & range = requests[i].range;
        const auto & times = points.timestamps;
        const auto first = std::ranges::lower_bound(times, range.begin) - times.begin();
        const auto last = std::ranges::lower_bound(times, range.end) - times.begin();
        timestamped_column rows{kind};
        auto & storage = std::get<yvo::detail::result_column_storage<T>>(rows.storage);
        storage.timestamps.assign(times.begin() + first, times.begin() + last);
        storage.values.assign(points.values.begin() + first, points.values.begin() + last);
        partials[i] = fold_column(rows, requests[i].type);
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t read_lost_moments_from_rows(client::node_client_base & client,
                                        const client::transaction_token & token, const yvo::alias<> & table,
                                        std::string_view column, kernel::column_type type,
                                        std::span<const aggregation::request> requests,
                                        std::vector<aggregation::partial_result> & partials)
{
    std::vector<std::size_t> lost;
    for (std::size_t i = 0; i < partials.size() && i < requests.size(); ++i)
        if (aggregation::finishes_from_power_sums(requests[i].type) &&
            !aggregation::power_sums_hold_digits(partials[i]))
            lost.push_back(i);
    if (lost.empty()) return yvo_e_ok;
    if (type == kernel::column_type::double_)
        return fold_ranges_from_rows<double>(client, token, table, column, requests, lost, partials);
    if (type == kernel::column_type::int64)
        return fold_ranges_from_rows<std::int64_t>(client, token, table, column, requests, lost, partials);
    return yvo_e_ok;
}

} // namespace yvo::query
