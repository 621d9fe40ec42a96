#include "query/finance/orderbook_run.hpp"

#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query/finance/coinbase_values.hpp"
#include "query/finance/orderbook_executor.hpp"
#include "query/finance/slippage.hpp"

#include <algorithm>

namespace yvo::query {

finance::time_spec orderbook_timeline_sanitizer::operator()(std::vector<yvo::timespec> dates) const
{
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    if (offsets_.empty()) return dates;
    std::vector<yvo::timespec> instants;
    instants.reserve(dates.size() * (offsets_.size() + 1));
    for (const yvo::timespec & date : dates) {
        instants.push_back(date);
        for (const std::chrono::nanoseconds offset : offsets_)
            instants.push_back(finance::add_nanoseconds(date, offset.count()));
    }
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    return instants;
}

finance::order_level_limit make_level_limit(const ast::parsed_orderbook_level & level) noexcept
{
    finance::order_level_limit limit;
    if (level.max_level != 0) {
        limit.kind = finance::level_limit_kind::max_level;
        limit.max_level = level.max_level;
    } else if (level.level_abs_delta >= 0.0) {
        limit.kind = finance::level_limit_kind::abs_delta;
        limit.abs_delta = level.level_abs_delta;
    } else if (level.level_rel_delta >= 0.0) {
        limit.kind = finance::level_limit_kind::rel_delta;
        limit.rel_delta = level.level_rel_delta;
    }
    return limit;
}

yvo_error_t run_orderbook_query(finance::market_source & source, ast::parsed_orderbook & statement,
                                row_results & rows)
{
    const finance::order_level_limit limit = make_level_limit(statement.level);
    auto & offsets = statement.offsets;
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::erase(offsets, std::chrono::nanoseconds{0});

    finance::time_spec timeline;
    if (auto * range = std::get_if<grouped_time_interval>(&statement.time_definition)) {
        timeline = *range;
    } else if (auto * dates = std::get_if<std::vector<yvo::timespec>>(&statement.time_definition)) {
        timeline = orderbook_timeline_sanitizer{offsets}(std::move(*dates));
    } else {
        log::emit(log::level::error,
                  "the provided time definition is not supported for orderbook construction");
        return yvo_e_not_implemented;
    }

    // The product names the stored snapshots: only plain names may reach a
    // key, so that no product can read or plant another's snapshots.
    if (statement.engine == finance::execution_engine_type::coinbase &&
        !finance::coinbase::is_valid_product(statement.product))
        return yvo_e_invalid_argument;

    finance::orderbook_executor engine{source, statement.engine, statement.mode, statement.product, timeline,
                                       limit};
    if (!engine.is_valid()) {
        log::emit(log::level::error, "could not build the orderbook engine with the provided parameters");
        return yvo_e_not_implemented;
    }
    if (!engine.is_streaming()) {
        log::emit(log::level::error, "only streaming ORDERBOOK engines are supported");
        return yvo_e_not_implemented;
    }
    if (const yvo_error_t loaded = engine.turbocharge(statement.source); client::is_failure(loaded))
        return loaded;
    finance::orderbook_result book = engine.make_orderbook();
    rows = std::move(book.rows);
    rows.scanned_point_count = engine.events_read();
    return book.error;
}

yvo_error_t run_orderbook_query(client::node_client_base & client, ast::parsed_orderbook & statement,
                                row_results & rows)
{
    const auto source = finance::make_cluster_source(client);
    return run_orderbook_query(*source, statement, rows);
}

} // namespace yvo::query
