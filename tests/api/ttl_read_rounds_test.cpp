// A read that lists a table's shards reads the table's moves before the
// listing and once its answers are in. A read after one that found the
// moves with none unfinished starts from that reading, as a removal does:
// it reads them once, after its answers. Another client's change of the
// time to live in between still meets it (the generation it reads after is
// not the one it started from): it reads again and gives every row once.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "ttl_tables.hpp"

#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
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
};

std::vector<reader_case> reader_cases()
{
    return {
        {"bulk_reader", [](yvo_handle_t h) { return std::make_unique<bulk_reads>(h); }},
        {"random_reader", [](yvo_handle_t h) { return std::make_unique<random_reads>(h); }},
    };
}

class ttl_read_rounds : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
};

TEST_P(ttl_read_rounds, a_read_after_a_reading_of_settled_moves_reads_them_once_and_still_meets_a_change)
{
    const auto [nodes, which] = GetParam();
    const auto get_number = yvo::protocol::common::get::number;
    const auto listing_number = yvo::protocol::ts::get_shards::number;
    connected_cluster c{nodes};
    make_ttl_day_table(c.handle, "moved", 0);
    open_handle other;
    c.connect_another(other, 30'000);
    ASSERT_EQ(yvo_option_set_client_max_batch_load(other, 4), yvo_e_ok);
    const auto model = bulk_read_rows(c.handle, "moved");
    ASSERT_EQ(model.size(), 24U);
    const auto reader = reader_cases().at(which).make(other);

    struct round
    {
        std::vector<read_row> rows;
        std::size_t gets = 0;
        std::size_t listings = 0;
        std::size_t requests = 0;
    };
    const auto run = [&] {
        const std::size_t gets = c.arrived(get_number);
        const std::size_t listings = c.arrived(listing_number);
        const std::size_t requests = c.nodes.requests().size();
        round out{reader->read()};
        out.gets = c.arrived(get_number) - gets;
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
    // the generation moved on from the reading with no move unfinished.
    EXPECT_EQ(second.gets, 1U);

    ASSERT_EQ(yvo_ts_set_ttl(c.handle, "moved", month_ms), yvo_e_ok) << last_error(c.handle).second;
    const auto met = run();
    EXPECT_EQ(met.rows, model);
    // Read again once the reading after found the change.
    EXPECT_GT(met.requests, second.requests);
    const auto after = run();
    EXPECT_EQ(after.rows, model);
    EXPECT_EQ(after.gets, 1U);
    EXPECT_EQ(after.listings, second.listings);
}

std::string read_round_name(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>> & info)
{
    return std::to_string(std::get<0>(info.param)) + "_nodes_" +
           reader_cases().at(std::get<1>(info.param)).name;
}

INSTANTIATE_TEST_SUITE_P(readers, ttl_read_rounds,
                         ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                                            ::testing::Range(std::size_t{0}, reader_cases().size())),
                         read_round_name);

} // namespace YVO_FILE_ID
