// The executor front and the client run: which engine serves which mode, the
// interval of events read, level limits, timelines from dates and offsets,
// and the statements refused before anything is read.

#include "query/finance/orderbook_executor.hpp"
#include "query/finance/orderbook_run.hpp"

#include "book_rows.hpp"
#include "client/support/log_capture.hpp"
#include "fake_market_source.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::finance;
using testing_source = yvo::finance::testing::fake_market_source;
using yvo::finance::testing::select_of;

// 2024-01-02 00:00 UTC.
constexpr std::int64_t day = 1'704'153'600;
constexpr std::int64_t hour = 3600;

time::interval interval_of(execution_engine_type engine, const time_spec & timeline)
{
    testing_source source;
    return orderbook_executor{source, engine, execution_mode::top, "P", timeline, {}}.query_interval();
}

query::grouped_time_interval range(yvo::timespec begin, yvo::timespec end)
{
    return {begin, end, time::duration{.seconds = 60}};
}

TEST(orderbook_executor, engines_by_venue_and_mode)
{
    testing_source source;
    const auto index = [&](execution_engine_type engine, std::uint32_t mode) {
        return orderbook_executor{source, engine, static_cast<execution_mode>(mode), "P", time_spec{}, {}}
            .executor()
            .index();
    };
    for (std::uint32_t mode = 0; mode <= 5; ++mode) {
        EXPECT_EQ(index(execution_engine_type::coinbase, mode), mode >= 1 && mode <= 3 ? 1u : 0u) << mode;
        EXPECT_EQ(index(execution_engine_type::currenex, mode), mode >= 1 && mode <= 4 ? 2u : 0u) << mode;
        EXPECT_EQ(index(execution_engine_type::nasdaq, mode), 0u) << mode;
        EXPECT_EQ(index(static_cast<execution_engine_type>(4), mode), 0u) << mode;
    }
    orderbook_executor invalid{
        source, execution_engine_type::coinbase, execution_mode::collapsed_diff_only, "P", time_spec{}, {}};
    EXPECT_FALSE(invalid.is_valid());
    EXPECT_FALSE(invalid.is_streaming());
    EXPECT_EQ(invalid.turbocharge(select_of({"t"})), yvo_e_not_implemented);
    const auto result = invalid.make_orderbook();
    EXPECT_EQ(result.error, yvo_e_not_implemented);
    EXPECT_TRUE(result.rows.column_names.empty());
}

TEST(orderbook_executor, the_interval_starts_at_the_day_boundary_before_the_start)
{
    using enum execution_engine_type;
    EXPECT_EQ(interval_of(coinbase, range({day + 10 * hour, 500'000'000}, {day + 11 * hour, 0})),
              (time::interval{{day, 0}, {day + 11 * hour, 0}}));
    const time::interval from_last_evening{{day - 90 * 60, 0}, {day + 11 * hour, 0}};
    EXPECT_EQ(interval_of(currenex, range({day + 10 * hour, 0}, {day + 11 * hour, 0})), from_last_evening);
    EXPECT_EQ(interval_of(currenex, range({day + 22 * hour + 1800, 0}, {day + 23 * hour, 0})).begin,
              (yvo::timespec{day + 22 * hour + 1800, 0}));
    EXPECT_EQ(interval_of(currenex, range({day + 22 * hour + 1799, 999'999'999}, {day + 23 * hour, 0})).begin,
              (yvo::timespec{day - 90 * 60, 0}));
    EXPECT_EQ(interval_of(coinbase, std::vector<yvo::timespec>{{day + 12 * hour, 0}}).end,
              (yvo::timespec{day + 12 * hour, 1}));
    EXPECT_EQ(interval_of(coinbase, range({day, 0}, {day, 0})),
              (time::interval{{day - 86'400, 0}, {day, 0}}));
    EXPECT_EQ(interval_of(currenex, range({day + 22 * hour + 1800, 0}, {day + 22 * hour + 1800, 0})).begin,
              (yvo::timespec{day - 86'400, 0}))
        << "midnight, without the offset";
    EXPECT_EQ(interval_of(coinbase, range({-1, 0}, {5, 0})).begin, (yvo::timespec{-86'400, 0}));
}

TEST(orderbook_run, level_limits_in_order_of_precedence)
{
    const auto limit = [](std::uint64_t max, double abs, double rel) {
        return query::make_level_limit({max, abs, rel});
    };
    EXPECT_EQ(limit(3, 0.5, 1.1).kind, level_limit_kind::max_level);
    EXPECT_EQ(limit(3, 0.5, 1.1).max_level, 3u);
    EXPECT_TRUE(std::isnan(limit(3, 0.5, 1.1).abs_delta));
    EXPECT_EQ(limit(0, 0.0, 1.1).kind, level_limit_kind::abs_delta) << "0 counts as given";
    EXPECT_EQ(limit(0, -1, 1.1).kind, level_limit_kind::rel_delta);
    EXPECT_EQ(limit(0, -1, -1).kind, level_limit_kind::all_levels);
}

TEST(orderbook_run, dates_and_offsets_give_each_instant_once)
{
    const std::vector<std::chrono::nanoseconds> offsets{std::chrono::nanoseconds{5},
                                                        std::chrono::nanoseconds{10}};
    const auto timeline = query::orderbook_timeline_sanitizer{offsets}({{20, 0}, {10, 0}, {10, 0}, {10, 5}});
    EXPECT_EQ(std::get<std::vector<yvo::timespec>>(timeline),
              (std::vector<yvo::timespec>{{10, 0}, {10, 5}, {10, 10}, {10, 15}, {20, 0}, {20, 5}, {20, 10}}));
    const auto plain = query::orderbook_timeline_sanitizer{{}}({{2, 0}, {1, 0}, {2, 0}});
    EXPECT_EQ(std::get<std::vector<yvo::timespec>>(plain), (std::vector<yvo::timespec>{{1, 0}, {2, 0}}));
}

struct orderbook_statement : ::testing::Test
{
    testing_source source;
    client::test_support::log_capture logs{log::level::error};
    query::ast::parsed_orderbook statement;
    query::row_results rows;

    void SetUp() override
    {
        statement.source = select_of({"coinbase/btc_usd/buy_orders"});
        statement.time_definition = std::vector<yvo::timespec>{{10, 0}};
        statement.product = "BTC-USD";
        rows.column_names = {"kept"};
    }

    yvo_error_t run() { return query::run_orderbook_query(source, statement, rows); }
};

TEST_F(orderbook_statement, refusals_leave_the_rows_as_they_were)
{
    statement.mode = execution_mode::collapsed_diff_only;
    EXPECT_EQ(run(), yvo_e_not_implemented);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains("could not build the orderbook engine with the provided parameters"));

    statement.mode = execution_mode::top;
    statement.time_definition = query::ast::parsed_select{};
    EXPECT_EQ(run(), yvo_e_not_implemented);
    EXPECT_THAT(
        logs.messages(),
        ::testing::Contains("the provided time definition is not supported for orderbook construction"));

    statement.time_definition = std::vector<yvo::timespec>{{10, 0}};
    for (const char * product : {"../other", "", "a b", "BTC/USD"}) {
        statement.product = product;
        EXPECT_EQ(run(), yvo_e_invalid_argument) << product;
    }
    EXPECT_TRUE(source.listed_prefixes.empty()) << "refused before any request";

    statement.product = "BTC-USD";
    statement.source.max_rows = 5;
    EXPECT_EQ(run(), yvo_e_invalid_query);
    EXPECT_THAT(logs.messages(),
                ::testing::Contains("the provided subquery cannot be used to build an orderbook"));
    EXPECT_EQ(rows.column_names, (query::scalable_list<std::string>{"kept"}));
}

TEST_F(orderbook_statement, offsets_are_tidied_in_place)
{
    statement.offsets = {std::chrono::nanoseconds{5}, std::chrono::nanoseconds{0},
                         std::chrono::nanoseconds{5}, std::chrono::nanoseconds{-2}};
    source.tables["coinbase/btc_usd/buy_orders"]["sequence"] = {};
    run();
    EXPECT_EQ(statement.offsets, (std::vector<std::chrono::nanoseconds>{std::chrono::nanoseconds{-2},
                                                                        std::chrono::nanoseconds{5}}));
}

} // namespace YVO_FILE_ID
