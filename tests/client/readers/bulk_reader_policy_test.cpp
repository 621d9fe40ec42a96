// The bulk reader's fold of node groups' replies: groups that arrive in
// any order, replies within a group out of their shards' order, and buckets
// of equal base time on several sides all come out ordered by base time,
// ties in the order the replies were folded, each reply's own order kept.

#include "client/readers/bulk_reader.hpp"
#include "client/requests/batch_token.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using client::detail::ts_bulk_reader_policy;

// A bucket of one row, at base time `base` (ms); its one time offset is a
// tag that tells the buckets apart.
struct tagged
{
    std::int64_t base = 0;
    std::int64_t tag = 0;
    bool operator==(const tagged &) const = default;
};

using reply_buckets = std::vector<tagged>;
// One node group: its replies in the order the node answered them.
using group_replies = std::vector<reply_buckets>;

// The encoded replies stay alive as long as the policy's buckets view them;
// a group is kept where it was made (in a deque), as its replies point into
// its payloads.
struct encoded_group
{
    std::deque<std::string> payloads;
    std::vector<chord::chord_carrier_reply> replies;
};

encoded_group encode(const group_replies & group)
{
    encoded_group out;
    for (const auto & reply : group) {
        std::vector<protocol::ts::bulk_reply::bucket_result> buckets;
        for (const auto & bucket : reply) {
            auto & made = buckets.emplace_back();
            made.base_time = bucket.base;
            made.time_offsets = {bucket.tag};
        }
        const auto & payload = out.payloads.emplace_back(protocol::ts::encode_bulk_reader_reply(buckets));
        auto & made = out.replies.emplace_back();
        made.result.content = boost::asio::const_buffer{payload.data(), payload.size()};
    }
    return out;
}

std::vector<tagged> tags_of(const protocol::ts::bulk_reader_result & result)
{
    std::vector<tagged> out;
    for (const auto & bucket : result.buckets) {
        EXPECT_EQ(bucket.time_offsets.size(), 1u);
        out.push_back({bucket.base_time, bucket.time_offsets.size() == 1 ? bucket.time_offsets[0] : -1});
    }
    return out;
}

struct fold_case
{
    const char * name;
    // Node groups in the order their replies are folded.
    std::vector<group_replies> groups;
    std::vector<tagged> expected;
};

TEST(bulk_reader_policy, groups_and_replies_in_any_order_fold_by_base_time_ties_in_fold_order)
{
    const std::vector<fold_case> cases = {
        {"one group, one reply", {{{{5, 1}, {7, 2}}}}, {{5, 1}, {7, 2}}},
        {"groups arrive after the shards they follow",
         {{{{30, 1}, {40, 2}}}, {{{10, 3}, {20, 4}}}, {{{50, 5}}}},
         {{10, 3}, {20, 4}, {30, 1}, {40, 2}, {50, 5}}},
        {"groups overlap in base times: the group folded first comes first",
         {{{{3, 1}, {5, 2}}}, {{{1, 3}, {3, 4}, {4, 5}}}, {{{2, 6}, {3, 7}}}},
         {{1, 3}, {2, 6}, {3, 1}, {3, 4}, {3, 7}, {4, 5}, {5, 2}}},
        {"replies of one group out of order, empty ones among them",
         {{{{5, 1}, {6, 2}}, {}, {{1, 3}, {5, 4}}, {{5, 5}}, {}}},
         {{1, 3}, {5, 1}, {5, 4}, {5, 5}, {6, 2}}},
        {"a reply's own buckets out of order keep their order on equal base times",
         {{{{4, 1}, {2, 2}, {4, 3}, {2, 4}}}, {{{2, 5}, {4, 6}}}},
         {{2, 2}, {2, 4}, {2, 5}, {4, 1}, {4, 3}, {4, 6}}},
        {"many groups of one base time each, folded backwards",
         {{{{7, 1}}}, {{{6, 2}}}, {{{5, 3}}}, {{{4, 4}}}, {{{3, 5}}}, {{{7, 6}}}, {{{1, 7}}}},
         {{1, 7}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}, {7, 6}}},
        {"groups that answer nothing", {{{}}, {{{2, 1}}}, {{}, {}}}, {{2, 1}}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        ts_bulk_reader_policy policy;
        std::deque<encoded_group> encoded;
        std::uint64_t rows = 0;
        for (const auto & group : c.groups) {
            encoded.push_back(encode(group));
            for (const auto & reply : group)
                rows += reply.size();
        }
        for (const auto & group : encoded)
            EXPECT_FALSE(policy.on_success(client::aliased_batch{}, group.replies, nullptr));
        EXPECT_EQ(policy.row_count, rows);
        EXPECT_EQ(tags_of(policy.take()), c.expected);
        // Taking empties the policy.
        EXPECT_TRUE(policy.take().buckets.empty());
    }
}

// Many groups of many replies whose base times repeat everywhere: the fold
// gives what one stable sort of everything, in fold order, gives.
TEST(bulk_reader_policy, a_large_fold_is_one_stable_order_by_base_time)
{
    std::mt19937 random{109};
    std::vector<group_replies> groups(60);
    std::vector<tagged> everything;
    std::int64_t tag = 0;
    for (auto & group : groups) {
        group.resize(1 + random() % 6);
        for (auto & reply : group) {
            reply.resize(random() % 25);
            for (auto & bucket : reply) {
                bucket = {static_cast<std::int64_t>(random() % 40), tag++};
                everything.push_back(bucket);
            }
        }
    }
    std::ranges::stable_sort(everything, {}, &tagged::base);
    ts_bulk_reader_policy policy;
    std::deque<encoded_group> encoded;
    for (const auto & group : groups) {
        encoded.push_back(encode(group));
        ASSERT_FALSE(policy.on_success(client::aliased_batch{}, encoded.back().replies, nullptr));
    }
    EXPECT_EQ(policy.row_count, everything.size());
    EXPECT_EQ(tags_of(policy.take()), everything);
}

// A group with a failed or undecodable reply adds nothing, not even the
// buckets of its replies that decoded; the groups folded before it stay.
TEST(bulk_reader_policy, a_failing_group_adds_nothing)
{
    ts_bulk_reader_policy policy;
    auto kept = encode({{{1, 1}, {2, 2}}});
    ASSERT_FALSE(policy.on_success(client::aliased_batch{}, kept.replies, nullptr));

    auto failed = encode({{{0, 3}}, {{4, 4}}});
    failed.replies[1].result.error = boost::system::errc::make_error_code(boost::system::errc::io_error);
    EXPECT_TRUE(policy.on_success(client::aliased_batch{}, failed.replies, nullptr));

    auto undecodable = encode({{{0, 5}}});
    const std::string garbage = "\xff\xff\xff";
    undecodable.replies.emplace_back().result.content =
        boost::asio::const_buffer{garbage.data(), garbage.size()};
    EXPECT_TRUE(policy.on_success(client::aliased_batch{}, undecodable.replies, nullptr));

    EXPECT_EQ(policy.row_count, 2u);
    EXPECT_EQ(tags_of(policy.take()), (std::vector<tagged>{{1, 1}, {2, 2}}));
}

// A pass sent again starts from nothing.
TEST(bulk_reader_policy, clearing_drops_every_group_and_row)
{
    ts_bulk_reader_policy policy;
    auto group = encode({{{1, 1}}, {{3, 2}}});
    ASSERT_FALSE(policy.on_success(client::aliased_batch{}, group.replies, nullptr));
    policy.clear();
    EXPECT_EQ(policy.row_count, 0u);
    EXPECT_TRUE(policy.take().buckets.empty());
}

} // namespace YVO_FILE_ID
