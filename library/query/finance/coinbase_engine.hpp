#pragma once

// The Coinbase execution engine: every resting order of one product's book,
// rebuilt by replaying the venue's order events in sequence order, with the
// history of the best bid and ask.

#include "query/finance/market_data.hpp"
#include "query/finance/order_columns.hpp"
#include "query/finance/order_id_hash.hpp"
#include "query/finance/order_map.hpp"
#include "query/finance/price_levels.hpp"
#include "util/inplace_function.hpp"
#include "util/slice.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/json/fwd.hpp>
#include <boost/system/error_code.hpp>
#include <boost/uuid/uuid.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::finance::coinbase {

enum class order_event_type : std::uint8_t
{
    received = 0,
    open = 1,
    done = 2,
    match = 3,
    change = 4,
    activate = 5,
    stop = 6,
    limit = 7,
    market = 8,
    other = 255,
};

enum class order_reason : std::uint8_t
{
    filled = 0,
    canceled = 1,
    none = 255,
};

order_event_type parse_event_type(std::string_view text) noexcept;
order_reason parse_reason(std::string_view text) noexcept;

struct order_record
{
    yvo::timespec timestamp;
    order_event_type type = order_event_type::other;
    order_reason reason = order_reason::none;
    boost::uuids::uuid order_id{};
    std::uint64_t sequence = 0;
    order_side side = order_side::sell;
    double price = 0.0;
    double size = 0.0;
    double funds = 0.0;
};

struct referenced_order
{
    boost::uuids::uuid id{};
    std::uint64_t sequence = 0;
    double price = 0.0;
    double size = 0.0;
};

// A price and a size. Ordered by price, then, for prices equal within one
// epsilon, by size; NaN prices and sizes after every number.
struct order
{
    double price = 0.0;
    double size = 0.0;
};
bool operator<(const order & a, const order & b) noexcept;

// Book priority: best price first (exact, NaN last), then lower sequence,
// lower size (NaN last), lower id.
template <order_side Side> struct coinbase_order_less
{
    // Inline: a book's sets compare on every insertion and removal.
    bool operator()(const referenced_order & a, const referenced_order & b) const noexcept
    {
        if (const int price = compare_side_prices<Side>(a.price, b.price); price != 0) return price < 0;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        if (const int size = compare_nan_last(a.size, b.size); size != 0) return size < 0;
        return a.id < b.id;
    }
};

template <order_side Side>
using order_map = finance::order_map<referenced_order, coinbase_order_less<Side>, order_id_hash,
                                     std::equal_to<boost::uuids::uuid>>;

template <typename Container> struct sided_book
{
    order_side side = order_side::sell;
    Container book;
};

using history = std::multimap<yvo::timespec, order, std::less<>,
                              tbb::scalable_allocator<std::pair<const yvo::timespec, order>>>;
using side_copy =
    boost::container::flat_multimap<order, boost::uuids::uuid, std::less<order>,
                                    tbb::scalable_allocator<std::pair<order, boost::uuids::uuid>>>;

struct run_orders_result
{
    yvo::timespec last_timestamp{0, 0};
    std::uint64_t last_sequence = 0;
    std::uint64_t applied_count = 0;
};

struct row_column_lookup
{
    std::uint64_t timestamp_cell = 0, side_cell = 0, event_cell = 0, reason_cell = 0, order_id_cell = 0,
                  sequence_cell = 0, price_cell = 0, funds_cell = 0, size_cell = 0;
};

// The Coinbase column layout.
enum class column_index : std::size_t
{
    timestamp = 0,
    side = 1,
    type = 2,
    reason = 3,
    order_id = 4,
    sequence = 5,
    price = 6,
    size = 7,
    funds = 8,
};
inline constexpr std::size_t column_count = 9;
std::span<const order_column_kind> column_kinds() noexcept;

// A thrown order id that is not a UUID: the sequence of its row.
struct bad_order_id
{
    std::uint64_t sequence;
};

class execution_engine
{
  public:
    // The largest reservation any caller gets: a hint, never a promise.
    static constexpr std::size_t reservation_cap = 2'000'000;

    execution_engine();

    void reserve(std::size_t bids, std::size_t asks);
    // (asks, bids).
    std::pair<std::size_t, std::size_t> size() const noexcept { return {asks_.size(), bids_.size()}; }
    std::uint64_t last_sequence() const noexcept { return last_sequence_; }

    // Applies a Coinbase column set in row order; a set of another width or
    // with columns of unequal length applies nothing. An order id that is
    // not a UUID throws bad_order_id, the rows before it staying applied.
    run_orders_result run_orders(const order_columns & columns);
    run_orders_result run_orders(const row_column_lookup & lookup,
                                 std::span<const std::vector<yvo_point_result_t>> rows);

    bool run_order(const order_record & record);
    bool run_any_order(const order_record & record);
    bool run_open_order(order_side side, const boost::uuids::uuid & id, std::uint64_t sequence, double size,
                        double price);
    bool run_done_order(order_side side, order_reason reason, const boost::uuids::uuid & id,
                        std::uint64_t sequence, double remaining_size);
    bool run_change_order(order_side side, const boost::uuids::uuid & id, std::uint64_t sequence,
                          double new_size, double new_price);

    order best_bid() const noexcept;
    order best_ask() const noexcept;
    void update_best_bid(yvo::timespec at, order best);
    void update_best_ask(yvo::timespec at, order best);
    void update_best_bid_and_ask(yvo::timespec at);

    double spread() const noexcept;
    double mid_market() const noexcept;

    sided_book<side_copy> buy_book() const;
    sided_book<side_copy> sell_book() const;

    const order_map<order_side::buy> & bids() const noexcept { return bids_; }
    const order_map<order_side::sell> & asks() const noexcept { return asks_; }
    const history & best_bids() const noexcept { return best_bids_.book; }
    const history & best_asks() const noexcept { return best_asks_.book; }

    bool operator==(const execution_engine & other) const;

    // Seeds the book from a JSON snapshot document ("sequence", "bids",
    // "asks"); false when refused.
    bool load_snapshot(yvo::timespec at, const boost::json::value & snapshot);

    using state_sink = yvo::inplace_function<boost::system::error_code(yvo::slice), 32, 16>;
    boost::system::error_code serialize_state(const state_sink & sink) const;
    // Decodes into a fresh engine and takes its state only on success: a
    // failed read leaves this engine as it was.
    boost::system::error_code deserialize_state(yvo::slice blob);

    // The exact worst-case size of the state blob.
    std::size_t state_bound() const noexcept;

  private:
    friend struct state_codec;

    std::uint64_t last_sequence_ = 0;
    order_map<order_side::buy> bids_;
    sided_book<history> best_bids_{order_side::buy, {}};
    order_map<order_side::sell> asks_;
    sided_book<history> best_asks_{order_side::sell, {}};
};

} // namespace yvo::finance::coinbase

// A restored side's set is built in bulk from the blob's priority order.
YVO_SORTED_BTREE_BUILD(yvo::finance::coinbase::order_map<yvo::finance::order_side::buy>::set_type)
YVO_SORTED_BTREE_BUILD(yvo::finance::coinbase::order_map<yvo::finance::order_side::sell>::set_type)
