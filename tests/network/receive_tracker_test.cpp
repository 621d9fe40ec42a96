#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "network/receive_tracker.hpp"

#include <boost/endian/conversion.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace YVO_FILE_ID {

using namespace yvo;
using network::receive_tracker;

// A tracker whose buffer already holds `bytes` as if one read delivered them.
receive_tracker after_read(std::uint64_t max_input, const std::vector<std::uint8_t> & bytes,
                           boost::system::error_code & error)
{
    receive_tracker tracker{max_input, std::make_shared<buffer>(network::first_read_size)};
    std::memcpy(tracker.buffer->data(), bytes.data(), bytes.size());
    error = tracker.update({}, bytes.size());
    return tracker;
}

std::vector<std::uint8_t> plain_prefix(std::uint64_t rest_length)
{
    std::vector<std::uint8_t> bytes{0x27, 0x5E, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    boost::endian::store_little_u64(bytes.data() + 4, rest_length);
    return bytes;
}

TEST(receive_tracker, learns_the_size_from_a_plain_prefix)
{
    boost::system::error_code error;
    auto tracker = after_read(1 << 20, plain_prefix(1489), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(tracker.expected_size, 1501u);
    EXPECT_EQ(tracker.target_size, 1501u);
    EXPECT_EQ(tracker.buffer->size(), 1501u);
    EXPECT_FALSE(tracker.complete());
    EXPECT_EQ(tracker.next_read_size(), 1489u);
}

TEST(receive_tracker, reads_of_a_large_reply_are_capped)
{
    boost::system::error_code error;
    auto tracker = after_read(std::uint64_t{1} << 30, plain_prefix(5 << 20), error);
    EXPECT_FALSE(error);
    EXPECT_EQ(tracker.next_read_size(), network::max_read_size);
}

TEST(receive_tracker, a_reply_exactly_at_the_maximum_is_accepted_one_more_byte_refused)
{
    boost::system::error_code error;
    after_read(112, plain_prefix(100), error);
    EXPECT_FALSE(error);
    after_read(111, plain_prefix(100), error);
    EXPECT_EQ(error, make_error_code(network::error::input_buffer_too_small));
}

TEST(receive_tracker, a_length_that_overflows_the_total_is_refused)
{
    boost::system::error_code error;
    after_read(std::uint64_t{1} << 30, plain_prefix(~std::uint64_t{0} - 4), error);
    EXPECT_EQ(error, make_error_code(network::error::input_buffer_too_small));
}

TEST(receive_tracker, learns_the_size_from_a_compression_header)
{
    boost::system::error_code error;
    auto tracker = after_read(1 << 20, {0x27, 0x5E, 49, 0, 1, 3, 0x90, 0x4E, 0x05}, error);
    EXPECT_FALSE(error);
    // Prefix 4, header 2 + 2 + 1, data 10000.
    EXPECT_EQ(tracker.expected_size, 4u + 5u + 10000u);
}

TEST(receive_tracker, waits_for_the_rest_of_a_short_first_read)
{
    boost::system::error_code error;
    auto tracker = after_read(1 << 20, {0x27, 0x5E, 48}, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(tracker.expected_size, 0u);
    std::vector<std::uint8_t> rest = plain_prefix(3);
    std::memcpy(tracker.buffer->data() + 3, rest.data() + 3, rest.size() - 3);
    EXPECT_FALSE(tracker.update({}, rest.size() - 3));
    EXPECT_EQ(tracker.expected_size, 15u);
}

// A reply announced far larger than what comes, trickled a byte per read:
// the buffer stays within two reads (2 MiB) of the bytes received instead of
// doubling at every read, and it is not moved at every read either.
TEST(receive_tracker, a_reply_trickled_a_byte_per_read_grows_with_the_bytes)
{
    const std::vector<std::uint8_t> prefix = plain_prefix(std::uint64_t{200} << 20);
    receive_tracker tracker{std::uint64_t{256} << 20, std::make_shared<buffer>(network::first_read_size)};
    std::memcpy(tracker.prepare_read(), prefix.data(), prefix.size());
    ASSERT_FALSE(tracker.update({}, prefix.size()));
    int resizes = 0;
    for (int read = 0; read < 1000; ++read) {
        const std::size_t before = tracker.buffer->size();
        std::uint8_t * target = tracker.prepare_read();
        resizes += tracker.buffer->size() != before;
        ASSERT_LE(tracker.buffer->size(), tracker.received_size + 2 * network::max_read_size);
        *target = 0x5A;
        ASSERT_FALSE(tracker.update({}, 1));
    }
    EXPECT_EQ(tracker.received_size, prefix.size() + 1000);
    EXPECT_FALSE(tracker.complete());
    EXPECT_EQ(resizes, 1);
}

// A tracker that read the prefix of a reply of `rest` more bytes, then every
// byte in reads that fill what they are offered; the number of those reads.
int read_in_full_reads(receive_tracker & tracker, std::uint64_t rest)
{
    const std::vector<std::uint8_t> prefix = plain_prefix(rest);
    std::memcpy(tracker.prepare_read(), prefix.data(), prefix.size());
    EXPECT_FALSE(tracker.update({}, prefix.size()));
    int reads = 0;
    while (!tracker.complete()) {
        const std::uint64_t count = tracker.next_read_size();
        std::uint8_t * target = tracker.prepare_read();
        EXPECT_LE(tracker.received_size + count, tracker.buffer->size());
        std::memset(target, 0x5A, static_cast<std::size_t>(count));
        if (tracker.update({}, count)) return -1;
        ++reads;
    }
    return reads;
}

// Reads that fill what they are offered still grow the buffer geometrically,
// and the reply ends exactly at its announced size.
TEST(receive_tracker, full_reads_complete_at_the_announced_size)
{
    const std::uint64_t rest = (std::uint64_t{5} << 20) + 123;
    receive_tracker tracker{std::uint64_t{1} << 30, std::make_shared<buffer>(network::first_read_size)};
    EXPECT_EQ(read_in_full_reads(tracker, rest), 6);
    EXPECT_EQ(tracker.received_size, rest + 12);
    EXPECT_EQ(tracker.buffer->size(), rest + 12);
}

// A large reply ends at its size in a block with room for one a mebibyte
// larger, which its connection reads into the same block; a small one gets
// no room.
TEST(receive_tracker, a_large_reply_keeps_room_for_a_slightly_larger_one)
{
    for (const std::uint64_t rest : {(std::uint64_t{9} << 20) + 123, (std::uint64_t{20} << 20) - 12}) {
        receive_tracker tracker{std::uint64_t{1} << 30, std::make_shared<buffer>(network::first_read_size)};
        ASSERT_GT(read_in_full_reads(tracker, rest), 0);
        EXPECT_EQ(tracker.buffer->size(), rest + 12);
        EXPECT_GE(tracker.buffer->capacity(), rest + 12 + (1 << 20)) << rest;
        EXPECT_LE(tracker.buffer->capacity(), rest + 12 + (2 << 20)) << rest;
    }
    receive_tracker small{std::uint64_t{1} << 30, std::make_shared<buffer>(network::first_read_size)};
    ASSERT_GT(read_in_full_reads(small, (std::uint64_t{5} << 20) + 123), 0);
    EXPECT_EQ(small.buffer->capacity(), small.buffer->size());
}

TEST(receive_tracker, a_bad_prefix_is_an_invalid_header)
{
    boost::system::error_code error;
    after_read(1 << 20, {0x27, 0x5F, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0}, error);
    EXPECT_EQ(error, make_error_code(protocol::error::invalid_header));
}

} // namespace YVO_FILE_ID
