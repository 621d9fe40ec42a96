#include "query/finance/coinbase_engine.hpp"

#include "query/finance/price_levels.hpp"

#include <boost/uuid/string_generator.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace yvo::finance::coinbase {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

} // namespace

order_event_type parse_event_type(std::string_view text) noexcept
{
    static constexpr std::array<std::pair<std::string_view, order_event_type>, 9> names{{
        {"received", order_event_type::received},
        {"open", order_event_type::open},
        {"done", order_event_type::done},
        {"match", order_event_type::match},
        {"change", order_event_type::change},
        {"activate", order_event_type::activate},
        {"stop", order_event_type::stop},
        {"limit", order_event_type::limit},
        {"market", order_event_type::market},
    }};
    for (const auto & [name, type] : names)
        if (name == text) return type;
    return order_event_type::other;
}

order_reason parse_reason(std::string_view text) noexcept
{
    if (text.empty()) return order_reason::none;
    if (text.front() == 'f') return order_reason::filled;
    if (text.front() == 'c') return order_reason::canceled;
    return order_reason::none;
}

bool operator<(const order & a, const order & b) noexcept
{
    if (same_price_level(a.price, b.price)) return compare_nan_last(a.size, b.size) < 0;
    return compare_nan_last(a.price, b.price) < 0;
}

std::span<const order_column_kind> column_kinds() noexcept
{
    using enum order_column_kind;
    static constexpr std::array<order_column_kind, column_count> kinds{
        timestamp, int64, text, text, text, int64, float64, float64, float64};
    return kinds;
}

execution_engine::execution_engine()
{
    bids_.reserve(200'000);
    asks_.reserve(200'000);
}

void execution_engine::reserve(std::size_t bids, std::size_t asks)
{
    bids_.reserve(std::min(bids, reservation_cap));
    asks_.reserve(std::min(asks, reservation_cap));
}

bool execution_engine::run_open_order(order_side side, const boost::uuids::uuid & id, std::uint64_t sequence,
                                      double size, double price)
{
    if (size == 0.0) return true;
    const referenced_order placed{id, sequence, price, size};
    if (side == order_side::buy)
        bids_.emplace(id, placed);
    else
        asks_.emplace(id, placed);
    return true;
}

namespace {

template <typename Map>
bool done_on(Map & side, order_reason reason, const boost::uuids::uuid & id, std::uint64_t sequence,
             double remaining_size)
{
    const auto found = side.find(id);
    if (!found) return false;
    if (sequence < found->get().sequence) return false;
    if (remaining_size == 0.0 || reason == order_reason::canceled) {
        side.erase(id);
    } else {
        side.update(id, [&](referenced_order & o) {
            o.size = remaining_size;
            o.sequence = sequence;
        });
    }
    return true;
}

template <typename Map>
bool change_on(Map & side, const boost::uuids::uuid & id, std::uint64_t sequence, double new_size,
               double new_price)
{
    if (std::isnan(new_price)) return false;
    const auto found = side.find(id);
    if (!found) return false;
    if (sequence < found->get().sequence) return false;
    if (same_price_level(new_size, 0.0)) {
        side.erase(id);
    } else {
        side.update(id, [&](referenced_order & o) {
            o.price = new_price;
            o.size = new_size;
            o.sequence = sequence;
        });
    }
    return true;
}

template <typename Map> order first_of(const Map & side) noexcept
{
    if (side.empty()) return {not_a_number, not_a_number};
    const referenced_order & best = *side.orders().begin();
    return {best.price, best.size};
}

template <typename Map> sided_book<side_copy> copy_side(const Map & side, order_side tag)
{
    using pair = std::pair<order, boost::uuids::uuid>;
    std::vector<pair, tbb::scalable_allocator<pair>> pairs;
    pairs.reserve(side.size());
    for (const referenced_order & o : side.orders())
        pairs.emplace_back(order{o.price, o.size}, o.id);
    // A merge sort: the tolerance of the order comparison is not transitive,
    // and a merge never reads past its range whatever the comparison says.
    std::stable_sort(pairs.begin(), pairs.end(), [](const pair & a, const pair & b) {
        if (a.first < b.first) return true;
        if (b.first < a.first) return false;
        return a.second < b.second;
    });
    sided_book<side_copy> copy{tag, {}};
    copy.book.adopt_sequence(boost::container::ordered_range,
                             side_copy::sequence_type(pairs.begin(), pairs.end()));
    return copy;
}

bool same_or_both_nan(double a, double b) noexcept
{
    return same_price_level(a, b);
}

template <typename Map> bool same_orders(const Map & a, const Map & b)
{
    if (a.size() != b.size()) return false;
    for (const auto & o : a.orders()) {
        const auto other = b.find(o.id);
        if (!other) return false;
        const referenced_order & p = other->get();
        if (p.sequence != o.sequence || !same_or_both_nan(p.size, o.size) ||
            !same_or_both_nan(p.price, o.price))
            return false;
    }
    return true;
}

bool same_history(const history & a, const history & b)
{
    if (a.size() != b.size()) return false;
    return std::equal(a.begin(), a.end(), b.begin(), [](const auto & x, const auto & y) {
        return x.first == y.first && same_or_both_nan(x.second.size, y.second.size) &&
               same_or_both_nan(x.second.price, y.second.price);
    });
}

void record_best(history & h, yvo::timespec at, order best)
{
    if (std::isnan(best.price)) return;
    if (!h.empty()) {
        const order & last = std::prev(h.end())->second;
        if (same_price_level(last.size, best.size) && same_price_level(last.price, best.price)) return;
    }
    h.emplace_hint(h.end(), at, best);
}

} // namespace

bool execution_engine::run_done_order(order_side side, order_reason reason, const boost::uuids::uuid & id,
                                      std::uint64_t sequence, double remaining_size)
{
    return side == order_side::buy ? done_on(bids_, reason, id, sequence, remaining_size)
                                   : done_on(asks_, reason, id, sequence, remaining_size);
}

bool execution_engine::run_change_order(order_side side, const boost::uuids::uuid & id,
                                        std::uint64_t sequence, double new_size, double new_price)
{
    return side == order_side::buy ? change_on(bids_, id, sequence, new_size, new_price)
                                   : change_on(asks_, id, sequence, new_size, new_price);
}

bool execution_engine::run_any_order(const order_record & r)
{
    if (r.sequence <= last_sequence_) return false;
    switch (r.type) {
    case order_event_type::received:
    case order_event_type::limit:
    case order_event_type::market:
        return true;
    case order_event_type::open:
        return run_open_order(r.side, r.order_id, r.sequence, r.size, r.price);
    case order_event_type::done:
        return run_done_order(r.side, r.reason, r.order_id, r.sequence, r.size);
    case order_event_type::change:
        return run_change_order(r.side, r.order_id, r.sequence, r.size, r.price);
    default:
        return false;
    }
}

bool execution_engine::run_order(const order_record & r)
{
    if (!run_any_order(r)) return false;
    last_sequence_ = r.sequence;
    update_best_bid(r.timestamp, best_bid());
    update_best_ask(r.timestamp, best_ask());
    return true;
}

run_orders_result execution_engine::run_orders(const order_columns & columns)
{
    if (columns.size() != column_count) return {};
    const auto & times = std::get<column_vector<yvo::timespec>>(columns[0]);
    if (times.empty()) return {};
    const auto kinds = column_kinds();
    for (std::size_t k = 1; k < column_count; ++k) {
        if (columns[k].index() != static_cast<std::size_t>(kinds[k])) throw std::bad_variant_access{};
        if (column_length(columns[k]) != times.size()) return {};
    }
    const auto & sides = std::get<column_vector<std::int64_t>>(columns[1]);
    const auto & types = std::get<column_vector<std::string>>(columns[2]);
    const auto & reasons = std::get<column_vector<std::string>>(columns[3]);
    const auto & ids = std::get<column_vector<std::string>>(columns[4]);
    const auto & sequences = std::get<column_vector<std::int64_t>>(columns[5]);
    const auto & prices = std::get<column_vector<double>>(columns[6]);
    const auto & sizes = std::get<column_vector<double>>(columns[7]);
    const auto & funds = std::get<column_vector<double>>(columns[8]);

    run_orders_result summary;
    boost::uuids::string_generator parse_id;
    for (std::size_t row = 0; row < times.size(); ++row) {
        const auto sequence = static_cast<std::uint64_t>(sequences[row]);
        if (sequence <= last_sequence_) continue;
        order_record record;
        record.timestamp = times[row];
        record.side = sides[row] != 0 ? order_side::buy : order_side::sell;
        record.type = parse_event_type(types[row]);
        record.reason = parse_reason(reasons[row]);
        try {
            record.order_id = parse_id(ids[row]);
        } catch (const std::runtime_error &) {
            throw bad_order_id{sequence};
        }
        record.sequence = sequence;
        record.price = prices[row];
        record.size = sizes[row];
        record.funds = funds[row];
        if (!run_order(record)) continue;
        ++summary.applied_count;
        summary.last_timestamp = std::max(summary.last_timestamp, record.timestamp);
        summary.last_sequence = sequence;
    }
    return summary;
}

namespace {

std::string_view cell_text(const yvo_point_result_t & cell) noexcept
{
    if (cell.type != yvo_query_result_string && cell.type != yvo_query_result_blob) return {};
    return {reinterpret_cast<const char *>(static_cast<std::uintptr_t>(cell.payload[0])),
            static_cast<std::size_t>(cell.payload[0] == 0 ? 0 : cell.payload[1])};
}

double cell_double(const yvo_point_result_t & cell) noexcept
{
    if (cell.type == yvo_query_result_double) return std::bit_cast<double>(cell.payload[0]);
    if (cell.type == yvo_query_result_int64)
        return static_cast<double>(static_cast<std::int64_t>(cell.payload[0]));
    return not_a_number;
}

} // namespace

run_orders_result execution_engine::run_orders(const row_column_lookup & lookup,
                                               std::span<const std::vector<yvo_point_result_t>> rows)
{
    run_orders_result summary;
    boost::uuids::string_generator parse_id;
    const std::uint64_t widest = std::max({lookup.timestamp_cell, lookup.side_cell, lookup.event_cell,
                                           lookup.reason_cell, lookup.order_id_cell, lookup.sequence_cell,
                                           lookup.price_cell, lookup.funds_cell, lookup.size_cell});
    for (const auto & row : rows) {
        // A row too short for the lookup is not an event.
        if (row.size() <= widest) continue;
        order_record record;
        const auto & time_cell = row[lookup.timestamp_cell];
        if (time_cell.type == yvo_query_result_timestamp)
            record.timestamp = {static_cast<std::int64_t>(time_cell.payload[0]),
                                static_cast<std::int64_t>(time_cell.payload[1])};
        const std::string_view side = cell_text(row[lookup.side_cell]);
        record.side = !side.empty() && side.back() == 'y' ? order_side::buy : order_side::sell;
        record.type = parse_event_type(cell_text(row[lookup.event_cell]));
        record.reason = parse_reason(cell_text(row[lookup.reason_cell]));
        record.sequence = row[lookup.sequence_cell].type == yvo_query_result_int64
                              ? row[lookup.sequence_cell].payload[0]
                              : 0;
        try {
            record.order_id = parse_id(std::string{cell_text(row[lookup.order_id_cell])});
        } catch (const std::runtime_error &) {
            throw bad_order_id{record.sequence};
        }
        record.price = cell_double(row[lookup.price_cell]);
        record.funds = cell_double(row[lookup.funds_cell]);
        record.size = cell_double(row[lookup.size_cell]);
        if (!run_any_order(record)) continue;
        last_sequence_ = record.sequence;
        update_best_bid_and_ask(record.timestamp);
        ++summary.applied_count;
        summary.last_timestamp = std::max(summary.last_timestamp, record.timestamp);
        summary.last_sequence = record.sequence;
    }
    return summary;
}

order execution_engine::best_bid() const noexcept
{
    return first_of(bids_);
}
order execution_engine::best_ask() const noexcept
{
    return first_of(asks_);
}

void execution_engine::update_best_bid(yvo::timespec at, order best)
{
    record_best(best_bids_.book, at, best);
}
void execution_engine::update_best_ask(yvo::timespec at, order best)
{
    record_best(best_asks_.book, at, best);
}

void execution_engine::update_best_bid_and_ask(yvo::timespec at)
{
    update_best_bid(at, best_bid());
    update_best_ask(at, best_ask());
}

double execution_engine::spread() const noexcept
{
    if (bids_.empty() || asks_.empty()) return not_a_number;
    const double b = best_bid().price, a = best_ask().price;
    return b > a ? b - a : a - b;
}

double execution_engine::mid_market() const noexcept
{
    if (bids_.empty() || asks_.empty()) return not_a_number;
    const double b = best_bid().price, a = best_ask().price;
    const double h = b > a ? b : a;
    const double l = b > a ? a : b;
    return std::fma(-(h - l), 0.5, h);
}

sided_book<side_copy> execution_engine::buy_book() const
{
    return copy_side(bids_, order_side::buy);
}
sided_book<side_copy> execution_engine::sell_book() const
{
    return copy_side(asks_, order_side::sell);
}

bool execution_engine::operator==(const execution_engine & other) const
{
    return last_sequence_ == other.last_sequence_ && same_orders(bids_, other.bids_) &&
           same_history(best_bids_.book, other.best_bids_.book) && same_orders(asks_, other.asks_) &&
           same_history(best_asks_.book, other.best_asks_.book);
}

} // namespace yvo::finance::coinbase
