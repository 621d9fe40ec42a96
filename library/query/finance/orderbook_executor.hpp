#pragma once

// The one entry through which an ORDERBOOK statement reaches a venue engine:
// it picks the engine for (ENGINE, MODE), works out the interval of events to
// read and asks the engine for the book rows.

#include "query/finance/coinbase_replay.hpp"
#include "query/finance/currenex_replay.hpp"
#include "query/finance/market_data.hpp"
#include "query/finance/order_levels.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace yvo::finance {

struct invalid_executor
{
};

class orderbook_executor
{
  public:
    using engine_variant =
        std::variant<invalid_executor, coinbase::orderbook_executor, currenex::orderbook_executor>;

    orderbook_executor(market_source & source, execution_engine_type engine_type, execution_mode mode,
                       std::string product, const time_spec & timeline, const order_level_limit & limit);

    bool is_valid() const noexcept { return executor_.index() != 0; }
    bool is_streaming() const noexcept { return is_valid(); }

    yvo_error_t turbocharge(const query::ast::parsed_select & select);
    orderbook_result make_orderbook();
    // The order events the replay read (orders_fetcher::events_read).
    std::uint64_t events_read() const noexcept;

    const time::interval & query_interval() const noexcept { return query_interval_; }
    const engine_variant & executor() const noexcept { return executor_; }

  private:
    time::interval make_query_interval() const;

    engine_variant executor_;
    execution_mode mode_;
    std::string product_;
    time_spec time_spec_;
    time::interval query_interval_;
    order_level_limit level_limit_;
};

// The alternative for an engine and a mode: Coinbase serves modes 1 to 3,
// Currenex 1 to 4, nothing else has an engine.
orderbook_executor::engine_variant make_executor(market_source & source, execution_engine_type engine_type,
                                                 execution_mode mode);

} // namespace yvo::finance
