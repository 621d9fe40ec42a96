// The engine's state blob against bytes written by hand from the format: the
// empty engine, varint widths, negative seconds, refused tags and versions,
// every cut, counts beyond the bytes left, and restores that fail whole.

#include "query/finance/coinbase_engine.hpp"

#include "errors/serialization_error.hpp"

#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using namespace yvo::finance::coinbase;
using bytes = std::vector<std::uint8_t>;

bytes state_of(const execution_engine & engine)
{
    bytes out;
    EXPECT_FALSE(engine.serialize_state([&](yvo::slice blob) {
        out.assign(blob.begin(), blob.end());
        return boost::system::error_code{};
    }));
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
    for (int k = 0; k < 8; ++k, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
}

void append_order(bytes & out, std::uint8_t fill, std::uint8_t sequence, double price, double size)
{
    for (int k = 0; k < 16; ++k) out.push_back(fill);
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
    for (int k = 0; k < 16; ++k) expected.push_back(0xAA);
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
        engine.run_order(open_event(k % 2 ? order_side::buy : order_side::sell, k, k, 100.0 + k % 5, k, {k, 0}));
    }
    const bytes blob = state_of(engine);
    EXPECT_LE(blob.size(), engine.state_bound());

    execution_engine other;
    other.run_order(open_event(order_side::buy, 0xEE, 1, 5.0, 1.0, {1, 0}));
    ASSERT_FALSE(read(other, blob));
    EXPECT_TRUE(other == engine);
    EXPECT_EQ(state_of(other), blob) << "priority order is kept";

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
    for (std::uint8_t k = 1; k <= 3; ++k) full.run_order(open_event(order_side::buy, k, k, 50.0 + k, 1.0, {k, 0}));
    const bytes blob = state_of(full);
    for (std::size_t cut = 0; cut < blob.size(); ++cut) {
        const bytes shorter(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(read(engine, shorter), serialization::make_error_code(error::truncated_input)) << cut;
    }
    EXPECT_EQ(state_of(engine), before) << "every failed read left the engine whole";
}

} // namespace YVO_FILE_ID
