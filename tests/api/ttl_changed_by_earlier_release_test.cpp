// A table whose time to live an earlier release changes after this release
// met its buckets: after a handle of this release listed them (a table no
// change of this release moved) or after this release moved them. That
// release sets the time to live in the definition alone and raises no
// generation of moves, so the rows pushed before lie under the names the
// earlier time to live gives and those pushed after under the new one's.
// The change may also be undone before the write, its time to live as it
// was then though rows came under the other's names meanwhile. A write that
// compares the rows stored, by the handle that met the table before (its
// copy names the earlier buckets) or by one connected after, meets every
// one of them, as in a table made with the time to live the table ends
// with and given the same rows (the model).

#include "connected_cluster.hpp"
#include "ttl_tables.hpp"
#include "unmoved_ttl_tables.hpp"

#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::int64_t week = 7 * 86'400;
constexpr std::int64_t month = 30 * 86'400;

enum class history
{
    // Made with a week's time to live; the handle's comparing write listed
    // its buckets.
    listed,
    // Made without one; this release's change set a week and moved them.
    moved,
};

enum class writer
{
    met_before,
    connected_after,
};

struct comparing_write
{
    const char * name;
    yvo_exp_batch_push_mode_t mode;
    yvo_exp_batch_deduplication_mode_t dedup;
    std::vector<const char *> compared;
    bool truncates = false;
};

std::vector<comparing_write> comparing_writes()
{
    return {
        {"transactional_push_dropping_duplicates",
         yvo_exp_batch_push_transactional,
         yvo_exp_batch_deduplication_mode_drop,
         {}},
        {"fast_push_dropping_duplicates", yvo_exp_batch_push_fast, yvo_exp_batch_deduplication_mode_drop, {}},
        {"push_upserting_by_time",
         yvo_exp_batch_push_transactional,
         yvo_exp_batch_deduplication_mode_upsert,
         {"$timestamp"}},
        {"truncating_push", yvo_exp_batch_push_truncate, yvo_exp_batch_deduplication_mode_disabled, {}, true},
    };
}

class ttl_changed_by_earlier_release
    : public ::testing::TestWithParam<std::tuple<std::size_t, history, bool, writer, std::size_t>>
{
  protected:
    void SetUp() override
    {
        const auto [nodes, past, undone, _, __] = GetParam();
        create_ttl_table(c_.handle, "changed", past == history::listed ? week : 0);
        create_ttl_table(c_.handle, "model", undone ? week : month);
        for (const char * table : {"changed", "model"})
            ASSERT_EQ(push_ttl_rows(c_.handle, table, before_), yvo_e_ok) << last_error(c_.handle).second;
        if (past == history::moved) {
            ASSERT_EQ(yvo_ts_set_ttl(c_.handle, "changed", static_cast<std::uint64_t>(week) * 1000), yvo_e_ok)
                << last_error(c_.handle).second;
        }
        // The handle's first comparing write: every row a duplicate.
        ASSERT_EQ(push_ttl_rows(c_.handle, "changed", before_, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(c_.handle).second;
        ASSERT_EQ(selected_rows(c_.handle, "changed").size(), 24U);

        set_ttl_without_moving(c_, "changed", month);
        c_.connect_another(later_, 60'000);
        for (const char * table : {"changed", "model"})
            ASSERT_EQ(push_ttl_rows(later_, table, after_), yvo_e_ok) << last_error(later_).second;
        // 12 hourly shards, each under two names.
        ASSERT_EQ(bucket_names(later_, "changed").size(), 24U);
        if (undone) set_ttl_without_moving(c_, "changed", week);
    }

    yvo_handle_t writing() { return std::get<3>(GetParam()) == writer::met_before ? c_.handle : later_; }

    connected_cluster c_{std::get<0>(GetParam())};
    open_handle later_;
    ttl_rows before_ = ttl_rows::make(ttl_first_second, 1'800, 24, 0);
    ttl_rows after_ = ttl_rows::make(ttl_first_second + 900, 1'800, 24, 1);
};

TEST_P(ttl_changed_by_earlier_release, a_comparing_write_meets_the_rows_under_both_names)
{
    const auto write = comparing_writes()[std::get<4>(GetParam())];
    const auto handle = writing();
    for (const char * table : {"changed", "model"}) {
        if (write.truncates) {
            // Two hours of both pushes' rows go, six rows come.
            auto fresh = ttl_rows::make(ttl_first_second + 3 * ttl_hour + 60, 600, 6, 2);
            EXPECT_EQ(
                push_ttl_rows(handle, table, fresh, write.mode, write.dedup, {},
                              {{{ttl_first_second + 3 * ttl_hour, 0}, {ttl_first_second + 5 * ttl_hour, 0}}}),
                yvo_e_ok)
                << table << ": " << last_error(handle).second;
            continue;
        }
        // Both pushes' rows again: every one stands once, under whichever
        // name it lies.
        for (auto * rows : {&before_, &after_}) {
            auto again = *rows;
            if (write.dedup == yvo_exp_batch_deduplication_mode_upsert)
                for (auto & value : again.i)
                    value += 1'000'000;
            EXPECT_EQ(push_ttl_rows(handle, table, again, write.mode, write.dedup, write.compared), yvo_e_ok)
                << table << ": " << last_error(handle).second;
        }
    }
    expect_same_reads(handle, "changed", "model", write.truncates ? 48 - 8 + 6 : 48);
    expect_buckets_as_model(handle, "changed", "model");
    // The other handle reads it so too.
    const auto other = handle == c_.handle ? later_.get() : c_.handle.get();
    expect_same_reads(other, "changed", "model", write.truncates ? 48 - 8 + 6 : 48);
}

INSTANTIATE_TEST_SUITE_P(, ttl_changed_by_earlier_release,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Values(history::listed, history::moved),
                                            ::testing::Bool(),
                                            ::testing::Values(writer::met_before, writer::connected_after),
                                            ::testing::Range(std::size_t{0}, comparing_writes().size())),
                         [](const auto & info) {
                             return std::to_string(std::get<0>(info.param)) + "_nodes_" +
                                    (std::get<1>(info.param) == history::listed ? "listed" : "moved") +
                                    (std::get<2>(info.param) ? "_changed_and_back" : "_changed") + "_by_" +
                                    (std::get<3>(info.param) == writer::met_before ? "the_handle_that_met_it"
                                                                                   : "a_later_handle") +
                                    "_" + comparing_writes()[std::get<4>(info.param)].name;
                         });

// The carried requests of `message` the nodes logged from `from` on, and
// how many of them came after a request of `after`.
struct carried_since
{
    std::size_t count = 0;
    std::size_t after = 0;
};

carried_since carried_of(const std::vector<yvo::test_node::logged_request> & log, std::size_t from,
                         std::uint16_t message, std::uint16_t after)
{
    carried_since found;
    bool seen_after = false;
    for (std::size_t i = from; i < log.size(); ++i)
        for (const auto & item : log[i].carried) {
            if (item.message == after) seen_after = true;
            if (item.message != message) continue;
            ++found.count;
            if (seen_after) ++found.after;
        }
    return found;
}

// A deduplicating push of a handle that listed the table's buckets reads,
// after its rows were compared, the stamp of the definition's last write
// beside the table's moves, and not the definition, which the listing read:
// the definition is read once, as the push meets the table. An earlier
// release that writes the definition while the rows are on their way (a
// time to live set there alone, raising no generation) leaves a stamp that
// is not the listing's: the push then reads the definition, and meets the
// change as it did when it read the definition every time: a transactional
// push goes again and meets every row; one that stores its rows as they
// come, on one node (every shard carried out before the change), says that
// they may stand beside rows the change left.
TEST(ttl_changed_by_earlier_release_push, reads_the_definition_after_its_rows_only_once_it_was_written)
{
    using yvo::protocol::common::get_metadata;
    using yvo::protocol::ts::batch_push;
    using yvo::protocol::ts::get_columns;
    const std::vector<std::pair<std::size_t, yvo_exp_batch_push_mode_t>> cases{
        {1, yvo_exp_batch_push_transactional},
        {3, yvo_exp_batch_push_transactional},
        {1, yvo_exp_batch_push_fast},
    };
    for (const auto & [nodes, mode] : cases) {
        const bool transactional = mode == yvo_exp_batch_push_transactional;
        const std::string label =
            fmt::format("{} nodes, {}", nodes, transactional ? "transactional" : "fast");
        connected_cluster c{nodes};
        ttl_rows before = ttl_rows::make(ttl_first_second, 1'800, 24, 0);
        create_ttl_table(c.handle, "changed", week);
        ASSERT_EQ(push_ttl_rows(c.handle, "changed", before), yvo_e_ok) << last_error(c.handle).second;
        const auto dropping = [&] {
            return push_ttl_rows(c.handle, "changed", before, mode, yvo_exp_batch_deduplication_mode_drop);
        };
        // The handle's first comparing write lists the buckets.
        ASSERT_EQ(dropping(), yvo_e_ok) << label << ": " << last_error(c.handle).second;

        const std::size_t from = c.nodes.requests().size();
        ASSERT_EQ(dropping(), yvo_e_ok) << label << ": " << last_error(c.handle).second;
        const auto log = c.nodes.requests();
        const auto definitions = carried_of(log, from, get_columns::number, batch_push::number);
        if (transactional) {
            EXPECT_EQ(definitions.count, 1U) << label;
        }
        EXPECT_EQ(definitions.after, 0U) << label;
        EXPECT_GE(carried_of(log, from, get_metadata::number, batch_push::number).after, 1U) << label;

        // The definition is written once the push's first rows were
        // carried out, before it reads the table's moves again.
        bool written = false;
        c.nodes.set_request_pause([&](std::size_t, std::uint16_t message, bool carried) {
            if (message != batch_push::number || !carried || written) return;
            written = true;
            set_ttl_without_moving(c, "changed", month);
        });
        const yvo_error_t met = dropping();
        c.nodes.set_request_pause({});
        EXPECT_TRUE(written) << label;
        if (transactional) {
            EXPECT_EQ(met, yvo_e_ok) << label << ": " << last_error(c.handle).second;
        } else {
            EXPECT_EQ(met, yvo_e_partial_failure) << label;
            EXPECT_NE(last_error(c.handle).second.find("DELETE ... WHERE DUPLICATE"), std::string::npos)
                << label << ": " << last_error(c.handle).second;
        }
        if (transactional) {
            EXPECT_EQ(selected_rows(c.handle, "changed").size(), 24U) << label;
        }
    }
}

} // namespace YVO_FILE_ID
