#include "language/parse/habit_hints.hpp"
#include "language/parse/parse_query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

struct parsed
{
    bool failed = false;
    std::string message;
    std::string hint;
};

// The text is parsed from a copy of its own size: a read past its end is
// one past the allocation, which the address sanitizer reports.
parsed parse_exact(std::string_view text)
{
    const std::unique_ptr<char[]> exact{new char[text.size()]};
    std::copy(text.begin(), text.end(), exact.get());
    ast::parsed_statement statement;
    parsed out;
    out.failed = static_cast<bool>(
        parse_query(slice{std::string_view{exact.get(), text.size()}}, statement, out.message, out.hint));
    return out;
}

const std::string time_parts = "a time has no parts in an expression; after IN RANGE(...), WITH "
                               "DATEPART(month, $timestamp) = 2 (also year, day, "
                               "weekday) and WITH TIME IN RANGE(09:00, 17:00) keep rows by a part of their "
                               "time, and GROUP BY 1h gives a row per "
                               "hour.";
const std::string casts = "is not a cast of the language: cast($timestamp AS epoch_s) (or epoch_ms, "
                          "epoch_us, epoch_ns) gives a time stamp "
                          "as an int64, and a date is written 2024-01-02 or DATE '2024-01-02'; :: follows "
                          "only a quoted time with its time "
                          "of day, as in '2024-01-02 00:00:00'::TIMESTAMP_MS (or TIMESTAMP_S, TIMESTAMP_NS), "
                          "and a column read as JSON, as "
                          "in x::JSON->>'key'.";
const std::string last_day =
    "IN RANGE(now, -1d) after FROM reads the rows of the last day, from one day before now to now.";
const std::string no_transactions =
    "is not a statement of the language: there are no transactions of several statements; each statement is "
    "applied "
    "by itself, and the rows of one INSERT are written all at once or not at all.";
const std::string no_parameters =
    "the language has no parameters; the value goes into the statement's text, as in "
    "temp > 20 or city = 'paris'.";
const std::string no_tolerance = "is not a clause of the language: an ASOF JOIN has no tolerance, and each "
                                 "time stamp takes each table's last "
                                 "value at or before it, however far back. A time range bounds what the join "
                                 "reads: IN RANGE(begin, end) after "
                                 "the join takes no value from before begin, and WITH LOOKBACK 1s before it "
                                 "also takes those of the second "
                                 "before begin.";
const std::string count_all_alias =
    "count(*) takes no AS: it gives one count per column, each named "
    "count(column); count($timestamp) AS n counts the rows and names the count n.";

struct habit
{
    std::string_view text;
    std::string hint;
};

// What a user of another SQL dialect types first, and the line that follows
// the parser's report: what the language writes instead.
const std::vector<habit> & habits()
{
    static const std::vector<habit> cases{
        {"SELECT COUNT(DISTINCT city) FROM weather",
         "'DISTINCT' is not a keyword of the language: distinct_count(x) counts the different values of x, "
         "and GROUP "
         "BY x gives one row per value."},
        {"SELECT temp::INT64 FROM weather", "'::INT64' " + casts},
        {"SELECT '2024-01-02'::timestamp", "'::timestamp' " + casts},
        {"SELECT date_trunc('day', $timestamp), avg(temp) FROM weather",
         "'date_trunc' is not a function of the language: GROUP BY 1d puts the rows in buckets of a day "
         "(also 1h, "
         "1w, 1month, 1y), and $timestamp in the select list gives each bucket's begin."},
        {"SELECT temp FROM weather WHERE $timestamp > now() - INTERVAL '1 day'",
         "'INTERVAL' is not a keyword of the language: a duration is a count and a unit written together "
         "(1d, "
         "30min), and " +
             last_day},
        {"SELECT temp FROM weather WHERE $timestamp > now - 1d",
         "A condition does not compare the time with now: " + last_day},
        {"WITH w AS (SELECT temp FROM weather) SELECT temp FROM w",
         "'WITH' is not a statement of the language: there are no common table expressions; a select item "
         "may be a "
         "sub-select of one value from one table, as in SELECT (SELECT max(temp) FROM weather IN "
         "RANGE(2024-01-01, "
         "+1d)), and FROM names the tables themselves."},
        {"SELECT temp FROM weather w JOIN stations s ON w.city = s.city",
         "'JOIN' is not a keyword of the language: tables are joined by time only, with ASOF JOIN."},
        {"SELECT temp FROM weather AS w JOIN stations AS s ON w.city = s.city",
         "'JOIN' is not a keyword of the language: tables are joined by time only, with ASOF JOIN."},
        {"SELECT sum(temp) OVER (ORDER BY $timestamp ROWS BETWEEN 2 PRECEDING AND CURRENT ROW) FROM weather",
         "A window is OVER ([PARTITION BY column, ...] [RANGE(start, end)]): its frame is a time range, as "
         "in OVER "
         "(RANGE($timestamp - 1h, $timestamp)), over rows in time order; ORDER BY and ROWS BETWEEN do not "
         "stand "
         "there."},
        {"SELECT temp FROM weather WHERE city IN (SELECT city FROM stations)",
         "A sub-select cannot stand in IN: IN takes a list of values, as in city IN ('paris', 'oslo')."},
        {"SELECT city, avg(temp) FROM weather GROUP BY 1",
         "'1' is a position: GROUP BY takes the column's name (here GROUP BY city), not its position in the "
         "select "
         "list; a time bucket is a count and a unit written together, as in GROUP BY 1d."},
        {"SELECT $timestamp, city, avg(temp) FROM weather GROUP BY 1d, 2",
         "'2' is a position: GROUP BY takes the column's name (here GROUP BY city), not its position in the "
         "select "
         "list; a time bucket is a count and a unit written together, as in GROUP BY 1d."},
        {"SELECT city, count(temp) AS n FROM weather GROUP BY city ORDER BY n DESC NULLS LAST",
         "'NULLS' is not needed: ORDER BY puts NULL first in ascending order and last in descending order "
         "(DESC), "
         "and takes no NULLS FIRST or NULLS LAST."},
        {"SELECT temp FROM weather LIMIT 2, 3",
         "LIMIT takes one count: LIMIT 3 OFFSET 2 skips 2 rows and keeps the next 3."},
        {"SELECT extract(hour FROM $timestamp) FROM weather",
         "'extract' is not a function of the language: " + time_parts},
        {"SELECT lower(city) FROM weather",
         "'lower' is not a function of the language: the language has no string "
         "functions besides || and the matches (LIKE, ~)."},
        {"INSERT INTO weather ($timestamp, city) VALUES (2024-01-01, 'x') ON CONFLICT DO NOTHING",
         "'ON CONFLICT' is not a clause of the language: an INSERT takes none; what a row that repeats "
         "another "
         "becomes is chosen by IMPORT's DEDUPLICATE = DROP | UPSERT | DISABLED and by a batch push's "
         "deduplication_mode, and DELETE FROM t WHERE DUPLICATE removes the rows that repeat an earlier "
         "row."},
        {"SELECT temp FROM weather WHERE temp > ?", "'?' is not a value: " + no_parameters},
        {"BEGIN", "'BEGIN' " + no_transactions},
        {"SELECT temp FROM weather; COMMIT", "'COMMIT' " + no_transactions},
        {"EXPLAIN SELECT temp FROM weather", "'EXPLAIN' is not a statement of the language: "
                                             "yvo_query_validate prepares a statement without running it "
                                             "and describes its result's columns."},
        {"SELECT count(*) AS n FROM weather", count_all_alias},
        // After a key or another item the grammar stops at the comma.
        {"SELECT city, count(*) AS n FROM weather GROUP BY city", count_all_alias},
        {"SELECT $timestamp, count(*)  AS n FROM weather GROUP BY 1d", count_all_alias},
        {"SELECT count(temp) ,count ( * ) as n FROM weather", count_all_alias},
        {"SELECT $timestamp, qty, bid FROM trades LEFT ASOF JOIN quotes WITHIN 1s",
         "'WITHIN' " + no_tolerance},
        {"SELECT $timestamp, qty, bid FROM trades LEFT ASOF JOIN quotes tolerance 1s",
         "'tolerance' " + no_tolerance},
    };
    return cases;
}

// The hint is a line of its own beside the report, which stays as the
// grammar gives it.
TEST(habit_hints, each_habit_of_another_dialect_is_told_what_the_language_writes)
{
    for (const habit & c : habits()) {
        const parsed got = parse_exact(c.text);
        EXPECT_TRUE(got.failed) << c.text;
        EXPECT_TRUE(got.message.starts_with("At line 1: expected ")) << c.text << "\n" << got.message;
        EXPECT_EQ(got.message.find(c.hint), std::string::npos) << c.text;
        EXPECT_EQ(got.hint, c.hint) << c.text << "\n" << got.message;
    }
}

// What the hints offer instead is a statement the grammar takes.
TEST(habit_hints, what_the_hints_offer_parses)
{
    for (const std::string_view text : {
             "SELECT distinct_count(city) FROM weather",
             "SELECT cast($timestamp AS epoch_s), cast($timestamp AS epoch_ns) FROM weather",
             "SELECT DATE '2024-01-02', '2024-01-02 00:00:00'::TIMESTAMP_MS, '2024-01-02 "
             "00:00:00'::TIMESTAMP_S",
             "SELECT x::JSON->>'key' FROM weather",
             "SELECT $timestamp, avg(temp) FROM weather GROUP BY 1d",
             "SELECT $timestamp, count(temp) FROM weather GROUP BY 1month",
             "SELECT temp FROM weather IN RANGE(now, -1d)",
             "SELECT city || '!' FROM weather",
             "SELECT (SELECT max(temp) FROM weather IN RANGE(2024-01-01, +1d))",
             "SELECT temp FROM weather LEFT ASOF JOIN stations",
             "SELECT avg(temp) OVER (RANGE($timestamp - 1h, $timestamp)) FROM weather",
             "SELECT temp FROM weather WHERE city IN ('paris', 'oslo')",
             "SELECT city, avg(temp) FROM weather GROUP BY city",
             "SELECT city, count(temp) AS n FROM weather GROUP BY city ORDER BY n DESC",
             "SELECT temp FROM weather LIMIT 3 OFFSET 2",
             "SELECT temp FROM weather IN RANGE(2024, 2025) WITH DATEPART(month, $timestamp) = 2",
             "SELECT temp FROM weather IN RANGE(2024, 2025) WITH TIME IN RANGE(09:00, 17:00)",
             "SELECT temp FROM weather IN RANGE(2024, 2025) WITH DATEPART(weekday, $timestamp) = wed",
             "SELECT temp FROM weather WHERE city LIKE 'pa%' AND city ~ 'ar'",
             "IMPORT INTO weather FILES (uris = ['a.csv'], DEDUPLICATE = UPSERT)",
             "DELETE FROM weather WHERE DUPLICATE",
             "SELECT temp FROM weather WHERE temp > 20 OR city = 'paris'",
             "SELECT count($timestamp) AS n FROM weather",
             "SELECT $timestamp, qty, bid FROM trades LEFT ASOF JOIN quotes IN RANGE(2024-01-01, +1d)",
             "SELECT $timestamp, qty, bid FROM trades LEFT ASOF JOIN quotes WITH LOOKBACK 1s IN "
             "RANGE(2024-01-01, "
             "+1d)",
             "SELECT $timestamp, temp AS t FROM weather ORDER BY t",
             "SELECT city, count($timestamp) AS n FROM weather GROUP BY city",
         }) {
        const parsed got = parse_exact(text);
        EXPECT_FALSE(got.failed) << text << "\n" << got.message << "\n" << got.hint;
    }
}

// The forms the grammar reads as something else parse; their run fails,
// and the run's report is followed by what to write.
TEST(habit_hints, a_form_read_as_something_else_is_named_when_its_run_fails)
{
    const struct
    {
        std::string_view text;
        std::string_view failure;
        bool kinds_refused;
        std::string hint;
    } cases[] = {
        {"SELECT temp FROM weather WHERE temp > $1", "Got unknown column '$1' in the WHERE clause.", false,
         "'$1' is not a column: " + no_parameters},
        {"SELECT temp FROM weather WHERE city = \"paris\"", "Got unknown column 'paris' in the WHERE clause.",
         false,
         "\"paris\" is a column's name: double quotes write names, and a string is written between single "
         "quotes, "
         "as in 'paris'."},
        {"SELECT city + '!' FROM weather", "", true,
         "'+' does not join strings: || does, as in city || '!'."},
        // A failure that is not theirs: nothing to add.
        {"SELECT temp FROM weather WHERE temp > $1", "Could not find table 'weather'.", false, ""},
        {"SELECT \"temp\" FROM weather WHERE city = 'paris'", "Could not find table 'weather'.", false, ""},
        {"SELECT city + '!' FROM weather", "", false, ""},
        {"SELECT 'it\\'s $1' FROM weather", "Got unknown column '$1'.", false, ""},
        // A name the select list gives, read by a condition.
        {"SELECT $timestamp, city, temp, row_number(temp) OVER (PARTITION BY city) AS n FROM weather WHERE n "
         "<= 1",
         "Got unknown column 'n' in the WHERE clause.", false,
         "'n' names a window function's value (row_number(temp) OVER (PARTITION BY city)): no condition "
         "reads a "
         "window function's value. GROUP BY with max(x) gives each group's top value, and the top rows of a "
         "group "
         "are one statement a group, as in WHERE city = 'paris' ORDER BY temp DESC LIMIT 3."},
        {"SELECT $timestamp, temp * 2 AS t FROM weather PREWHERE t > 1",
         "Got unknown column 't' in the PREWHERE clause.", false,
         "'t' is the select list's name for temp * 2: the PREWHERE clause reads the table's columns, not the "
         "select "
         "list's names; write temp * 2 there (ORDER BY takes the name)."},
        {"SELECT $timestamp, temp AS t FROM weather WHERE x > 1",
         "Got unknown column 'x' in the WHERE clause.", false, ""},
        {"SELECT $timestamp, t FROM weather WHERE t > 1", "Got unknown column 't' in the WHERE clause.",
         false, ""},
    };
    for (const auto & c : cases) {
        for (const habit & parsing : habits())
            ASSERT_NE(parsing.text, c.text);
        EXPECT_FALSE(parse_exact(c.text).failed) << c.text;
        EXPECT_EQ(run_failure_hint(c.text, c.failure, c.kinds_refused), c.hint) << c.text;
    }
}

// Every statement of the table, and statements that end inside a range,
// cut after every byte (every token boundary among them): each prefix
// parses or fails with a report placed in the text, and nothing reads past
// its end.
TEST(habit_hints, every_prefix_of_the_habits_parses_or_fails_inside_the_text)
{
    std::vector<std::string_view> texts;
    for (const habit & c : habits())
        texts.push_back(c.text);
    for (const std::string_view text : {
             "ANALYZE a, b FROM t IN RANGE(2021-01-01, +1d)",
             "SELECT v FROM t IN RANGE(2024-01-01T00:00:00+02:00, 2024-01-02) WITH DATEPART(day, $timestamp) "
             "= 2",
             "SELECT v FROM t IN [RANGE(2023-02-29, +1d), RANGE(yesterdy, -3m)] GROUP BY 5x, 1dd",
             "SELECT temp FROM weather WHERE temp > $1 AND city = \"paris\" OR city + '!' = 'it''s'",
         })
        texts.push_back(text);
    for (const std::string_view text : texts)
        for (std::size_t length = 0; length <= text.size(); ++length) {
            const std::string_view prefix = text.substr(0, length);
            const parsed got = parse_exact(prefix);
            if (!got.failed) continue;
            EXPECT_FALSE(got.message.empty()) << prefix;
            EXPECT_FALSE(got.message.starts_with("At line 0")) << prefix << "\n" << got.message;
            EXPECT_EQ(got.hint.find('\n'), std::string::npos) << prefix << "\n" << got.hint;
            (void)run_failure_hint(prefix, got.message, true);
        }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
