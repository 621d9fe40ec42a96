// The answers to row-changing requests: changed entries decoded, registered
// as transaction participants and counted; failures and undecodable answers
// fail the run.

#include "client/support/log_capture.hpp"
#include "client/tables/erase_range_policy.hpp"
#include "errors/map_error.hpp"
#include "errors/serialization_error.hpp"
#include "network/client.hpp"
#include "records/entries/id.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using serialization::error;

using bytes = std::vector<std::uint8_t>;

serialization::read_view view_of(const bytes & wire)
{
    return {wire.data(), wire.size()};
}

chord::chord_carrier_reply reply_of(const bytes & wire)
{
    chord::chord_carrier_reply reply;
    reply.result.content = boost::asio::const_buffer{wire.data(), wire.size()};
    return reply;
}

// A handle that never connects: the transaction's closing rollback finds no
// ring and sends nothing.
struct unconnected
{
    node_client_base handle{1000, 0, std::uint64_t{1} << 20, std::uint64_t{1} << 20, 0, 360'000};
    transaction<node_client_base> txn{handle, transaction_token{}};
};

TEST(changed_entries, decoding)
{
    changed_entries entries;
    // "a" 3 times, "bc" not at all.
    ASSERT_FALSE(decode_changed_entries(view_of({0x02, 0x01, 'a', 0x03, 0x02, 'b', 'c', 0x00}), entries));
    EXPECT_EQ(entries, (changed_entries{{"a", 3}, {"bc", 0}}));

    // The first of two equal names wins.
    ASSERT_FALSE(decode_changed_entries(view_of({0x02, 0x01, 'a', 0x03, 0x01, 'a', 0x04}), entries));
    EXPECT_EQ(entries, (changed_entries{{"a", 3}}));

    // A count of 300 needs two bytes.
    ASSERT_FALSE(decode_changed_entries(view_of({0x01, 0x00, 0xAC, 0x02}), entries));
    EXPECT_EQ(entries, (changed_entries{{"", 300}}));

    const auto truncated = serialization::make_error_code(error::truncated_input);
    // Nothing; a count of 100 with five bytes after it; a name running past
    // the end; a count cut inside its LEB128.
    EXPECT_EQ(decode_changed_entries(view_of({}), entries), truncated);
    EXPECT_EQ(decode_changed_entries(view_of({0x64, 0x01, 'a', 0x01, 0x01, 'b'}), entries), truncated);
    EXPECT_EQ(decode_changed_entries(view_of({0x01, 0x05, 'a', 'b'}), entries), truncated);
    EXPECT_EQ(decode_changed_entries(view_of({0x01, 0x01, 'a', 0x80}), entries), truncated);
}

TEST(erase_range_policy, participants_once_and_counts_summed)
{
    unconnected setup;
    ts_erase_range_batch_policy policy{&setup.handle.perf(), setup.txn};
    // Two nodes name "e"; "z" changed nothing; the empty name counts too.
    const bytes first{0x02, 0x01, 'e', 0x03, 0x01, 'z', 0x00};
    const bytes second{0x02, 0x01, 'e', 0x05, 0x00, 0x02};
    EXPECT_FALSE(policy.on_success({}, {reply_of(first)}, {}));
    EXPECT_FALSE(policy.on_success({}, {reply_of(second)}, {}));
    EXPECT_EQ(policy.total(), 10u);

    const auto participants = setup.txn.participants();
    EXPECT_EQ(participants.size(), 2u);
    EXPECT_EQ(participants.at(compute_alias_id("e")), "e");
    // The empty name's id is the digest of the single zero byte.
    EXPECT_EQ(participants.at(compute_alias_id("")), "");
    EXPECT_FALSE(participants.contains(compute_alias_id("z")));
}

TEST(erase_range_policy, a_failed_status_stops_at_once)
{
    unconnected setup;
    ts_erase_range_batch_policy policy{nullptr, setup.txn};
    const bytes counted{0x01, 0x01, 'a', 0x02};
    const bytes later{0x01, 0x01, 'b', 0x02};
    auto refused = reply_of(later);
    refused.result.error = make_error_code(boost::system::errc::permission_denied);
    EXPECT_EQ(policy.on_success({}, {reply_of(counted), refused, reply_of(later)}, {}), refused.result.error);
    // What came before stays registered and counted.
    EXPECT_EQ(policy.total(), 2u);
    EXPECT_EQ(setup.txn.participants().size(), 1u);
}

TEST(erase_range_policy, an_undecodable_reply_fails_the_run)
{
    client::test_support::log_capture capture;
    unconnected setup;
    ts_erase_range_batch_policy policy{nullptr, setup.txn};
    const bytes cut{0x64, 0x01, 'a', 0x01, 0x01, 'b'};
    const bytes good{0x01, 0x01, 'a', 0x02};
    const auto outcome = policy.on_success({}, {reply_of(cut), reply_of(good)}, {});
    EXPECT_EQ(outcome, serialization::make_error_code(error::truncated_input));
    EXPECT_EQ(map_error(outcome, yvo_e_origin_system_remote), yvo_e_invalid_reply);
    EXPECT_EQ(policy.total(), 0u);
    EXPECT_TRUE(setup.txn.participants().empty());
    EXPECT_THAT(capture.messages(),
                ::testing::Contains(::testing::StartsWith("could not deserialize entry: ")));
}

} // namespace YVO_FILE_ID
