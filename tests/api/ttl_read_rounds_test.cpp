// A read that lists a table's shards reads the table's moves before the
// listing and once its answers are in. A read after one that found the
// moves with none unfinished starts from that reading, as a removal does:
// it reads them once, after its answers. Another client's change of the
// time to live in between still meets it (the generation it reads after is
// not the one it started from): it reads again and gives every row once.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "ttl_tables.hpp"

#include "client/tables/evaluate_select_message.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/table_listings.hpp"
#include "support/held_steps.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

constexpr std::uint64_t month_ms = std::uint64_t{30} * 86'400 * 1000;

// A reader kept across the reads, the rows of one read.
struct kept_reader
{
    virtual ~kept_reader() = default;
    virtual std::vector<read_row> read() = 0;
};

struct bulk_reads : kept_reader
{
    yvo_handle_t handle;
    explicit bulk_reads(yvo_handle_t h) : handle{h} {}
    std::vector<read_row> read() override { return bulk_read_rows(handle, "moved"); }
};

// A day of hours over a batch load of 4: the reader lists the shards.
struct random_reads : kept_reader
{
    yvo_handle_t handle;
    yvo_random_reader_t reader;
    explicit random_reads(yvo_handle_t h) : handle{h}, reader{random_reader_of(h, "moved")} {}
    ~random_reads() override { yvo_release(handle, reader); }
    std::vector<read_row> read() override { return fetched_rows(handle, reader, ttl_whole_day()); }
};

struct reader_case
{
    const char * name;
    std::function<std::unique_ptr<kept_reader>(yvo_handle_t)> make;
    // Whether every node gets a request of the rows, behind which the
    // reading of the moves rides (a bulk read asks the nodes that hold its
    // first pass's shards).
    bool every_node_asked;
};

std::vector<reader_case> reader_cases()
{
    return {
        {"bulk_reader", [](yvo_handle_t h) { return std::make_unique<bulk_reads>(h); }, false},
        {"random_reader", [](yvo_handle_t h) { return std::make_unique<random_reads>(h); }, true},
    };
}

// A day of hours read through another handle with a batch load of 4, whose
// readers then list the shards; `model`, the rows the first handle reads.
struct listed_day
{
    connected_cluster c;
    open_handle other;
    std::vector<read_row> model;

    explicit listed_day(std::size_t nodes) : c{nodes}
    {
        make_ttl_day_table(c.handle, "moved", 0);
        c.connect_another(other, 30'000);
        EXPECT_EQ(yvo_option_set_client_max_batch_load(other, 4), yvo_e_ok);
        model = bulk_read_rows(c.handle, "moved");
    }
};

class ttl_read_rounds : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
};

// The exchanges since the `from`th logged request that carried a reading of
// an entry without a request before it: one of the moves' generation asked
// alone, or ahead of the rows it must follow.
std::size_t gets_not_behind_rows(const connected_cluster & c, std::size_t from)
{
    const auto get_number = yvo::protocol::common::get::number;
    const auto requests = c.nodes.requests();
    std::size_t count = 0;
    for (std::size_t i = from; i < requests.size(); ++i) {
        const auto & carried = requests[i].carried;
        if (carried.empty() && requests[i].message == get_number) ++count;
        if (!carried.empty() && carried.front().message == get_number) ++count;
    }
    return count;
}

TEST_P(ttl_read_rounds, a_read_after_a_reading_of_settled_moves_reads_them_once_and_still_meets_a_change)
{
    const auto [nodes, which] = GetParam();
    const auto get_number = yvo::protocol::common::get::number;
    const auto listing_number = yvo::protocol::ts::get_shards::number;
    listed_day t{nodes};
    auto & c = t.c;
    const auto & model = t.model;
    ASSERT_EQ(model.size(), 24U);
    const auto reader = reader_cases().at(which).make(t.other);

    struct round
    {
        std::vector<read_row> rows;
        std::size_t gets = 0;
        std::size_t gets_alone = 0;
        std::size_t listings = 0;
        std::size_t requests = 0;
    };
    const auto run = [&] {
        const std::size_t gets = c.arrived(get_number);
        const std::size_t listings = c.arrived(listing_number);
        const std::size_t requests = c.nodes.requests().size();
        round out{reader->read()};
        out.gets = c.arrived(get_number) - gets;
        out.gets_alone = gets_not_behind_rows(c, requests);
        out.listings = c.arrived(listing_number) - listings;
        out.requests = c.nodes.requests().size() - requests;
        return out;
    };
    const auto first = run();
    EXPECT_EQ(first.rows, model);
    EXPECT_GT(first.listings, 0U);
    const auto second = run();
    EXPECT_EQ(second.rows, model);
    EXPECT_EQ(second.listings, first.listings);
    // The generation alone, once, after the answers: the marker only once
    // the generation moved on from the reading with no move unfinished. It
    // rides behind the rows its node answers, in the same exchange.
    EXPECT_EQ(second.gets, 1U);
    if (nodes == 1 || reader_cases().at(which).every_node_asked) {
        EXPECT_EQ(second.gets_alone, 0U);
    }

    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    const auto met = run();
    EXPECT_EQ(met.rows, model);
    // Read again once the reading after found the change.
    EXPECT_GT(met.requests, second.requests);
    const auto after = run();
    EXPECT_EQ(after.rows, model);
    EXPECT_EQ(after.gets, 1U);
    if (nodes == 1 || reader_cases().at(which).every_node_asked) {
        EXPECT_EQ(after.gets_alone, 0U);
    }
    EXPECT_EQ(after.listings, second.listings);
}

std::string read_round_name(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>> & info)
{
    return std::to_string(std::get<0>(info.param)) + "_nodes_" +
           reader_cases().at(std::get<1>(info.param)).name;
}

// A random read that lists the shards reads the table's moves with its rows,
// behind them on the node that holds the reading: so a change of the time
// to live that another client makes while every node holds the rows'
// requests, its move started after the listing, still meets the read, which
// reads every shard again. Read before the rows, the generation would still
// be the one the read started from, and the listing's shards taken as all.
class ttl_listed_read_beside_held_rows : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ttl_listed_read_beside_held_rows, a_change_while_the_rows_wait_meets_the_read)
{
    const auto select_number = yvo::protocol::ts::evaluate_select::number;
    listed_day t{GetParam()};
    auto & c = t.c;
    const auto & model = t.model;
    ASSERT_EQ(model.size(), 24U);
    random_reads reader{t.other};
    // The first read notes the moves calm, the second reads them once.
    ASSERT_EQ(reader.read(), model);
    const std::size_t quiet_from = c.arrived(select_number);
    ASSERT_EQ(reader.read(), model);
    const std::size_t selects_unmet = c.arrived(select_number) - quiet_from;

    // Only the reader selects: the change moves rows by bulk reads.
    yvo::test::held_steps steps;
    bool rows_came = false;
    bool changed = false;
    c.nodes.set_request_pause([&](std::size_t, std::uint16_t message, bool carried) {
        if (message != select_number || carried) return;
        auto lock = steps.lock();
        if (changed) return;
        steps.note(rows_came);
        steps.wait(lock, changed);
    });
    const std::size_t from = c.arrived(select_number);
    std::vector<read_row> met;
    std::thread reading{[&] { met = reader.read(); }};
    steps.wait(rows_came);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    steps.note_now(changed);
    reading.join();
    c.nodes.set_request_pause({});
    EXPECT_EQ(met, model);
    // Read again: every shard of the ranges.
    EXPECT_GT(c.arrived(select_number) - from, selects_unmet);
    EXPECT_EQ(reader.read(), model);
}

INSTANTIATE_TEST_SUITE_P(nodes, ttl_listed_read_beside_held_rows,
                         ::testing::Values(std::size_t{1}, std::size_t{3}));

INSTANTIATE_TEST_SUITE_P(readers, ttl_read_rounds,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Range(std::size_t{0}, reader_cases().size())),
                         read_round_name);

} // namespace YVO_FILE_ID
