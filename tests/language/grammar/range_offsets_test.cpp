// Range bounds written as an offset from a point: every unit of the offset
// applies, and a bound past the calendar's reach is refused at the offset's
// sign in every clause that reads a range, instead of wrapping around and
// turning the range inside out.

#include "language/grammar/time_ranges.hpp"
#include "statement_test_support.hpp"

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::expected;
using testing::parse_as;

constexpr std::int64_t hour = 3'600;
constexpr std::int64_t jan_2020 = 1'577'836'800;

// A statement whose range must be refused, and the offset the report's
// caret must stand under.
struct refused_offset
{
    std::string text;
    std::string_view offset;
};

std::string orderbook(std::string_view time_definition)
{
    return "ORDERBOOK((SELECT * FROM t), " + std::string{time_definition} +
           ", ENGINE=COINBASE, PRODUCT='BTC-USD', MODE=FULL)";
}

TEST(range_offsets, past_the_calendar_are_refused_at_their_sign_in_every_clause)
{
    const refused_offset cases[] = {
        {"SELECT a FROM t IN RANGE(2020-01-01, +40000y)", "+40000y"},
        {"SELECT a FROM t IN RANGE(2020-01-01, +2147483647y)", "+2147483647y"},
        {"SELECT a FROM t IN RANGE(2020-01-01, +2562047788015215h)", "+2562047788015215h"},
        {"SELECT a FROM t IN RANGE(1900-01-01, -2562047788015215h)", "-2562047788015215h"},
        {"SELECT a FROM t IN RANGE(2020-01-01, - 40000y)", "- 40000y"},
        {"SELECT a FROM t IN RANGE(2020-01-01, +1d 40000y)", "+1d 40000y"},
        {"SELECT a FROM t IN RANGE(2020-01-01, +9999999999999s)", "+9999999999999s"},
        {"SELECT a FROM t IN [RANGE(2020, +1d), RANGE(2020-01-01, +40000y)]", "+40000y"},
        {"SELECT a FROM t ASOF JOIN RANGE(2020-01-01, +40000y, 1h)", "+40000y"},
        {"SELECT (SELECT a FROM u IN RANGE(2020-01-01, +40000y)) FROM t", "+40000y"},
        {"SELECT (SELECT a FROM u IN RANGE(2020-01-01, -40000y)) FROM t", "-40000y"},
        {"DELETE FROM t IN RANGE(2020-01-01, +40000y)", "+40000y"},
        {"UPDATE t SET a = 1 IN RANGE(2020-01-01, +40000y)", "+40000y"},
        {"TRIM TABLE t IN RANGE(2020-01-01, +40000y)", "+40000y"},
        {"REPAIR TABLE t IN RANGE(2020-01-01, +40000y)", "+40000y"},
        {"ANALYZE * FROM t IN RANGE(2020-01-01, +40000y)", "+40000y"},
        {orderbook("(2020-01-01, +40000y, 1h)"), "+40000y"},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(testing::failure_of(c.text), expected(grammar::offset_within_calendar)) << c.text;
        EXPECT_EQ(testing::caret_column(c.text), c.text.find(c.offset)) << c.text;
    }
    // From a column the subquery's range is resolved later, by its consumer.
    parse_as<ast::parsed_select>("SELECT (SELECT a FROM u IN RANGE(ts, +40000y)) FROM t");
}

TEST(range_offsets, every_unit_of_an_offset_applies)
{
    struct offset_case
    {
        std::string_view text;
        time::interval range;
    };
    const offset_case cases[] = {
        {"SELECT a FROM t IN RANGE(2020-01-01, +1d 1h)", {{jan_2020, 0}, {jan_2020 + 25 * hour, 0}}},
        {"SELECT a FROM t IN RANGE(2020-01-01, +1mon 1d)", {{jan_2020, 0}, {jan_2020 + 32 * 24 * hour, 0}}},
        // 2021-03-04T04:00: a year, two months (Jan and Feb 2021), 3 days, 4 hours.
        {"SELECT a FROM t IN RANGE(2020-01-01, +1y 2mon 3d 4h)", {{jan_2020, 0}, {1'614'830'400, 0}}},
        {"SELECT a FROM t IN RANGE(2020-01-02T01:00:00, -1d 1h)", {{jan_2020, 0}, {jan_2020 + 25 * hour, 0}}},
        {"SELECT a FROM t IN RANGE(2020-01-01, +1d -25h)", {{jan_2020 - hour, 0}, {jan_2020, 0}}},
    };
    for (const auto & c : cases) {
        const auto select = parse_as<ast::parsed_select>(c.text);
        ASSERT_EQ(select.time_ranges.ranges.size(), 1u) << c.text;
        EXPECT_EQ(select.time_ranges.ranges.front(), c.range) << c.text;
    }
    const auto deleted = parse_as<ast::parsed_delete>("DELETE FROM t IN RANGE(2020-01-01, +1d 1h)");
    ASSERT_EQ(deleted.ranges.ranges.size(), 1u);
    EXPECT_EQ(deleted.ranges.ranges.front().end, (timespec{jan_2020 + 25 * hour, 0}));
    const auto book = parse_as<ast::parsed_orderbook>(orderbook("(2020-01-01, +1d 1h, 1h)"));
    EXPECT_EQ(std::get<0>(book.time_definition).end, (timespec{jan_2020 + 25 * hour, 0}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
