#include "language/parse/parse_query.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::query {
namespace YVO_FILE_ID {

struct failed_parse
{
    std::string message;
    std::string hint;
};

failed_parse parse_failure(std::string_view text)
{
    ast::parsed_statement statement;
    failed_parse out;
    EXPECT_TRUE(parse_query(slice{text}, statement, out.message, out.hint)) << text;
    return out;
}

const std::string units = "y, year, years, mon, month, months, w, week, weeks, d, day, days, h, hour, min, minute, s, "
                          "second, ms, millisecond, us, microsecond, ns, nanosecond";

std::string unknown_unit(std::string_view term, std::string_view unit)
{
    return "'" + std::string{term} + "' is not a duration: '" + std::string{unit} +
           "' is not a unit. A duration is a count and one of these units written together: " + units +
           " (for example 3min).";
}

// The hint comes beside the grammar's report, which stays as the grammar
// gives it (the caret where the grammar stopped).
TEST(slip_hints, common_slips_get_a_line_that_names_them)
{
    const struct
    {
        std::string_view text;
        std::string hint;
    } cases[] = {
        {"SELECT v FROM t WHERE v >", "'>' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v >= ;", "'>=' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v != AND w = 1", "'!=' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE (v < ) AND w = 1", "'<' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v > AND w = 1", "'>' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v = GROUP BY w", "'=' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t IN RANGE(2024-01-01, +3m)", unknown_unit("3m", "m")},
        {"SELECT v FROM t IN RANGE(2024-01-01T10:00:00, +2mins)", unknown_unit("2mins", "mins")},
        {"SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 5",
         "'5' has no unit: a bucket or duration is a count and a unit written together, such as 5min, 5h or 5d."},
        {"SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 5x", unknown_unit("5x", "x")},
        {"SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 1dd", unknown_unit("1dd", "dd")},
        {"IMPORT INTO t FILES(uris = 'a.csv')", "uris takes a list of quoted paths, also for one file: uris = ['path']."},
        {"IMPORT INTO t FILES(URIS= /tmp/a.csv)", "uris takes a list of quoted paths, also for one file: uris = ['path']."},
        // No slip of these kinds: the report alone.
        {"SELEC v FROM t", ""},
        {"SELECT v FROM t LIMIT -1", ""},
        {"SELEC v FROM t WHERE v = '3m' OR v > 0x1f OR v > 1e5 OR v = 2024-01-01T10:00:00 OR v IN RANGE(1d)", ""},
    };
    for (const auto & c : cases) {
        const failed_parse got = parse_failure(c.text);
        EXPECT_TRUE(got.message.starts_with("At line 1: expected ")) << c.text;
        EXPECT_EQ(got.hint, c.hint) << c.text << "\n" << got.message;
    }
}

TEST(slip_hints, every_unit_the_hint_lists_is_one_the_grammar_takes)
{
    std::string_view rest = units;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        const std::string unit{rest.substr(0, comma)};
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
        const std::string text = "SELECT v FROM t IN RANGE(2024-01-01, +3" + unit + ")";
        ast::parsed_statement statement;
        std::string message;
        std::string hint;
        EXPECT_FALSE(parse_query(slice{text}, statement, message, hint)) << text << "\n" << message;
        EXPECT_EQ(hint, "") << text;
    }
}

TEST(slip_hints, a_statement_that_may_hold_a_secret_gets_none)
{
    const failed_parse got = parse_failure("CREATE USER 'bob' WITH PASSWORD = 'x' WHERE v >");
    EXPECT_EQ(got.hint, "");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
