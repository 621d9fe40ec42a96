// The engine's state blob against bytes written by hand from the format: the
// empty engine, varint widths, negative seconds, refused tags and versions,
// every cut, counts beyond the bytes left, and restores that fail whole; and
// books large enough to be written and restored side by side: their bytes
// against the format, round trips, damage anywhere in them, an id given twice;
// and blobs damaged at random, small and large.

#include "query/finance/coinbase_engine.hpp"

#include "errors/serialization_error.hpp"
#include "support/order_book_state_check.hpp"

#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using namespace yvo::finance::coinbase;
using bytes = std::vector<std::uint8_t>;

// Every state holds at least its two maps' headers: empty is a write refused.
bytes state_of(const execution_engine & engine)
{
    bytes out = test::order_book_state(engine);
    EXPECT_FALSE(out.empty()) << "the engine refused to write its state";
    return out;
}

boost::system::error_code read(execution_engine & engine, const bytes & blob)
{
    return engine.deserialize_state(yvo::slice{blob.data(), blob.size()});
}

boost::uuids::uuid id_of(std::uint8_t fill)
{
    boost::uuids::uuid id{};
    std::memset(id.data, fill, 16);
    return id;
}

void append_f64(bytes & out, double value)
{
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (int k = 0; k < 8; ++k, bits >>= 8)
        out.push_back(static_cast<std::uint8_t>(bits));
}

void append_order(bytes & out, std::uint8_t fill, std::uint8_t sequence, double price, double size)
{
    for (int k = 0; k < 16; ++k)
        out.push_back(fill);
    out.push_back(sequence);
    append_f64(out, price);
    append_f64(out, size);
}

const bytes empty_engine{0x00, 0x01, 0x0C, 0x04, 0x00, 0x00, 0x01, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00};

order_record open_event(order_side side, std::uint8_t fill, std::uint64_t sequence, double price, double size,
                        yvo::timespec at)
{
    order_record r;
    r.timestamp = at;
    r.type = order_event_type::open;
    r.order_id = id_of(fill);
    r.sequence = sequence;
    r.side = side;
    r.price = price;
    r.size = size;
    return r;
}

// Writes `engine` and reads the blob into `restored`, given an order of
// another book first: the engine read back equals the one written and writes
// the same bytes. The blob written.
bytes expect_round_trip(const execution_engine & engine, execution_engine & restored)
{
    const bytes blob = state_of(engine);
    EXPECT_LE(blob.size(), engine.state_bound());
    restored.run_order(open_event(order_side::buy, 0xEE, 1, 5.0, 1.0, {1, 0}));
    EXPECT_FALSE(read(restored, blob));
    EXPECT_TRUE(restored == engine);
    EXPECT_EQ(state_of(restored), blob) << "priority order is kept";
    return blob;
}

TEST(engine_state, the_empty_engine_is_thirteen_bytes)
{
    execution_engine engine;
    EXPECT_EQ(state_of(engine), empty_engine);
    execution_engine read_back;
    EXPECT_FALSE(read(read_back, empty_engine));
    EXPECT_EQ(read_back.last_sequence(), 0u);
    EXPECT_TRUE(read_back == engine);
}

TEST(engine_state, fields_by_hand)
{
    execution_engine engine;
    engine.run_order(open_event(order_side::buy, 0xAA, 300, 100.0, 2.0, {-1, 5}));

    bytes expected{0xAC, 0x02, 0x01, 0x0C, 0x04, 0x00, 0x01};
    for (int k = 0; k < 16; ++k)
        expected.push_back(0xAA);
    expected.insert(expected.end(), {0xAC, 0x02});
    append_f64(expected, 100.0);
    append_f64(expected, 2.0);
    expected.insert(expected.end(), {0x01, 0x0C, 0x04, 0x00, 0x00});
    // One best-bid entry at -1 s, 5 ns: ten bytes of seconds.
    expected.insert(expected.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05});
    append_f64(expected, 100.0);
    append_f64(expected, 2.0);
    expected.push_back(0x00);
    EXPECT_EQ(state_of(engine), expected);
    EXPECT_LE(expected.size(), engine.state_bound());

    execution_engine read_back;
    ASSERT_FALSE(read(read_back, expected));
    EXPECT_TRUE(read_back == engine);
    ASSERT_EQ(read_back.best_bids().size(), 1u);
    EXPECT_EQ(read_back.best_bids().begin()->first, (yvo::timespec{-1, 5}));
}

TEST(engine_state, round_trips_and_replaces_what_the_engine_held)
{
    execution_engine engine;
    for (std::uint8_t k = 1; k <= 20; ++k) {
        engine.run_order(
            open_event(k % 2 ? order_side::buy : order_side::sell, k, k, 100.0 + k % 5, k, {k, 0}));
    }
    execution_engine other;
    const bytes blob = expect_round_trip(engine, other);

    bytes longer = blob;
    longer.insert(longer.end(), {1, 2, 3});
    execution_engine third;
    ASSERT_FALSE(read(third, longer)) << "bytes after the last field are not read";
    EXPECT_TRUE(third == engine);
}

TEST(engine_state, a_hand_made_blob_out_of_order_gives_the_same_book)
{
    bytes blob{0x05, 0x01, 0x0C, 0x04, 0x00, 0x02};
    append_order(blob, 0x02, 3, 99.0, 1.0);
    append_order(blob, 0x01, 2, 101.0, 1.0);
    blob.insert(blob.end(), {0x01, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00});
    execution_engine engine;
    ASSERT_FALSE(read(engine, blob));
    EXPECT_EQ(engine.best_bid().price, 101.0);
    EXPECT_EQ(engine.size().second, 2u);
    EXPECT_EQ(engine.last_sequence(), 5u);
}

TEST(engine_state, refused_blobs_leave_the_engine_as_it_was)
{
    using serialization::error;
    execution_engine engine;
    engine.run_order(open_event(order_side::sell, 0x33, 7, 10.0, 1.0, {3, 0}));
    const bytes before = state_of(engine);

    bytes bad_tag = empty_engine;
    bad_tag[1] = 0x01;
    bad_tag[2] = 0x0D;
    EXPECT_EQ(read(engine, bad_tag), serialization::make_error_code(error::unexpected_byte));
    bytes bad_version = empty_engine;
    bad_version[3] = 0x05;
    EXPECT_EQ(read(engine, bad_version), serialization::make_error_code(error::unsupported));
    EXPECT_EQ(read(engine, {}), serialization::make_error_code(error::truncated_input));
    // An announced count the bytes left cannot hold, refused before room is made.
    const bytes huge_count{0x00, 0x01, 0x0C, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_EQ(read(engine, huge_count), serialization::make_error_code(error::truncated_input));
    bytes runaway{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    EXPECT_EQ(read(engine, runaway), serialization::make_error_code(error::truncated_input));

    execution_engine full;
    for (std::uint8_t k = 1; k <= 3; ++k)
        full.run_order(open_event(order_side::buy, k, k, 50.0 + k, 1.0, {k, 0}));
    const bytes blob = state_of(full);
    for (std::size_t cut = 0; cut < blob.size(); ++cut) {
        const bytes shorter(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(read(engine, shorter), serialization::make_error_code(error::truncated_input)) << cut;
    }
    EXPECT_EQ(state_of(engine), before) << "every failed read left the engine whole";
}

// An id of up to 2^64 orders: the number in the first bytes, a mark in the last.
boost::uuids::uuid numbered_id(std::uint64_t n)
{
    boost::uuids::uuid id{};
    std::memcpy(id.data, &n, sizeof n);
    id.data[15] = 0x5A;
    return id;
}

// Far above the size from which each side is filled on threads of its own.
constexpr std::uint64_t large = 80'000;

// `bids` and `asks` orders over `levels` prices a side, placed in an order
// of sequences unrelated to their priority; the sequences run past 2^14, so
// their varints take one to three bytes.
struct book_case
{
    std::string name;
    std::uint64_t bids, asks, levels;
};

TEST(engine_state, large_books_round_trip_and_stay_usable)
{
    const book_case cases[] = {
        {"empty book", 0, 0, 1},
        {"bids only", large, 0, 3'000},
        {"asks only", 0, large, 3'000},
        {"one price, many orders", large, large, 1},
        {"many levels", large, large / 2, 40'000},
        {"a side below the threshold", large, 10, 500},
        // Counts that the index's parts cannot share evenly, one just past
        // where a side's fills leave the caller's thread.
        {"odd counts", large + 3, 65'537, 700},
    };
    for (const book_case & c : cases) {
        SCOPED_TRACE(c.name);
        execution_engine engine;
        std::uint64_t sequence = 1;
        for (std::uint64_t k = 0; k < std::max(c.bids, c.asks); ++k) {
            for (const bool buy : {true, false}) {
                if (k >= (buy ? c.bids : c.asks)) continue;
                const std::uint64_t n = 2 * k + (buy ? 0 : 1);
                const double level = static_cast<double>((n * 7919) % c.levels);
                order_record r =
                    open_event(buy ? order_side::buy : order_side::sell, 0, sequence++,
                               buy ? 1000.0 - level / 4 : 1001.0 + level / 4,
                               1.0 + static_cast<double>(n % 5), {static_cast<std::int64_t>(k / 1000), 0});
                r.order_id = numbered_id(n);
                ASSERT_TRUE(engine.run_order(r));
            }
        }
        ASSERT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{c.asks, c.bids}));
        execution_engine restored;
        (void)expect_round_trip(engine, restored);

        // The index and the set agree: every order found by id can be taken out.
        std::uint64_t next = restored.last_sequence() + 1;
        for (std::uint64_t n = 0; n < 2 * std::max(c.bids, c.asks); n += 997) {
            const bool buy = n % 2 == 0;
            if (n / 2 >= (buy ? c.bids : c.asks)) continue;
            order_record done =
                open_event(buy ? order_side::buy : order_side::sell, 0, next++, 0.0, 0.0, {1, 0});
            done.type = order_event_type::done;
            done.reason = order_reason::canceled;
            done.order_id = numbered_id(n);
            ASSERT_TRUE(restored.run_order(done)) << n;
            ASSERT_TRUE(engine.run_order(done)) << n;
        }
        EXPECT_TRUE(restored == engine);
        EXPECT_EQ(state_of(restored), state_of(engine));
    }
}

// The bytes of a book written by hand from the format: the last sequence,
// then each map (tag, version, count, each order in priority order: id,
// sequence varint, price, size) and each history (count, then seconds and
// nanoseconds varints, price, size).
struct hand_order
{
    std::uint64_t n, sequence;
    double price, size;
};

void append_varint(bytes & out, std::uint64_t value)
{
    for (; value >= 0x80; value >>= 7)
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
}

void append_map(bytes & out, const std::vector<hand_order> & orders)
{
    out.insert(out.end(), {0x01, 0x0C, 0x04, 0x00});
    append_varint(out, orders.size());
    for (const hand_order & o : orders) {
        const boost::uuids::uuid id = numbered_id(o.n);
        out.insert(out.end(), id.data, id.data + 16);
        append_varint(out, o.sequence);
        append_f64(out, o.price);
        append_f64(out, o.size);
    }
}

void append_one_entry_history(bytes & out, std::uint64_t seconds, double price, double size)
{
    out.push_back(0x01);
    append_varint(out, seconds);
    out.push_back(0x00);
    append_f64(out, price);
    append_f64(out, size);
}

// Books large enough to be written in pieces side by side, of orders placed
// out of priority order, whose sequences take one to three bytes (so that
// no piece's bytes start where a fixed width would put them), on one price
// or on many: the blob is the format's bytes, and reads back to the same book.
TEST(engine_state, large_books_write_the_bytes_of_the_format)
{
    const book_case cases[] = {
        {"two large sides", large, large + 7, 900},
        {"bids only, many levels", 3 * large, 0, 50'000},
        {"asks only, one price", 0, 2 * large + 1, 1},
        {"a large side and a small one", large, 3, 5},
    };
    for (const book_case & c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hand_order> bids, asks;
        execution_engine engine;
        // Sequences from 1 up, handed out in a scrambled order.
        const std::uint64_t total = c.bids + c.asks;
        for (std::uint64_t n = 0; n < total; ++n) {
            const bool buy = n < c.bids;
            const std::uint64_t sequence = (n * 48'271) % total + 1;
            const double level = static_cast<double>((n * 7919) % c.levels);
            const hand_order o{n, sequence, buy ? 1000.0 - level / 8 : 1001.0 + level / 8,
                               1.0 + static_cast<double>(n % 7)};
            (buy ? bids : asks).push_back(o);
            ASSERT_TRUE(engine.run_open_order(buy ? order_side::buy : order_side::sell, numbered_id(n),
                                              o.sequence, o.size, o.price));
        }
        engine.update_best_bid({7, 0}, {1000.0, 3.0});
        engine.update_best_ask({300, 0}, {1001.0, 4.0});
        // Best price first, then the lower sequence (every sequence differs).
        std::sort(bids.begin(), bids.end(), [](const hand_order & a, const hand_order & b) {
            return a.price != b.price ? a.price > b.price : a.sequence < b.sequence;
        });
        std::sort(asks.begin(), asks.end(), [](const hand_order & a, const hand_order & b) {
            return a.price != b.price ? a.price < b.price : a.sequence < b.sequence;
        });
        bytes expected{0x00};
        append_map(expected, bids);
        append_map(expected, asks);
        append_one_entry_history(expected, 7, 1000.0, 3.0);
        append_one_entry_history(expected, 300, 1001.0, 4.0);

        const bytes blob = state_of(engine);
        ASSERT_EQ(blob.size(), expected.size());
        const auto differ = std::mismatch(blob.begin(), blob.end(), expected.begin());
        EXPECT_TRUE(differ.first == blob.end()) << "first differing byte at " << differ.first - blob.begin();
        EXPECT_LE(blob.size(), engine.state_bound());

        execution_engine restored;
        (void)expect_round_trip(engine, restored);
    }
}

// A large two-sided book and where its bytes lie: every sequence and count
// takes three bytes, so each order takes the same width.
struct large_blob
{
    execution_engine engine;
    bytes blob;
    std::size_t bids_at = 0, asks_at = 0, record = 0;

    large_blob()
    {
        for (std::uint64_t n = 0; n < 2 * large; ++n) {
            order_record r =
                open_event(n % 2 ? order_side::sell : order_side::buy, 0, 20'000 + n,
                           n % 2 ? 101.0 + static_cast<double>(n % 300) : 99.0 - static_cast<double>(n % 300),
                           1.0, {1, 0});
            r.order_id = numbered_id(n);
            engine.run_order(r);
        }
        blob = state_of(engine);
        record = 16 + 3 + 16;
        bids_at = 3 + 4 + 3;
        asks_at = bids_at + large * record + 4 + 3;
    }
};

TEST(engine_state, damage_in_a_large_blob_is_refused_and_leaves_the_engine_whole)
{
    using serialization::error;
    const large_blob book;
    // Each history holds one entry: a count byte, two one-byte varints, two doubles.
    ASSERT_EQ(book.blob.size(), book.asks_at + large * book.record + 2 * 19);
    {
        execution_engine check;
        ASSERT_FALSE(read(check, book.blob));
        ASSERT_TRUE(check == book.engine);
    }
    const auto cut = [&](std::size_t at) {
        return bytes(book.blob.begin(), book.blob.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const auto runaway_sequence = [&](std::size_t record_at) {
        bytes damaged = book.blob;
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(record_at + 16), 10, std::uint8_t{0x80});
        return damaged;
    };
    const auto with_byte = [&](std::size_t at, std::uint8_t value) {
        bytes damaged = book.blob;
        damaged[at] = value;
        return damaged;
    };
    const std::size_t middle_bid = book.bids_at + large / 2 * book.record;
    const std::size_t middle_ask = book.asks_at + large / 2 * book.record;
    // The last ask with a sequence of ten bytes, the widest an order takes,
    // and the blob ending a byte before that order does: 41 bytes from the
    // order's start, one fewer than an order read without bounds needs.
    const auto widest_last_ask_cut_short = [&] {
        const std::size_t last_ask = book.asks_at + (large - 1) * book.record;
        bytes damaged(book.blob.begin(), book.blob.begin() + static_cast<std::ptrdiff_t>(last_ask + 16));
        damaged.insert(damaged.end(), 9, std::uint8_t{0x80});
        damaged.push_back(0x01);
        damaged.insert(damaged.end(), 15, std::uint8_t{0x3F});
        return damaged;
    };
    const struct
    {
        std::string name;
        bytes blob;
        error code;
    } cases[] = {
        {"cut inside a bid id", cut(middle_bid + 5), error::truncated_input},
        {"cut inside a bid sequence", cut(middle_bid + 17), error::truncated_input},
        {"cut inside a bid size", cut(middle_bid + 30), error::truncated_input},
        {"cut after the bids", cut(book.asks_at - 7), error::truncated_input},
        {"cut inside the last ask", cut(book.asks_at + large * book.record - 1), error::truncated_input},
        {"cut inside the histories", cut(book.blob.size() - 1), error::truncated_input},
        {"a bid sequence of eleven bytes", runaway_sequence(middle_bid), error::truncated_input},
        {"an ask sequence of eleven bytes", runaway_sequence(middle_ask), error::truncated_input},
        {"the last ask of the widest sequence, cut a byte short", widest_last_ask_cut_short(),
         error::truncated_input},
        {"the ask map's tag", with_byte(book.asks_at - 7, 0x02), error::unexpected_byte},
        {"the ask map's version", with_byte(book.asks_at - 5, 0x05), error::unsupported},
    };
    execution_engine engine;
    engine.run_order(open_event(order_side::sell, 0x33, 7, 10.0, 1.0, {3, 0}));
    const bytes before = state_of(engine);
    for (const auto & c : cases) {
        EXPECT_EQ(read(engine, c.blob), serialization::make_error_code(c.code)) << c.name;
        EXPECT_EQ(state_of(engine), before) << c.name;
    }
}

TEST(engine_state, an_id_given_twice_in_a_large_map_keeps_its_first_order)
{
    const large_blob book;
    bytes blob = book.blob;
    // The tenth bid takes the id of the third; the other bids are untouched.
    const std::size_t third = book.bids_at + 2 * book.record, tenth = book.bids_at + 9 * book.record;
    std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(third), 16,
                blob.begin() + static_cast<std::ptrdiff_t>(tenth));
    boost::uuids::uuid twice{};
    std::memcpy(twice.data, blob.data() + third, 16);

    execution_engine engine;
    ASSERT_FALSE(read(engine, blob));
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{large, large - 1}));
    EXPECT_EQ(engine.bids().orders().size(), large - 1) << "the set holds what the index holds";
    const referenced_order & third_bid = *std::next(book.engine.bids().orders().begin(), 2);
    const auto kept = engine.bids().find(twice);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->get().sequence, third_bid.sequence);
    EXPECT_EQ(kept->get().price, third_bid.price);
    const referenced_order & tenth_bid = *std::next(book.engine.bids().orders().begin(), 9);
    EXPECT_FALSE(engine.bids().find(tenth_bid.id)) << "the tenth bid's own id is gone with it";
}

// Ids given twice on both sides, several times, the second of each pair
// anywhere after the first: each side keeps the first order of every id,
// and its set holds exactly what its index holds.
TEST(engine_state, ids_given_twice_on_both_sides_keep_their_first_orders)
{
    const large_blob book;
    bytes blob = book.blob;
    const std::size_t pairs[][2] = {{3, 4}, {100, 60'000}, {79'999, 5}, {40'000, 40'001}};
    std::vector<boost::uuids::uuid> twice;
    for (const std::size_t at : {book.bids_at, book.asks_at})
        for (const auto & [first, second] : pairs) {
            const std::size_t from = at + first * book.record, to = at + second * book.record;
            std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(from), 16,
                        blob.begin() + static_cast<std::ptrdiff_t>(to));
            boost::uuids::uuid id{};
            std::memcpy(id.data, blob.data() + from, 16);
            twice.push_back(id);
        }
    execution_engine engine;
    ASSERT_FALSE(read(engine, blob));
    const std::size_t kept = large - std::size(pairs);
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{kept, kept}));
    EXPECT_EQ(engine.bids().orders().size(), kept);
    EXPECT_EQ(engine.asks().orders().size(), kept);
    const auto expect_first_orders_kept = [&](const auto & written, const auto & restored,
                                              std::size_t first_id) {
        for (std::size_t k = 0; k < std::size(pairs); ++k) {
            // The order met first in the blob keeps the id.
            const std::size_t first_at = std::min(pairs[k][0], pairs[k][1]);
            const referenced_order & first =
                *std::next(written.orders().begin(), static_cast<std::ptrdiff_t>(first_at));
            const auto found = restored.find(twice[first_id + k]);
            ASSERT_TRUE(found) << k;
            EXPECT_EQ(found->get().sequence, first.sequence) << k;
        }
    };
    expect_first_orders_kept(book.engine.bids(), engine.bids(), 0);
    expect_first_orders_kept(book.engine.asks(), engine.asks(), std::size(pairs));
}

// A large blob whose orders are not in priority order, as another writer or
// damage may leave them: the orders are put where their priority puts them,
// so the book read back is the one written and writes the same bytes; an
// order given twice whole is held once (the count of its side one less).
TEST(engine_state, a_large_blob_out_of_priority_order_gives_the_same_book)
{
    const large_blob book;
    const auto record_at = [&](std::size_t side_at, std::size_t k) {
        return book.blob.begin() + static_cast<std::ptrdiff_t>(side_at + k * book.record);
    };
    const auto swapped = [&](std::size_t side_at, std::size_t k) {
        bytes blob = book.blob;
        std::swap_ranges(blob.begin() + (record_at(side_at, k) - book.blob.begin()),
                         blob.begin() + (record_at(side_at, k + 1) - book.blob.begin()),
                         blob.begin() + (record_at(side_at, k + 1) - book.blob.begin()));
        return blob;
    };
    // The records of [first, last) of a side rotated by one, or reversed.
    const auto moved = [&](std::size_t side_at, std::size_t first, std::size_t last, bool reversed) {
        bytes blob = book.blob;
        std::vector<bytes> records;
        for (std::size_t k = first; k < last; ++k)
            records.emplace_back(record_at(side_at, k), record_at(side_at, k + 1));
        if (reversed)
            std::reverse(records.begin(), records.end());
        else
            std::rotate(records.begin(), records.end() - 1, records.end());
        auto out = blob.begin() + (record_at(side_at, first) - book.blob.begin());
        for (const bytes & r : records)
            out = std::copy(r.begin(), r.end(), out);
        return blob;
    };
    const struct
    {
        std::string name;
        bytes blob;
    } cases[] = {
        {"two bids swapped in the middle", swapped(book.bids_at, large / 2)},
        {"the first two asks swapped", swapped(book.asks_at, 0)},
        {"the last bid first", moved(book.bids_at, 0, large, false)},
        {"the asks reversed", moved(book.asks_at, 0, large, true)},
        {"a run of bids reversed across a chunk's end", moved(book.bids_at, 65'000, 66'000, true)},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.blob, book.blob);
        execution_engine engine;
        ASSERT_FALSE(read(engine, c.blob));
        EXPECT_TRUE(engine == book.engine);
        EXPECT_EQ(state_of(engine), book.blob);
    }

    // Bid 41 000 written again whole over bid 41 001, and the last ask over
    // the one before: each side holds the copy once and loses the order it
    // overwrote; written again, each side's count is one less and the
    // overwritten record gone (the counts keep their three bytes).
    bytes twice = book.blob;
    const auto copy_record = [&](std::size_t side_at, std::size_t from, std::size_t to) {
        std::copy(record_at(side_at, from), record_at(side_at, from + 1),
                  twice.begin() + (record_at(side_at, to) - book.blob.begin()));
    };
    copy_record(book.bids_at, 41'000, 41'001);
    copy_record(book.asks_at, large - 1, large - 2);
    execution_engine engine;
    ASSERT_FALSE(read(engine, twice));
    EXPECT_EQ(engine.size(), (std::pair<std::size_t, std::size_t>{large - 1, large - 1}));
    EXPECT_EQ(engine.bids().orders().size(), large - 1);
    EXPECT_EQ(engine.asks().orders().size(), large - 1);
    bytes expected = book.blob;
    expected.erase(expected.begin() + (record_at(book.asks_at, large - 2) - book.blob.begin()),
                   expected.begin() + (record_at(book.asks_at, large - 1) - book.blob.begin()));
    expected.erase(expected.begin() + (record_at(book.bids_at, 41'001) - book.blob.begin()),
                   expected.begin() + (record_at(book.bids_at, 41'002) - book.blob.begin()));
    const auto count_bytes = [](std::uint64_t count) {
        bytes out;
        append_varint(out, count);
        return out;
    };
    ASSERT_EQ(count_bytes(large - 1).size(), 3u);
    const bytes one_less = count_bytes(large - 1);
    std::copy(one_less.begin(), one_less.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(book.bids_at - 3));
    std::copy(one_less.begin(), one_less.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(book.asks_at - book.record - 3));
    EXPECT_EQ(state_of(engine), expected);
}

// With one thread in the pool, the fills run on the restoring thread when it
// waits for them: a large book still reads back whole, and a cut blob still
// leaves the engine as it was.
TEST(engine_state, large_books_restore_with_one_pool_thread)
{
    const tbb::global_control one_thread{tbb::global_control::max_allowed_parallelism, 1};
    const large_blob book;
    execution_engine restored;
    (void)expect_round_trip(book.engine, restored);

    execution_engine engine;
    engine.run_order(open_event(order_side::buy, 0x33, 7, 10.0, 1.0, {3, 0}));
    const bytes before = state_of(engine);
    for (const std::size_t at :
         {book.asks_at + 5, book.asks_at + large / 3 * book.record + 1, book.blob.size() - 1}) {
        const bytes cut(book.blob.begin(), book.blob.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(read(engine, cut), serialization::make_error_code(serialization::error::truncated_input))
            << at;
        EXPECT_EQ(state_of(engine), before) << at;
    }
}

// A blob damaged at random, a few changes at a time (bytes overwritten,
// cut anywhere or within its last bytes, inserted, removed, an order's bytes
// repeated elsewhere, doubles made NaN, infinite or denormal), either is
// refused and leaves the engine as it was, or reads as a book that writes a
// blob which reads back to the same bytes and goes on taking orders. Small
// books (one of orders of the widest sequences, whose last ask ends two
// bytes before the blob) and one large enough to be decoded side by side (the rule:
// support/order_book_state_check.hpp).
bytes damaged(bytes blob, std::mt19937_64 & random)
{
    const auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const auto at = [&] { return static_cast<std::ptrdiff_t>(below(blob.size())); };
    const std::uint8_t marks[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(),
                               -0.0,
                               std::numeric_limits<double>::max()};
    for (std::size_t change = 0, changes = 1 + below(3); change < changes && !blob.empty(); ++change) {
        switch (below(8)) {
        case 0:
            blob[static_cast<std::size_t>(at())] = static_cast<std::uint8_t>(random());
            break;
        case 1:
            blob[static_cast<std::size_t>(at())] = marks[below(std::size(marks))];
            break;
        case 2:
            blob.resize(below(blob.size()));
            break;
        case 3: {
            bytes noise(1 + below(20));
            for (auto & b : noise)
                b = static_cast<std::uint8_t>(random());
            blob.insert(blob.begin() + at(), noise.begin(), noise.end());
            break;
        }
        case 4: {
            const auto from = at();
            blob.erase(blob.begin() + from,
                       blob.begin() + std::min<std::ptrdiff_t>(std::ssize(blob), from + 1 + below(20)));
            break;
        }
        case 6:
            // The last bytes: into the last order, for a book without
            // histories.
            blob.resize(blob.size() - std::min(blob.size(), 1 + below(48)));
            break;
        case 5: {
            if (blob.size() < 8) break;
            const std::size_t from = below(blob.size() - 7);
            const auto bits = std::bit_cast<std::uint64_t>(specials[below(std::size(specials))]);
            for (std::size_t k = 0; k < 8; ++k)
                blob[from + k] = static_cast<std::uint8_t>(bits >> (8 * k));
            break;
        }
        default: {
            const auto from = at();
            const bytes order(blob.begin() + from,
                              blob.begin() + std::min<std::ptrdiff_t>(std::ssize(blob), from + 35));
            blob.insert(blob.begin() + at(), order.begin(), order.end());
            break;
        }
        }
    }
    return blob;
}

TEST(engine_state, blobs_damaged_at_random_are_refused_whole_or_read_back)
{
    std::vector<bytes> small;
    {
        execution_engine engine;
        small.push_back(state_of(engine));
        for (std::uint8_t k = 1; k <= 12; ++k)
            engine.run_order(open_event(k % 3 ? order_side::buy : order_side::sell, k, 200 * k,
                                        k % 3 ? 99.0 - k % 4 : 101.0 + k % 2, 0.5 * k, {k, 0}));
        engine.update_best_bid({7, 0}, {99.0, 3.0});
        engine.update_best_ask({-9, 5}, {101.0, 4.0});
        small.push_back(state_of(engine));
    }
    {
        // Orders of the widest sequences (ten bytes each) and no history:
        // only the histories' two counts follow the last ask.
        execution_engine engine;
        for (std::uint8_t k = 1; k <= 6; ++k)
            engine.run_order(open_event(k % 2 ? order_side::buy : order_side::sell, k,
                                        (std::uint64_t{1} << 63) + k, k % 2 ? 99.0 - k : 101.0 + k, 1.0,
                                        {k, 0}));
        small.push_back(state_of(engine));
    }
    for (std::size_t book = 0; book < small.size(); ++book) {
        for (unsigned seed = 1; seed <= 4000; ++seed) {
            std::mt19937_64 random{seed};
            const bytes blob = damaged(small[book], random);
            EXPECT_EQ(test::order_book_state_fault(blob.data(), blob.size()), "")
                << "small book " << book << ", seed " << seed;
        }
    }
    const large_blob large_book;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937_64 random{seed};
        const bytes blob = damaged(large_book.blob, random);
        EXPECT_EQ(test::order_book_state_fault(blob.data(), blob.size()), "") << "large book, seed " << seed;
    }
}

} // namespace YVO_FILE_ID
