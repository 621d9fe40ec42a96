#include "query/finance/coinbase_orders_fetcher.hpp"

#include "errors/result_code.hpp"
#include "query/finance/coinbase_engine.hpp"

#include <algorithm>
#include <optional>

namespace yvo::finance::coinbase {

namespace {

const std::vector<orders_fetcher::column_read> & coinbase_reads()
{
    // The order of the reads: sequence (which gives the timestamps) first.
    static const std::vector<orders_fetcher::column_read> reads{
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

// The columns a select of a table reads, by their own names, into the
// positions of the layout; the texts come back as views.
const client::requested_columns & selected_columns()
{
    static const client::requested_columns columns = [] {
        client::requested_columns out{{"$timestamp", 0}};
        for (const orders_fetcher::column_read & read : coinbase_reads())
            out.emplace(read.column.name, read.column.position);
        return out;
    }();
    return columns;
}

order_columns empty_selected_set()
{
    order_columns set = empty_coinbase_set();
    for (const orders_fetcher::column_read & read : coinbase_reads())
        if (read.kind == point_kind::text || read.kind == point_kind::symbol)
            set[read.column.position] = make_empty_column(order_column_kind::view);
    return set;
}

// The views of a select become the layout's own texts.
void own_texts(order_columns & set)
{
    for (auto & column : set) {
        const auto * views = std::get_if<column_vector<yvo::slice>>(&column);
        if (views == nullptr) continue;
        column_vector<std::string> texts;
        texts.reserve(views->size());
        for (const yvo::slice & view : *views)
            texts.emplace_back(view.no_terminal_null().as_string_view());
        column = std::move(texts);
    }
}

// The side of every row of `table`, and the rows in sequence order.
yvo_error_t finish_table_set(const yvo::alias<> & table, order_columns & set)
{
    const std::size_t rows = results_rows_count(set);
    const bool buy = table.name.find("buy") != std::string::npos;
    set[1] = column_vector<std::int64_t>(rows, buy ? 1 : 0);
    if (!columns_have_one_length(set)) return yvo_e_internal_local;
    const auto & keys = sequences_of(set);
    if (!std::is_sorted(keys.begin(), keys.end()))
        apply_permutation(set, sorted_permutation(std::span{keys.data(), keys.size()}));
    return yvo_e_ok;
}

} // namespace

yvo_error_t coinbase_orders_fetcher::prepare(const query::ast::parsed_select & select)
{
    if (const yvo_error_t code = orders_fetcher::prepare(select); client::is_failure(code)) return code;
    if (!filters_rows()) return yvo_e_ok;
    for (const yvo::alias<> & table : tables())
        if (const yvo_error_t code = prepare_table_select(table, selected_columns());
            client::is_failure(code))
            return code;
    return yvo_e_ok;
}

std::pair<yvo_error_t, time::interval> coinbase_orders_fetcher::data_range(const time::interval & range) const
{
    if (filters_rows()) return selected_range(range);
    return orders_fetcher::data_range(range, "sequence");
}

std::pair<yvo_error_t, time::interval>
coinbase_orders_fetcher::selected_range(const time::interval & range) const
{
    std::optional<time::interval> folded;
    for (const yvo::alias<> & table : tables()) {
        std::vector<yvo::timespec> times;
        if (const yvo_error_t code = select_ts(table, range, times); client::is_failure(code))
            return {code, {}};
        if (times.empty()) continue;
        const auto [first, last] = std::minmax_element(times.begin(), times.end());
        if (!folded) {
            folded = time::interval{*first, *last};
        } else {
            folded->begin = std::min(folded->begin, *first);
            folded->end = std::max(folded->end, *last);
        }
    }
    return {yvo_e_ok, folded.value_or(time::interval{})};
}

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
    return filters_rows() ? select_columns(table, range) : read_columns(table, range);
}

fetch_result coinbase_orders_fetcher::read_columns(const yvo::alias<> & table,
                                                   const time::interval & range) const
{
    order_columns set = empty_coinbase_set();
    column_vector<yvo::timespec> times;
    if (const yvo_error_t code = read_table_columns(table, coinbase_reads(), range, set, times, false);
        client::is_failure(code))
        return {code, {}};
    // No event in the range.
    if (times.empty()) return {yvo_e_ok, empty_coinbase_set()};
    set[0] = std::move(times);
    if (const yvo_error_t code = finish_table_set(table, set); code != yvo_e_ok) return {code, {}};
    return {yvo_e_ok, std::move(set)};
}

fetch_result coinbase_orders_fetcher::select_columns(const yvo::alias<> & table,
                                                     const time::interval & range) const
{
    order_columns set = empty_selected_set();
    if (const yvo_error_t code = select(table, range, set); client::is_failure(code)) return {code, {}};
    if (results_rows_count(set) == 0) return {yvo_e_ok, empty_coinbase_set()};
    own_texts(set);
    if (const yvo_error_t code = finish_table_set(table, set); code != yvo_e_ok) return {code, {}};
    return {yvo_e_ok, std::move(set)};
}

namespace {

event_tally tally_from(const order_columns & set, yvo::timespec from)
{
    event_tally tally;
    if (results_rows_count(set) == 0) return tally;
    const auto & times =
        std::get<column_vector<yvo::timespec>>(set[static_cast<std::size_t>(column_index::timestamp)]);
    const auto & keys = sequences_of(set);
    for (std::size_t r = 0; r < times.size(); ++r)
        if (!(times[r] < from)) tally.add(keys[r]);
    return tally;
}

} // namespace

fetch_result coinbase_orders_fetcher::fetch(const time::interval & range) const
{
    return fetch(range, range.begin);
}

fetch_result coinbase_orders_fetcher::fetch(const time::interval & range, yvo::timespec tallied_from) const
{
    order_columns accumulated;
    std::vector<event_tally> tallies;
    tallies.reserve(tables().size());
    for (const yvo::alias<> & table : tables()) {
        fetch_result one = fetch_columns(table, range);
        if (client::is_failure(one.error)) return {one.error, {}, {}};
        tallies.push_back(tally_from(one.columns, tallied_from));
        if (results_rows_count(one.columns) == 0) continue;
        if (results_rows_count(accumulated) == 0) {
            accumulated = std::move(one.columns);
            continue;
        }
        const std::size_t first_run = results_rows_count(accumulated);
        if (const yvo_error_t code = append_rows(accumulated, std::move(one.columns)); code != yvo_e_ok)
            return {code, {}, {}};
        merge_sorted(accumulated, first_run);
    }
    return {yvo_e_ok, std::move(accumulated), std::move(tallies)};
}

} // namespace yvo::finance::coinbase
