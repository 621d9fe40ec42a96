#include "query/finance/currenex_replay.hpp"

#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query/finance/currenex_book_rows.hpp"
#include "query/finance/currenex_orders_stream.hpp"

#include <span>

namespace yvo::finance::currenex {

namespace {

std::string_view text_of(yvo::slice bytes) noexcept
{
    return bytes.no_terminal_null().as_string_view();
}

void apply_event(orders_stream & stream, bid_book & bids, ask_book & asks)
{
    const std::string_view side = text_of(stream.row_side());
    const std::string_view event = text_of(stream.row_event());
    const bool buy = !side.empty() && (side.back() == 'Y' || side.back() == 'y');
    const bool is_new = !event.empty() && (event.front() == 'N' || event.front() == 'n');
    const double amount = stream.row_amount();
    const std::int64_t id = stream.row_order_id();
    const auto act = [&](auto & book) {
        if ((!event.empty() && !is_new) || same_price_level(amount, 0.0)) {
            book.erase(id);
        } else if (is_new) {
            std::string account =
                stream.has_account_id() ? std::string{text_of(stream.row_account())} : std::string{};
            book.emplace_or_update(id, stream.row_price(), amount, stream.row_time(), std::move(account));
        }
    };
    if (buy)
        act(bids);
    else
        act(asks);
}

yvo::timespec timeline_end(const time_spec & timeline)
{
    if (const auto * range = std::get_if<query::grouped_time_interval>(&timeline)) return range->end;
    const auto & points = std::get<std::vector<yvo::timespec>>(timeline);
    return points.empty() ? yvo::timespec{0, 0} : one_ns_after(points.back());
}

yvo::timespec first_point(const time_spec & trimmed)
{
    if (const auto * points = std::get_if<std::vector<yvo::timespec>>(&trimmed))
        return points->empty() ? yvo::timespec{0, 0} : points->front();
    return std::get<query::grouped_time_interval>(trimmed).begin;
}

} // namespace

orderbook_result orderbook_executor::make_orderbook(execution_mode mode, const std::string &,
                                                    const time::interval & query_interval,
                                                    const time_spec & timeline,
                                                    const order_level_limit & limit)
{
    if (limit.kind == level_limit_kind::abs_delta || limit.kind == level_limit_kind::rel_delta)
        return failed_orderbook(yvo_e_not_implemented);
    if (fetcher_.tables().size() != 1) {
        log::emit(log::level::error, "invalid ORDERBOOK sub query, expected exactly one table, got: {}",
                  fetcher_.tables().size());
        return failed_orderbook(yvo_e_invalid_argument);
    }
    const auto [code, columns] = fetcher_.validated_columns();
    if (client::is_failure(code)) return failed_orderbook(code);
    const extra_column extra = fetcher_.has_extra_column(columns);
    const std::string table = fetcher_.tables().front().name;
    if (const yvo_error_t prepared = fetcher_.prepare_select(extra); client::is_failure(prepared))
        return failed_orderbook(prepared);
    return process_orders(yvo::slice{std::string_view{table}}.no_terminal_null(), query_interval, timeline,
                          mode, limit, extra);
}

orderbook_result orderbook_executor::process_orders(yvo::slice table, const time::interval & query_interval,
                                                    const time_spec & timeline, execution_mode mode,
                                                    const order_level_limit & limit, extra_column extra)
{
    query::row_results rows = prepare_results(mode, extra);
    const std::byte * stored = rows.blobs.add_blob(std::as_bytes(std::span{table.data(), table.size()}));
    yvo_point_result_t table_cell{};
    write_text_cell(table_cell, {reinterpret_cast<const char *>(stored), table.size()});

    bid_book bids;
    ask_book asks;
    bids.reserve(100'000);
    asks.reserve(10'000);

    if (query_interval.begin == yvo::timespec{0, 0} || query_interval.end == yvo::timespec{0, 0}) {
        log::emit(log::level::error, "invalid time range specified: {}", describe_interval(query_interval));
        return failed_orderbook(yvo_e_invalid_argument);
    }
    if (const auto * range = std::get_if<query::grouped_time_interval>(&timeline);
        range != nullptr && step_nanoseconds(range->step) < 0)
        return failed_orderbook(yvo_e_invalid_argument);

    std::deque<yvo_point_result_t *> emitted;
    const bool collapsed = mode == execution_mode::collapsed || mode == execution_mode::collapsed_diff_only;
    row_getter getter{rows, collapsed ? 4u : (extra == extra_column::account_id ? 8u : 7u)};

    orders_stream stream{fetcher_, extra, query_interval, fetcher_.make_empty_results(extra)};
    auto [times_code, times] = fetcher_.fetch_timestamps(query_interval);
    if (client::is_failure(times_code)) return failed_orderbook(times_code);
    stream.set_timeline(std::move(times), timeline_end(timeline));

    const time_spec trimmed = stream.trim_timeline(timeline);
    yvo::timespec t = first_point(trimmed);
    const auto * points = std::get_if<std::vector<yvo::timespec>>(&trimmed);
    const bool no_point = (points != nullptr && points->empty()) || t == yvo::timespec{0, 0};
    try {
        std::size_t n = 0;
        while (!no_point && !stream.at_end()) {
            const yvo::timespec next = stream.advance(t);
            while (stream.has_row() && stream.row_time() < next) {
                apply_event(stream, bids, asks);
                stream.next_row();
            }
            append_book_to_rows(table_cell, bids, asks, t, mode, extra, limit, rows, getter, emitted);
            ++n;
            t = stream.update_snapshot_time(trimmed, t, n);
            if (t == yvo::timespec{0, 0}) break;
        }
    } catch (yvo_error_t failed) {
        return failed_orderbook(failed);
    }
    if (mode == execution_mode::collapsed_diff_only) filter_diff_only(emitted);
    rows.rows.assign(emitted.begin(), emitted.end());
    return {std::move(rows), yvo_e_ok};
}

} // namespace yvo::finance::currenex
