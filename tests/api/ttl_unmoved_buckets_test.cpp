// A table an earlier release changed the time to live of while it held rows,
// every shard left under two names (unmoved_ttl_tables.hpp), on one node and
// on three: every reader gives it whole, and a write that compares the rows
// stored meets every one of them, as it does in a table made with the time
// to live it has and given the same rows (the model), which no row of the
// write may outnumber.

#include "connected_cluster.hpp"
#include "scratch_folder.hpp"
#include "ttl_tables.hpp"
#include "unmoved_ttl_tables.hpp"

#include "node/test_node.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::int64_t week = 7 * 86'400;
constexpr std::int64_t month = 30 * 86'400;

std::string earlier_name(std::int64_t earlier)
{
    return earlier == 0 ? "none" : std::to_string(earlier / 86'400) + "d";
}

// "unmoved", made with `earlier` (seconds, 0: none) and left with every
// shard under its name and the month's, and "model", made with the month;
// both given the same rows before and after. `other` is a handle that read
// neither table before the change, as a client that connects later.
struct unmoved_pair
{
    unmoved_pair(std::size_t nodes, std::int64_t earlier) : c{nodes}
    {
        create_ttl_table(c.handle, "unmoved", earlier);
        create_ttl_table(c.handle, "model", month);
        before = ttl_rows::make(ttl_first_second, 1'800, 24, 0);
        for (const char * table : {"unmoved", "model"})
            EXPECT_EQ(push_ttl_rows(c.handle, table, before), yvo_e_ok) << last_error(c.handle).second;
        set_ttl_without_moving(c, "unmoved", month);
        EXPECT_EQ(yvo_connect(other, c.nodes.uri().c_str()), yvo_e_ok);
        after = ttl_rows::make(ttl_first_second + 900, 1'800, 24, 1);
        for (const char * table : {"unmoved", "model"})
            EXPECT_EQ(push_ttl_rows(other, table, after), yvo_e_ok) << last_error(other).second;
        // 12 hourly shards, each under two names.
        EXPECT_EQ(bucket_names(other, "unmoved").size(), 24U);
    }

    connected_cluster c;
    open_handle other;
    ttl_rows before;
    ttl_rows after;
};

class ttl_unmoved_buckets : public ::testing::TestWithParam<std::tuple<std::size_t, std::int64_t>>
{
  protected:
    unmoved_pair pair_{std::get<0>(GetParam()), std::get<1>(GetParam())};
};

TEST_P(ttl_unmoved_buckets, reads_whole_and_the_next_change_makes_it_one)
{
    auto & other = pair_.other;
    expect_same_reads(other, "unmoved", "model", 48);
    ASSERT_EQ(yvo_ts_set_ttl(other, "unmoved", static_cast<std::uint64_t>(month) * 1000), yvo_e_ok)
        << last_error(other).second;
    expect_buckets_as_model(other, "unmoved", "model");
    expect_same_reads(other, "unmoved", "model", 48);
}

// Two handles' first deduplicating pushes at once: one moves the rows, the
// other waits for it (or is refused, nothing of it written), and the table
// keeps every row once.
TEST_P(ttl_unmoved_buckets, first_deduplicating_pushes_of_two_handles_at_once_keep_every_row_once)
{
    open_handle third;
    ASSERT_EQ(yvo_connect(third, pair_.c.nodes.uri().c_str()), yvo_e_ok);
    auto again = pair_.before;
    yvo_error_t answers[2] = {};
    std::string messages[2];
    {
        std::jthread first{[&] {
            answers[0] = push_ttl_rows(pair_.other, "unmoved", pair_.before, yvo_exp_batch_push_transactional,
                                       yvo_exp_batch_deduplication_mode_drop);
            messages[0] = last_error(pair_.other).second;
        }};
        answers[1] = push_ttl_rows(third, "unmoved", again, yvo_exp_batch_push_transactional,
                                   yvo_exp_batch_deduplication_mode_drop);
        messages[1] = last_error(third).second;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(answers[k] == yvo_e_ok || answers[k] == yvo_e_resource_locked) << messages[k];
        if (answers[k] != yvo_e_ok) {
            EXPECT_NE(messages[k].find("nothing of it was written"), std::string::npos) << messages[k];
        }
    }
    expect_buckets_as_model(third, "unmoved", "model");
    expect_same_reads(third, "unmoved", "model", 48);
}

// The transactions the nodes rolled back since the cluster started.
std::size_t rolled_back(connected_cluster & c)
{
    std::size_t count = 0;
    for (std::size_t n = 0; n < c.nodes.size(); ++n)
        for (const auto & change : c.nodes.entries(n).state_changes())
            if (change.transition == yvo::protocol::transaction_transition::rollback) ++count;
    return count;
}

// A handle's first deduplicating push, alone: it moves the rows itself and
// lists the buckets as it moves them, so that its transaction commits at
// once, none of it rolled back to be sent again; the table then holds what
// the model does after the same push.
TEST_P(ttl_unmoved_buckets, a_first_deduplicating_push_that_moves_the_rows_commits_at_its_first_sending)
{
    auto & other = pair_.other;
    const std::size_t before = rolled_back(pair_.c);
    for (const char * table : {"unmoved", "model"})
        ASSERT_EQ(push_ttl_rows(other, table, pair_.before, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(other).second;
    EXPECT_EQ(rolled_back(pair_.c) - before, 0U);
    expect_buckets_as_model(other, "unmoved", "model");
    expect_same_reads(other, "unmoved", "model", 48);
}

// The bytes of the table's move generation on its single node; none when no
// move ever started.
std::optional<std::string> move_generation(connected_cluster & c, const std::string & table)
{
    const std::string name = yvo::compute_ts_move_generation_alias(yvo::slice{table}).name;
    return c.nodes.entries(0).with_contents([&](const auto & stored) -> std::optional<std::string> {
        const auto found = stored.entries.find(name);
        if (found == stored.entries.end()) return std::nullopt;
        return found->second.bytes;
    });
}

// A handle's first deduplicating push lists the buckets, and finds them
// under two names; another handle's first one then moves them, and commits,
// before the first claims the move. The first reads the table's moves again
// rather than claim a move of nothing: the generation stays the other's
// (the writes on their way compare it), and the table keeps every row once.
TEST(ttl_unmoved_bucket_listing, a_push_whose_listing_another_move_followed_raises_no_generation)
{
    for (const std::int64_t earlier : {std::int64_t{0}, week}) {
        SCOPED_TRACE(earlier_name(earlier));
        unmoved_pair pair{1, earlier};
        open_handle third;
        pair.c.connect_another(third, 60'000);
        // 0: before the first push's listing, 1: once the nodes carried it
        // out, 2: once its next read (its claim's reading of the marker)
        // came, which waits while the other push runs whole.
        std::atomic<int> step{0};
        yvo_error_t moved_meanwhile = yvo_e_internal_local;
        std::optional<std::string> generation_then;
        pair.c.nodes.set_request_pause([&](std::size_t, std::uint16_t message, bool carried) {
            int listed = 0;
            if (carried && message == yvo::protocol::common::get_by_affix::number)
                step.compare_exchange_strong(listed, 1);
            int claiming = 1;
            if (carried || message != yvo::protocol::common::get::number ||
                !step.compare_exchange_strong(claiming, 2))
                return;
            moved_meanwhile =
                push_ttl_rows(pair.other, "unmoved", pair.before, yvo_exp_batch_push_transactional,
                              yvo_exp_batch_deduplication_mode_drop);
            generation_then = move_generation(pair.c, "unmoved");
        });
        auto again = pair.before;
        EXPECT_EQ(push_ttl_rows(third, "unmoved", again, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(third).second;
        pair.c.nodes.set_request_pause({});
        ASSERT_EQ(step.load(), 2);
        EXPECT_EQ(moved_meanwhile, yvo_e_ok) << last_error(pair.other).second;
        ASSERT_TRUE(generation_then.has_value());
        EXPECT_EQ(move_generation(pair.c, "unmoved"), generation_then);
        ASSERT_EQ(push_ttl_rows(third, "model", again, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(third).second;
        expect_buckets_as_model(third, "unmoved", "model");
        expect_same_reads(third, "unmoved", "model", 48);
    }
}

// A handle's first deduplicating push into a table no change moved, while
// a node does not answer the listing of its buckets: refused within the
// handle's time-out, saying why, nothing of it written; once the node
// answers, the same push goes.
TEST(ttl_unmoved_bucket_listing,
     a_first_deduplicating_push_whose_listing_a_node_does_not_answer_writes_nothing)
{
    connected_cluster c{3};
    make_ttl_day_table(c.handle, "unchanged", 0);
    open_handle other;
    c.connect_another(other, 1'000);
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        f.nodes.at(1).reply = {
            yvo::test_node::fault::drop, 1'000, {}, yvo::protocol::common::get_by_affix::number};
    });
    auto later = ttl_rows::make(ttl_first_second + 900, 1'800, 24, 1);
    EXPECT_EQ(push_ttl_rows(other, "unchanged", later, yvo_exp_batch_push_transactional,
                            yvo_exp_batch_deduplication_mode_drop),
              yvo_e_unstable_cluster);
    EXPECT_NE(last_error(other).second.find("its buckets could not be listed"), std::string::npos)
        << last_error(other).second;
    c.heal();
    EXPECT_EQ(selected_rows(c.handle, "unchanged").size(), 24U);
    ASSERT_EQ(yvo_option_set_timeout(other, 60'000), yvo_e_ok);
    EXPECT_EQ(push_ttl_rows(other, "unchanged", later, yvo_exp_batch_push_transactional,
                            yvo_exp_batch_deduplication_mode_drop),
              yvo_e_ok)
        << last_error(other).second;
    EXPECT_EQ(selected_rows(c.handle, "unchanged").size(), 48U);
}

// A write that compares the rows stored, made on both tables by a handle
// that read neither before: the rows each table holds after it.
struct comparing_write
{
    const char * name;
    std::function<void(unmoved_pair &, const std::string & table)> write;
    std::size_t rows;
};

void expect_pushed(yvo_handle_t handle, yvo_error_t code)
{
    EXPECT_EQ(code, yvo_e_ok) << last_error(handle).second;
}

std::vector<comparing_write> comparing_writes()
{
    const auto dropping = [](yvo_exp_batch_push_mode_t mode) {
        // The rows pushed before the change, again: every one a duplicate.
        return [mode](unmoved_pair & p, const std::string & table) {
            expect_pushed(p.other, push_ttl_rows(p.other, table, p.before, mode,
                                                 yvo_exp_batch_deduplication_mode_drop));
        };
    };
    return {
        {"transactional_push_dropping_duplicates", dropping(yvo_exp_batch_push_transactional), 48},
        {"fast_push_dropping_duplicates", dropping(yvo_exp_batch_push_fast), 48},
        {"push_upserting_by_time",
         [](unmoved_pair & p, const std::string & table) {
             auto corrected = p.before;
             for (auto & value : corrected.i)
                 value += 1'000'000;
             expect_pushed(p.other, push_ttl_rows(p.other, table, corrected, yvo_exp_batch_push_transactional,
                                                  yvo_exp_batch_deduplication_mode_upsert, {"$timestamp"}));
         },
         48},
        {"truncating_push",
         [](unmoved_pair & p, const std::string & table) {
             auto fresh = ttl_rows::make(ttl_first_second + 3 * ttl_hour, 600, 12, 2);
             expect_pushed(p.other, push_ttl_rows(p.other, table, fresh, yvo_exp_batch_push_truncate,
                                                  yvo_exp_batch_deduplication_mode_disabled, {},
                                                  {{{ttl_first_second + 3 * ttl_hour, 0},
                                                    {ttl_first_second + 5 * ttl_hour, 0}}}));
         },
         // 8 rows of the two hours go, 12 come.
         48 - 8 + 12},
        {"import_with_deduplicate",
         [](unmoved_pair & p, const std::string & table) {
             scratch_folder folder{"ttl_unmoved"};
             const auto file = (folder.path / "before.csv").string();
             create_ttl_table(p.other, "before_only_" + table, 0);
             ASSERT_EQ(push_ttl_rows(p.other, "before_only_" + table, p.before), yvo_e_ok);
             const auto copied =
                 run_query(p.other, "COPY (SELECT $timestamp, d, i, s, b, t, y FROM before_only_" + table +
                                        ") INTO '" + file + "' FORMAT CSV");
             ASSERT_EQ(copied.code, yvo_e_ok) << copied.message;
             const auto imported = run_query(p.other, "IMPORT INTO " + table + " FILES (uris = ['" + file +
                                                          "'], DEDUPLICATE = DROP)");
             EXPECT_EQ(imported.code, yvo_e_ok) << imported.message;
         },
         48},
        {"delete_where_duplicate",
         [](unmoved_pair & p, const std::string & table) {
             // Every row pushed before the change once more, plainly: each
             // has a duplicate, which the statement removes.
             expect_pushed(p.other, push_ttl_rows(p.other, table, p.before));
             const auto deleted = run_query(p.other, "DELETE FROM " + table + " WHERE DUPLICATE");
             EXPECT_EQ(deleted.code, yvo_e_ok) << deleted.message;
         },
         48},
    };
}

class ttl_unmoved_bucket_writes
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::int64_t, std::size_t>>
{
  protected:
    unmoved_pair pair_{std::get<0>(GetParam()), std::get<1>(GetParam())};
};

TEST_P(ttl_unmoved_bucket_writes, meet_every_row_the_table_holds)
{
    const auto write = comparing_writes()[std::get<2>(GetParam())];
    for (const char * table : {"unmoved", "model"})
        write.write(pair_, table);
    expect_same_reads(pair_.other, "unmoved", "model", write.rows);
    // The write joined the shard's buckets first: it holds one name each.
    expect_buckets_as_model(pair_.other, "unmoved", "model");
    // And so does the handle that pushed before the change, whose copy of
    // the table names the buckets of the earlier time to live.
    expect_same_reads(pair_.c.handle, "unmoved", "model", write.rows);
}

INSTANTIATE_TEST_SUITE_P(, ttl_unmoved_buckets,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Values(std::int64_t{0}, week)),
                         [](const auto & info) {
                             return std::to_string(std::get<0>(info.param)) + "_nodes_from_" +
                                    earlier_name(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(, ttl_unmoved_bucket_writes,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Values(std::int64_t{0}, week),
                                            ::testing::Range(std::size_t{0}, comparing_writes().size())),
                         [](const auto & info) {
                             return std::to_string(std::get<0>(info.param)) + "_nodes_from_" +
                                    earlier_name(std::get<1>(info.param)) + "_" +
                                    comparing_writes()[std::get<2>(info.param)].name;
                         });

} // namespace YVO_FILE_ID
