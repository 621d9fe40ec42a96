#include "query/finance/currenex_orders_fetcher.hpp"

#include "errors/result_code.hpp"

#include <algorithm>
#include <array>

namespace yvo::finance::currenex {

namespace {

constexpr std::array<order_column_kind, 7> with_account_kinds{
    order_column_kind::timestamp, order_column_kind::int64, order_column_kind::float64,
    order_column_kind::float64,   order_column_kind::view,  order_column_kind::view,
    order_column_kind::view};

std::span<const order_column_kind> kinds_for(std::size_t width) noexcept
{
    return std::span{with_account_kinds}.first(width);
}

bool is_currenex_shape(const order_columns & columns) noexcept
{
    const std::size_t width = columns.size();
    if (width != 2 && width != 6 && width != 7) return false;
    return columns_have_kinds(columns, kinds_for(width)) && columns_have_one_length(columns);
}

const column_vector<yvo::timespec> & times_of(const order_columns & columns)
{
    return std::get<column_vector<yvo::timespec>>(columns[0]);
}

} // namespace

yvo_error_t sort_by_timestamp(order_columns & columns)
{
    if (columns.empty()) return yvo_e_ok;
    if (!is_currenex_shape(columns)) return yvo_e_internal_local;
    const auto & keys = times_of(columns);
    if (std::is_sorted(keys.begin(), keys.end())) return yvo_e_ok;
    apply_permutation(columns, sorted_permutation(std::span{keys.data(), keys.size()}));
    return yvo_e_ok;
}

yvo_error_t merge_sorted(order_columns & columns, std::size_t n)
{
    if (columns.empty()) return yvo_e_ok;
    if (!is_currenex_shape(columns)) return yvo_e_internal_local;
    const auto & keys = times_of(columns);
    if (n == 0 || n >= keys.size()) return yvo_e_ok;
    apply_permutation(columns, merged_permutation(std::span{keys.data(), keys.size()}, n));
    return yvo_e_ok;
}

std::pair<yvo_error_t, std::set<std::string>> currenex_orders_fetcher::validated_columns() const
{
    auto [code, offered] = fetcher_.columns();
    if (client::is_failure(code)) return {code, {}};
    std::set<std::string> missing(required_query_columns.begin(), required_query_columns.end());
    if (fetcher_.is_star()) {
        for (const std::string & name : offered)
            missing.erase(name);
    } else {
        for (const auto & [shown, column] : fetcher_.aliases()) {
            if (!offered.contains(column)) return {yvo_e_column_not_found, {}};
            missing.erase(shown);
        }
    }
    if (!missing.empty()) return {yvo_e_invalid_argument, {}};
    return {yvo_e_ok, std::move(offered)};
}

extra_column currenex_orders_fetcher::has_extra_column(const std::set<std::string> & columns) const
{
    const bool present =
        fetcher_.is_star() ? columns.contains("account_id") : fetcher_.aliases().contains("account_id");
    return present ? extra_column::account_id : extra_column::none;
}

turbo::position_map currenex_orders_fetcher::make_mapping(extra_column extra) const
{
    turbo::position_map mapping{{"$timestamp", 0}, {"order_id", 1}, {"price", 2},
                                {"amount", 3},     {"event", 4},    {"side", 5}};
    if (extra == extra_column::account_id) mapping.emplace("account_id", 6);
    return mapping;
}

order_columns currenex_orders_fetcher::make_empty_results(extra_column extra) const
{
    order_columns set;
    for (order_column_kind kind : kinds_for(extra == extra_column::account_id ? 7 : 6))
        set.push_back(make_empty_column(kind));
    return set;
}

yvo_error_t currenex_orders_fetcher::select(const time::interval & range, order_columns & out) const
{
    if (out.empty()) return yvo_e_invalid_argument;
    if (const yvo_error_t code = fetcher_.select(range, out); client::is_failure(code)) return code;
    return sort_by_timestamp(out);
}

std::pair<yvo_error_t, std::vector<yvo::timespec>>
currenex_orders_fetcher::fetch_timestamps(const time::interval & range) const
{
    std::vector<yvo::timespec> times;
    if (const yvo_error_t code = fetcher_.select_ts(range, times); client::is_failure(code))
        return {code, {}};
    // The stream searches them: nodes answer in their own order.
    if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
    return {yvo_e_ok, std::move(times)};
}

std::pair<yvo_error_t, time::interval> currenex_orders_fetcher::data_range(const time::interval & range) const
{
    const auto at = fetcher_.aliases().find("order_id");
    if (at == fetcher_.aliases().end()) return {yvo_e_column_not_found, {}};
    return fetcher_.data_range(range, at->second);
}

std::pair<yvo_error_t, order_columns> currenex_orders_fetcher::fetch_columns(const yvo::alias<> & table,
                                                                             const time::interval & range,
                                                                             extra_column extra) const
{
    std::vector<orders_fetcher::column_read> reads{{{"order_id", 1}, point_kind::int64},
                                                   {{"event", 4}, point_kind::text},
                                                   {{"side", 5}, point_kind::text}};
    if (extra == extra_column::account_id) reads.push_back({{"account_id", 6}, point_kind::text});
    reads.push_back({{"price", 2}, point_kind::float64});
    reads.push_back({{"amount", 3}, point_kind::float64});
    for (orders_fetcher::column_read & read : reads) {
        const auto mapped = fetcher_.map_columns({read.column});
        // A column the sub-query does not show cannot be read: refused
        // rather than left short.
        if (mapped.empty()) return {yvo_e_column_not_found, order_columns{}};
        read.column = mapped.front();
    }

    order_columns set = make_empty_results(extra);
    column_vector<yvo::timespec> times;
    if (const yvo_error_t code = fetcher_.read_table_columns(table, reads, range, set, times, true);
        client::is_failure(code))
        return {code, order_columns{}};
    if (times.empty()) return {yvo_e_ok, make_empty_results(extra)};
    set[0] = std::move(times);
    if (const yvo_error_t code = sort_by_timestamp(set); code != yvo_e_ok) return {code, order_columns{}};
    return {yvo_e_ok, std::move(set)};
}

std::pair<yvo_error_t, order_columns> currenex_orders_fetcher::fetch(const time::interval & range,
                                                                     extra_column extra) const
{
    order_columns accumulated;
    for (const yvo::alias<> & table : tables()) {
        auto [code, one] = fetch_columns(table, range, extra);
        if (client::is_failure(code)) return {code, order_columns{}};
        if (results_rows_count(one) == 0) continue;
        if (results_rows_count(accumulated) == 0) {
            accumulated = std::move(one);
            continue;
        }
        const std::size_t first_run = results_rows_count(accumulated);
        if (const yvo_error_t appended = append_rows(accumulated, std::move(one)); appended != yvo_e_ok)
            return {appended, order_columns{}};
        if (const yvo_error_t merged = merge_sorted(accumulated, first_run); merged != yvo_e_ok)
            return {merged, order_columns{}};
    }
    return {yvo_e_ok, std::move(accumulated)};
}

} // namespace yvo::finance::currenex
