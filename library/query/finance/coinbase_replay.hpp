#pragma once

// The Coinbase order-book replay: restores the latest stored engine snapshot
// at or before the range, walks the replay points, fetches and applies each
// step's events, stores snapshots at most once per 180 s of event time, and
// writes the book at every point in the rows of the chosen mode. A point's
// book takes no snapshot stored after its own instant, and a replay of the
// events a WHERE selects reads and stores none. The snapshots are those of
// the sub-select's tables under the product (the book's stem), and one is
// taken only while its tables hold the events it was made from
// (coinbase_snapshot_record.hpp): a replay of other tables, or of tables
// whose events changed since, passes it over and replaces it where it
// stores one of its own.

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/coinbase_orders_fetcher.hpp"
#include "query/finance/coinbase_snapshot_check.hpp"
#include "query/finance/coinbase_snapshot_keys.hpp"
#include "query/finance/market_data.hpp"
#include "query/finance/order_levels.hpp"

#include <set>
#include <string>

namespace yvo::finance::coinbase {

struct step_result
{
    yvo_error_t error = yvo_e_ok;
    yvo::timespec last_timestamp{0, 0};
};

class orderbook_executor
{
  public:
    explicit orderbook_executor(market_source & source) : source_{&source}, fetcher_{source} {}

    yvo_error_t turbocharge(const query::ast::parsed_select & select) { return fetcher_.prepare(select); }

    orderbook_result make_orderbook(execution_mode mode, const std::string & product,
                                    const time::interval & query_interval, const time_spec & timeline,
                                    const order_level_limit & limit);

    step_result make_snapshot(execution_mode mode, const std::string & product,
                              const snapshot_map & snapshots, snapshot_map::const_iterator & best,
                              const order_level_limit & limit, time::interval step,
                              yvo::timespec & next_snapshot_time, query::row_results & rows);

    step_result fetch_and_run(const time::interval & interval);

    const execution_engine & engine() const noexcept { return engine_; }
    execution_engine & engine() noexcept { return engine_; }
    const coinbase_orders_fetcher & fetcher() const noexcept { return fetcher_; }

  private:
    // Reads the snapshot, checks it against the events its tables hold now
    // and restores it, the engine then holding what its record says; false
    // (logged, the engine as it was) when it is passed over.
    bool restore(const snapshot_map::value_type & snapshot);
    void store(const std::string & product, yvo::timespec t, const snapshot_map & snapshots);

    market_source * source_;
    coinbase_orders_fetcher fetcher_;
    execution_engine engine_;
    // The book's tables as a snapshot's record names them, and the stem of
    // its snapshots' names (empty for a replay that uses none).
    std::string tables_;
    std::string stem_;
    // What the engine holds: the events replayed and their tallies.
    snapshot_record held_;
    // The times of snapshots passed over: storing there replaces them.
    std::set<yvo::timespec> passed_over_;
};

} // namespace yvo::finance::coinbase
