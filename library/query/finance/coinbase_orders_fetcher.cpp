#include "query/finance/coinbase_orders_fetcher.hpp"

#include "errors/result_code.hpp"
#include "query/finance/coinbase_engine.hpp"

#include <algorithm>

namespace yvo::finance::coinbase {

namespace {

struct coinbase_read
{
    turbo::column_info column;
    point_kind kind;
};

const std::vector<coinbase_read> & coinbase_reads()
{
    // The order of the reads: sequence (which gives the timestamps) first.
    static const std::vector<coinbase_read> reads{
        {{"sequence", 5}, point_kind::int64}, {{"order_id", 4}, point_kind::text},
        {{"type", 2}, point_kind::symbol},    {{"reason", 3}, point_kind::symbol},
        {{"price", 6}, point_kind::float64},  {{"size", 7}, point_kind::float64},
        {{"funds", 8}, point_kind::float64},
    };
    return reads;
}

order_columns empty_coinbase_set()
{
    order_columns set;
    set.reserve(column_count);
    for (order_column_kind kind : column_kinds())
        set.push_back(make_empty_column(kind));
    return set;
}

const column_vector<std::int64_t> & sequences_of(const order_columns & set)
{
    return std::get<column_vector<std::int64_t>>(set[static_cast<std::size_t>(column_index::sequence)]);
}

} // namespace

void merge_sorted(order_columns & columns, std::size_t n)
{
    const std::size_t rows = results_rows_count(columns);
    if (n == 0 || n >= rows) return;
    const auto & keys = sequences_of(columns);
    apply_permutation(columns, merged_permutation(std::span{keys.data(), keys.size()}, n));
}

fetch_result coinbase_orders_fetcher::fetch_columns(const yvo::alias<> & table,
                                                    const time::interval & range) const
{
    order_columns set = empty_coinbase_set();
    column_vector<yvo::timespec> times;
    for (const coinbase_read & read : coinbase_reads()) {
        if (const yvo_error_t code = read_into(table, read.column, read.kind, range, set, times, false);
            client::is_failure(code))
            return {code, {}};
        // No event in the range: the other columns are not read.
        if (times.empty()) return {yvo_e_ok, empty_coinbase_set()};
    }
    const std::size_t rows = times.size();
    set[0] = std::move(times);
    const bool buy = table.name.find("buy") != std::string::npos;
    set[1] = column_vector<std::int64_t>(rows, buy ? 1 : 0);
    if (!columns_have_one_length(set)) return {yvo_e_internal_local, {}};

    const auto & keys = sequences_of(set);
    if (!std::is_sorted(keys.begin(), keys.end()))
        apply_permutation(set, sorted_permutation(std::span{keys.data(), keys.size()}));
    return {yvo_e_ok, std::move(set)};
}

fetch_result coinbase_orders_fetcher::fetch(const time::interval & range) const
{
    order_columns accumulated;
    for (const yvo::alias<> & table : tables()) {
        fetch_result one = fetch_columns(table, range);
        if (client::is_failure(one.error)) return {one.error, {}};
        if (results_rows_count(one.columns) == 0) continue;
        if (results_rows_count(accumulated) == 0) {
            accumulated = std::move(one.columns);
            continue;
        }
        const std::size_t first_run = results_rows_count(accumulated);
        if (const yvo_error_t code = append_rows(accumulated, std::move(one.columns)); code != yvo_e_ok)
            return {code, {}};
        merge_sorted(accumulated, first_run);
    }
    return {yvo_e_ok, std::move(accumulated)};
}

} // namespace yvo::finance::coinbase
