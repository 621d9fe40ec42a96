#include "network/error.hpp"
#include "network/protocol_error.hpp"
#include "network/receive_tracker.hpp"

#include <boost/endian/conversion.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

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

TEST(receive_tracker, a_bad_prefix_is_an_invalid_header)
{
    boost::system::error_code error;
    after_read(1 << 20, {0x27, 0x5F, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0}, error);
    EXPECT_EQ(error, make_error_code(protocol::error::invalid_header));
}

} // namespace
