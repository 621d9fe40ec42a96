#include "language/parse/aggregation_type.hpp"
#include "language/parse/having_takes.hpp"
#include "language/parse/parse_query.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// The hint of a text that may parse: empty when it does.
failed_parse parse_failure_or_none(std::string_view text)
{
    ast::parsed_statement statement;
    failed_parse out;
    parse_query(slice{text}, statement, out.message, out.hint);
    return out;
}

// The text fails to parse with the grammar's report and this hint beside it.
void expect_hint(std::string_view text, const std::string & hint)
{
    const failed_parse got = parse_failure(text);
    EXPECT_TRUE(got.message.starts_with("At line ")) << text;
    EXPECT_EQ(got.hint, hint) << text << "\n" << got.message;
}

const std::string units =
    "y, year, years, mon, month, months, w, week, weeks, d, day, days, h, hour, min, minute, s, "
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
        {"SELECT v FROM t WHERE v >= ;",
         "'>=' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v != AND w = 1",
         "'!=' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE (v < ) AND w = 1",
         "'<' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v > AND w = 1",
         "'>' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t WHERE v = GROUP BY w",
         "'=' has no value on its right: a comparison needs one on each side."},
        {"SELECT v FROM t IN RANGE(2024-01-01, +3m)", unknown_unit("3m", "m")},
        {"SELECT v FROM t IN RANGE(2024-01-01T10:00:00, +2mins)", unknown_unit("2mins", "mins")},
        {"SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 5",
         "'5' has no unit: a bucket or duration is a count and a unit written together, such as 5min, 5h or "
         "5d."},
        {"SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 5x", unknown_unit("5x", "x")},
        {"SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 1dd", unknown_unit("1dd", "dd")},
        {"IMPORT INTO t FILES(uris = 'a.csv')",
         "uris takes a list of quoted paths, also for one file: uris = ['path']."},
        {"IMPORT INTO t FILES(URIS= /tmp/a.csv)",
         "uris takes a list of quoted paths, also for one file: uris = ['path']."},
        {"CREATE TABLE site-a ($timestamp TIMESTAMP, v DOUBLE)",
         "'site-a' holds a '-': a name with other characters than letters, digits and _ is written in double "
         "quotes, as in \"site-a\"."},
        {"SELECT v FROM fleet-north-2 IN RANGE(2024, +1d)",
         "'fleet-north-2' holds a '-': a name with other characters than letters, digits and _ is written in "
         "double quotes, as in \"fleet-north-2\"."},
        {"INSERT INTO site-a ($timestamp, v) VALUES (2024-01-01, 1)",
         "'site-a' holds a '-': a name with other characters than letters, digits and _ is written in double "
         "quotes, as in \"site-a\"."},
        // No slip of these kinds: the report alone, or another hint.
        {"SELEC v FROM t", "'SELEC' is not a keyword of the language; did you mean SELECT?"},
        {"SELECT v FROM t LIMIT -1", ""},
        {"SELEC v FROM t WHERE v = '3m' OR v > 0x1f OR v > 1e5 OR v = 2024-01-01T10:00:00 OR v IN RANGE(1d)",
         "'SELEC' is not a keyword of the language; did you mean SELECT?"},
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

// What a user coming from SQL writes first: the word the language lacks,
// what it writes instead, the clause order, the range's bad token.
TEST(slip_hints, a_word_the_language_lacks_is_named_with_what_to_write)
{
    const std::string range_end =
        "after the comma comes a time or an offset from the begin with its sign, as in "
        "RANGE(2024-01-01, +1d).";
    const std::string coalesce =
        "'coalesce' is not a function of the language: a NULL stays NULL in an "
        "expression; IF c THEN a ELSE b takes ELSE where c compares a NULL, and WHERE x IS "
        "NOT NULL leaves the rows without x out.";
    const std::string order = "SELECT items, FROM, IN RANGE(...), PREWHERE, WHERE, RESTRICT TO, GROUP BY, "
                              "INTERPOLATE, PIVOT, HAVING, WINDOW, ORDER BY, LIMIT, OFFSET.";
    const struct
    {
        std::string_view text;
        std::string hint;
    } cases[] = {
        {"SELECT coalesce(v, 0) FROM t", coalesce},
        {"SELECT v, coalesce(v, 0) FROM t", coalesce},
        {"SELECT length(s) FROM t", "'length' is not a function of the language: the language has no string "
                                    "functions besides || and the matches (LIKE, ~)."},
        {"SELECT sum_of_square(v) FROM t",
         "'sum_of_square' is not a function of the language; close names: sum_of_squares."},
        {"SELECT avgg(v) FROM t", "'avgg' is not a function of the language; close names: avg."},
        {"SELECT stddev(v) FROM t", "'stddev' is not a function of the language (see the function table)."},
        {"SELECT medain(v) FROM t", "'medain' is not a function of the language; close names: median."},
        {"SELECT DISTINCT s FROM t",
         "'DISTINCT' is not a keyword of the language: distinct_count(x) counts the "
         "different values of x, and GROUP BY x gives one row per value."},
        {"SELECT CASE WHEN v > 0 THEN 1 ELSE 0 END FROM t",
         "'WHEN' is not a keyword of the language: IF c THEN a ELSE b chooses between two values."},
        {"SELECT v FROM t WHERE v <> 3.5",
         "'<>' is not an operator of the language: not equal is written !=."},
        {"SELECT v FORM t", "'FORM' is not a keyword of the language; did you mean FROM?"},
        {"SELECT v FROM t LIMT 3", "'LIMT' is not a keyword of the language; did you mean LIMIT?"},
        {"SELECT v FROM t WHERE s = 'it''s'",
         "'' does not write a quote inside a quoted text: a backslash takes "
         "the next character as it is, as in 'it\\'s'."},
        {"SELECT v FROM t WHERE v > 0 IN RANGE(2024-01-01, +1d)",
         "IN comes after WHERE here, but a SELECT's clauses come in this order: " + order},
        {"SELECT v FROM t LIMIT 3 WHERE v > 0",
         "WHERE comes after LIMIT here, but a SELECT's clauses come in this order: " + order},
        {"SELECT 99999999999999999999",
         "'99999999999999999999' is out of range: an integer literal is a 64-bit integer, from "
         "-9223372036854775808 to 9223372036854775807; a larger number is a double, written with a decimal "
         "point "
         "(99999999999999999999.0)."},
        {"SELECT v FROM t WHERE v > 9223372036854775808",
         "'9223372036854775808' is out of range: an integer literal is a 64-bit integer, from "
         "-9223372036854775808 to 9223372036854775807; a larger number is a double, written with a decimal "
         "point "
         "(9223372036854775808.0)."},
        {"SELECT v FROM t IN RANGE(2024-01-01T00:00:00+02:00, +1d)",
         "'+02:00' at column 45 is a zone offset: time stamps are UTC and take none; write the UTC time, "
         "ending "
         "with Z or nothing (2024-01-01T10:00:00Z), or convert in an expression with AT TIME ZONE 'zone'."},
        // An offset of hours alone, glued to the time, is one too; before,
        // the begin was said to be no time.
        {"SELECT v FROM t IN RANGE(2024-01-01T00:00:00-03, +1d)",
         "'-03' at column 45 is a zone offset: time stamps are UTC and take none; write the UTC time, ending "
         "with Z or nothing (2024-01-01T10:00:00Z), or convert in an expression with AT TIME ZONE 'zone'."},
        {"SELECT v FROM t IN RANGE(2024-01-01T00:00:00+0530, +1d)",
         "'+0530' at column 45 is a zone offset: time stamps are UTC and take none; write the UTC time, "
         "ending "
         "with Z or nothing (2024-01-01T10:00:00Z), or convert in an expression with AT TIME ZONE 'zone'."},
        {"SELECT v FROM t IN RANGE(2024-01-01, 1d)", "'1d' at column 38 has no sign: an offset from the "
                                                     "begin is written +1d (or -1d); without a sign the end "
                                                     "is a time."},
        {"SELECT v FROM t IN RANGE(2024-01-01, )", "The range has no end at column 38: " + range_end},
        {"SELECT v FROM t IN RANGE(, +1d)",
         "The range has no begin at column 26: RANGE(begin, end) starts with a time."},
        {"SELECT v FROM t IN RANGE(yesterdy, +1d)",
         "'yesterdy' at column 26 is not a time: a range begins with a time such as 2024-01-01 or "
         "2024-01-01T10:00:00."},
        {"SELECT v FROM t IN RANGE(2023-02-29, +1d)",
         "'2023-02-29' at column 26 is not a time: a range begins with a time such as 2024-01-01 or "
         "2024-01-01T10:00:00, and a date must exist in the calendar."},
        {"SELECT v FROM t IN RANGE(2024-01-01 +1d)",
         "'+1d' at column 37 follows the range's begin: a comma and the end come next, as in "
         "RANGE(2024-01-01, +1d)."},
        {"SELECT v FROM t IN RANGE(2024-01-01, +1d, 2024-01-03)",
         "',' at column 41 follows the range's end: RANGE(begin, end) closes there."},
        {"SELECT v\nFROM t IN RANGE(2024-01-01, 1d)", "'1d' at column 29 has no sign: an offset from the "
                                                      "begin is written +1d (or -1d); without a sign the end "
                                                      "is a time."},
        // Nothing to name: the report alone.
        {"SELECT v FROM t WHERE v > 9223372036854775807 AND w = ",
         "'=' has no value on its right: a comparison "
         "needs one on each side."},
        {"SELECT max(v FROM t", ""},
        {"SELECT v FROM t IN RANGE(2024-01-01, +1d) LIMIT -1", ""},
    };
    for (const auto & c : cases)
        expect_hint(c.text, c.hint);
}

// A statement that ends inside a range: the hint says what comes next, and
// reads nothing past the text's end.
// A select list writes the absolute value with IF; a condition takes no
// IF, so there the hint writes the comparison without abs, and what it
// writes parses.
TEST(slip_hints, abs_is_answered_with_a_form_its_place_takes)
{
    const std::string in_select =
        "'abs' is not a function of the language: IF x < 0 THEN -x ELSE x gives the "
        "absolute value in a select list; a condition takes no IF, and abs(x) > 5 is "
        "written x > 5 OR x < -5.";
    const std::string in_condition = "'abs' is not a function of the language, and a condition takes no IF: ";
    const struct
    {
        std::string_view text;
        std::string hint;
        std::string_view offered; // the statement as the hint writes it
    } cases[] = {
        {"SELECT abs(v) FROM t", in_select, "SELECT IF v < 0 THEN -v ELSE v FROM t"},
        {"SELECT v, ABS(v) FROM t WHERE v > 1", in_select,
         "SELECT v, IF v < 0 THEN -v ELSE v FROM t WHERE v > 1"},
        {"SELECT v FROM t WHERE abs(v) > 1", in_condition + "abs(v) > 1 is written v > 1 OR v < -1.",
         "SELECT v FROM t WHERE v > 1 OR v < -1"},
        {"SELECT temp FROM weather WHERE abs(temp) > 5;",
         in_condition + "abs(temp) > 5 is written temp > 5 OR temp < -5.",
         "SELECT temp FROM weather WHERE temp > 5 OR temp < -5;"},
        {"SELECT v FROM t WHERE abs( v )<=2.5",
         in_condition + "abs(v) <= 2.5 is written v <= 2.5 AND v >= -2.5.",
         "SELECT v FROM t WHERE v <= 2.5 AND v >= -2.5"},
        {"SELECT v FROM t PREWHERE abs(v) < 4", in_condition + "abs(v) < 4 is written v < 4 AND v > -4.",
         "SELECT v FROM t PREWHERE v < 4 AND v > -4"},
        // Beside other conditions, or after NOT, the pair keeps its parentheses.
        {"SELECT v FROM t WHERE w = 1 AND abs(v) >= 3",
         in_condition + "abs(v) >= 3 is written (v >= 3 OR v <= -3).",
         "SELECT v FROM t WHERE w = 1 AND (v >= 3 OR v <= -3)"},
        {"SELECT v FROM t WHERE abs(v) > 1 AND w = 1",
         in_condition + "abs(v) > 1 is written (v > 1 OR v < -1).",
         "SELECT v FROM t WHERE (v > 1 OR v < -1) AND w = 1"},
        {"SELECT v FROM t WHERE NOT abs(v) < 4", in_condition + "abs(v) < 4 is written (v < 4 AND v > -4).",
         "SELECT v FROM t WHERE NOT (v < 4 AND v > -4)"},
        // Another shape: the general form.
        {"SELECT v FROM t WHERE abs(v - 1) > 1", in_select, ""},
        {"SELECT v FROM t WHERE abs(v) = 1", in_select, ""},
        {"SELECT v FROM t WHERE s = 'abs(v)' OR abs(v - 1) > 1", in_select, ""},
        {"SELECT v FROM t WHERE abs(v) > -1", in_select, ""},
        {"SELECT s, sum(v) FROM t GROUP BY s HAVING abs(sum(v)) > 1", in_select, ""},
    };
    for (const auto & c : cases) {
        expect_hint(c.text, c.hint);
        if (!c.offered.empty()) {
            EXPECT_EQ(parse_failure_or_none(c.offered).message, "") << c.offered;
        }
    }
}

// A condition that fails is reported at its begin; the call or IF inside
// it that the grammar refused is named, with the form a condition takes.
TEST(slip_hints, a_call_or_an_if_in_a_condition_is_named)
{
    const std::string no_if = "A condition takes no IF: IF c THEN a ELSE b stands in the select list, and a "
                              "condition joins its tests with AND, OR and NOT.";
    const auto no_call = [](std::string_view name, std::string_view column, std::string_view example) {
        return fmt::format("A condition takes no function call: {}(...) stands in the select list, and the "
                           "condition compares {} itself, as in {} > 5.",
                           name, column, example);
    };
    const struct
    {
        std::string_view text;
        std::string hint;
    } cases[] = {
        {"SELECT temp FROM weather WHERE round(temp) > 1", no_call("round", "temp", "temp")},
        {"SELECT v FROM t WHERE w = 1 AND SQRT( v ) > 2.0", no_call("SQRT", "v", "v")},
        {"SELECT v FROM t PREWHERE floor(2.5) < v", no_call("floor", "the column", "x")},
        {"DELETE FROM t WHERE log10(v) > 2", no_call("log10", "v", "v")},
        {"SELECT v FROM t WHERE v = IF w > 1 THEN 1.0 ELSE 2.0", no_if},
        {"SELECT v FROM t WHERE (IF w > 1 THEN 1.0 ELSE 2.0) = v", no_if},
        {"SELECT v FROM t WHERE w > 1 OR abs(v) < 2",
         "'abs' is not a function of the language, and a condition takes no IF: abs(v) < 2 is written "
         "(v < 2 AND v > -2)."},
        // An IF's own condition is a condition as WHERE's is: its tests
        // take no IF and no call.
        {"SELECT $timestamp, IF (IF v > 0 THEN 1 ELSE 2) IS NULL THEN 1 ELSE 2 FROM g1", no_if},
        {"SELECT v, IF w > 1 AND (IF v > 2 THEN 1 ELSE 0) IN (1) THEN 1 ELSE 0 FROM t", no_if},
        {"SELECT IF (IF v > 0 THEN s ELSE 'x') LIKE 'a%' THEN 1 ELSE 2 FROM t", no_if},
        {"SELECT IF round(v) IS NULL THEN 1 ELSE 0 FROM t", no_call("round", "v", "v")},
        // Outside a condition, or only in a quoted text: no such hint.
        {"SELECT v FROM t WHERE s = 'round(v) if' AND w = = 1", ""},
        {"SELECT IF v > 0 THEN (IF w > 1 THEN 1 ELSE) ELSE 3 FROM t", ""},
        {"SELECT v FROM t WHERE w = = 1 ORDER BY round(v)", ""},
    };
    for (const auto & c : cases)
        expect_hint(c.text, c.hint);
    // What the hints offer stands where they say.
    for (const std::string_view text :
         {"SELECT round(temp), IF w > 1 THEN 1.0 ELSE 2.0 FROM weather WHERE temp > 5",
          "SELECT IF v > 0 THEN (IF w > 1 THEN 1 ELSE 2) ELSE IF w > 2 THEN 3 ELSE 4 FROM t",
          "SELECT v FROM t WHERE (w > 1 AND v = 1.0) OR (NOT w > 1 AND v = 2.0)"})
        EXPECT_EQ(parse_failure_or_none(text).message, "") << text;
}

// The select list is reported where it (or its item) begins: a quantile
// level that is no number literal with a decimal point from 0.0 to 1.0, or
// a method quantile lacks, is named with what to write. A call HAVING does
// not read is named with what it does.
TEST(slip_hints, a_quantile_level_and_a_call_in_having_say_what_to_write)
{
    const std::string not_a_level = "quantile's level is a number literal with a decimal point, from 0.0 to "
                                    "1.0, as in quantile(v, 0.9); ";
    const auto in_having = [](std::string_view name) {
        return fmt::format("'{}' does not stand in HAVING. {}", name, having_takes);
    };
    const struct
    {
        std::string_view text;
        std::string hint;
    } cases[] = {
        {"SELECT quantile(v, 1) FROM t",
         "quantile's level is a number with a decimal point, from 0.0 to 1.0: quantile(v, 1.0), not "
         "quantile(v, 1)."},
        {"SELECT k, quantile( v , 0 , tdigest) FROM t GROUP BY k",
         "quantile's level is a number with a decimal point, from 0.0 to 1.0: quantile(v, 0.0), not "
         "quantile(v, 0)."},
        {"SELECT quantile(v, 0.5 + 0.4) FROM t", not_a_level + "'0.5 + 0.4' is not one."},
        {"SELECT $timestamp, quantile(v, 0.5), quantile(v, 1.5) FROM t", not_a_level + "'1.5' is not one."},
        {"SELECT QUANTILE(v, -0.5) FROM t", not_a_level + "'-0.5' is not one."},
        {"SELECT quantile(v, 5) FROM t", not_a_level + "'5' is not one."},
        {"SELECT quantile(v, 0.5, median) FROM t",
         "quantile's method is histogram (the default), qdigest or tdigest; 'median' is none of them."},
        {"SELECT quantile(v) FROM t",
         "quantile takes a column, a level from 0.0 to 1.0 and, if wanted, a method: quantile(v, 0.9) or "
         "quantile(v, 0.9, tdigest)."},
        {"SELECT k, quantile(v, 0.5) FROM t GROUP BY k HAVING quantile(v, 0.5) > 2", in_having("quantile")},
        {"SELECT k, count(v) FROM t GROUP BY k HAVING count(v) > 1 AND has_null(v)", in_having("has_null")},
        {"SELECT k, covariance(v, w) FROM t GROUP BY k HAVING covariance(v, w) > 0", in_having("covariance")},
        {"SELECT k, sum(v) FROM t GROUP BY k HAVING round(sum(v)) > 0", in_having("round")},
        // A quantile that is right, or one in a quoted text, or past FROM,
        // is not the culprit.
        {"SELECT quantile(v, 0.5), FROM t", ""},
        {"SELECT 'quantile(v, 1)', FROM t", ""},
        {"SELECT v,, FROM t ORDER BY quantile(v, 1)", ""},
        {"SELECT quantile(v, 1 FROM t", ""},
    };
    for (const auto & c : cases)
        expect_hint(c.text, c.hint);
    // What the hints offer stands where they say.
    for (const std::string_view text :
         {"SELECT quantile(v, 1.0), quantile(v, 0.0, tdigest), quantile(v, .5), quantile(v, 5e-1) FROM t",
          "SELECT k, quantile(v, 0.5) AS p, median(v) FROM t GROUP BY k HAVING median(v) > 2",
          "SELECT k, sum(v), count(v) FROM t GROUP BY k HAVING sum(v) / count(v) > 0"})
        EXPECT_EQ(parse_failure_or_none(text).message, "") << text;
}

TEST(slip_hints, a_range_the_text_ends_inside_says_what_comes_next)
{
    const struct
    {
        std::string_view text;
        std::string hint;
    } cases[] = {
        {"ANALYZE a, b FROM t IN RANGE(2021-01-01", "The range ends after its begin at column 40: a comma "
                                                    "and the end come next, as in RANGE(2024-01-01, +1d)."},
        {"SELECT v FROM t IN RANGE(2024-01-01T10:00:00",
         "The range ends after its begin at column 45: a comma and the end come next, as in "
         "RANGE(2024-01-01, +1d)."},
        {"SELECT v FROM t IN RANGE(2024-01-01, +1d",
         "The range is not closed at column 41: RANGE(begin, end) ends with ')'."},
        {"SELECT v FROM t IN RANGE(2024-01-01, 2024-01-02",
         "The range is not closed at column 48: RANGE(begin, end) ends with ')'."},
        {"SELECT v FROM t IN RANGE(",
         "The range has no begin at column 26: RANGE(begin, end) starts with a time."},
        {"SELECT v FROM t IN RANGE(2024-01-01,", "The range has no end at column 37: after the comma comes a "
                                                 "time or an offset from the begin with its "
                                                 "sign, as in RANGE(2024-01-01, +1d)."},
    };
    for (const auto & c : cases) {
        // A copy of the text's own size: a read past its end is one past
        // the allocation, which the address sanitizer reports.
        const std::unique_ptr<char[]> exact{new char[c.text.size()]};
        std::copy(c.text.begin(), c.text.end(), exact.get());
        const failed_parse got = parse_failure({exact.get(), c.text.size()});
        EXPECT_TRUE(got.message.starts_with("At line 1: expected ")) << c.text;
        EXPECT_EQ(got.hint, c.hint) << c.text << "\n" << got.message;
    }
}

// The names the hints offer are calls the language takes.
TEST(slip_hints, every_function_name_is_a_call_the_grammar_takes)
{
    for (const std::string_view name : function_names()) {
        const std::string text = "SELECT " + std::string{name} + "(v) FROM t";
        const failed_parse got = parse_failure_or_none(text);
        EXPECT_TRUE(got.hint.find("is not a function") == std::string::npos) << text << "\n" << got.hint;
    }
}

TEST(slip_hints, a_statement_that_may_hold_a_secret_gets_none)
{
    const failed_parse got = parse_failure("CREATE USER 'bob' WITH PASSWORD = 'x' WHERE v >");
    EXPECT_EQ(got.hint, "");
}

// ALTER USER takes no key: the hint says how a key is changed, and quotes
// nothing of the statement (its name and path stay starred in the report).
TEST(slip_hints, a_key_given_to_alter_user_says_how_a_key_is_changed)
{
    const std::string hint =
        "ALTER USER takes no USER_SECURITY_FILE: a user's key is changed by making the user again under its "
        "UID, with DROP USER and then CREATE USER of the same name with UID n and the new USER_SECURITY_FILE "
        "(SHOW USER tells n; the grants kept under the UID stay).";
    for (const std::string_view text :
         {"ALTER USER 'svc_secret' USER_SECURITY_FILE '/keys/svc_secret.json'",
          "  alter user 'svc_secret' user_security_file = 'svc_secret.json';",
          "ALTER USER 'svc_secret' ADD PRIVILEGES SELECT USER_SECURITY_FILE 'svc_secret.json'"}) {
        const failed_parse got = parse_failure(text);
        EXPECT_EQ(got.hint, hint) << text << "\n" << got.message;
        EXPECT_EQ(got.message.find("svc_secret"), std::string::npos) << got.message;
    }
    EXPECT_EQ(parse_failure("ALTER USER 'svc' SET PRIVILEGES BOGUS").hint, "");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query

namespace yvo::query {
namespace YVO_FILE_ID {

// Buckets are UTC on every handle: AT TIME ZONE after a bucket or after
// $timestamp in GROUP BY is no grammar of the language, and the hint says
// how a local day or month is selected, with the zone the text names.
TEST(slip_hints, a_zoned_bucket_says_buckets_are_utc_and_what_to_write)
{
    const auto zoned = [](std::string_view zone) {
        return fmt::format(
            "GROUP BY takes no AT TIME ZONE: its buckets are UTC hours, days and months on every handle, "
            "whatever its time zone (which moves only the times a result shows). For a local day or month, "
            "select it by its local bounds, one statement each, as in WHERE $timestamp AT TIME ZONE '{}' >= "
            "2024-03-01 AND $timestamp AT TIME ZONE '{}' < 2024-04-01, or by the same bounds written in UTC "
            "in "
            "IN RANGE(...) (\"Local days and months\" in the reference).",
            zone, zone);
    };
    expect_hint("SELECT $timestamp, count(v) FROM t GROUP BY $timestamp AT TIME ZONE 'Europe/Berlin'",
                zoned("Europe/Berlin"));
    expect_hint(
        "SELECT $timestamp, count(v) FROM t IN RANGE(2024, +1y) GROUP BY 1d AT TIME ZONE 'Asia/Tokyo'",
        zoned("Asia/Tokyo"));
    expect_hint("select count(v) from t group by city, 1month at time zone 'America/New_York' order by city",
                zoned("America/New_York"));
    // AT TIME ZONE elsewhere is an expression of its own, and not this slip.
    EXPECT_EQ(parse_failure_or_none("SELECT $timestamp AT TIME ZONE 'Europe/Berlin' FROM t").hint, "");
    EXPECT_NE(parse_failure("SELECT v FROM t WHERE v AT TIME ZONE").hint, zoned("Europe/Berlin"));
}

// An ASOF join written after IN RANGE: the grammar reads the range as the
// statement's and stops at the join, where it said "'JOIN' is not a keyword
// of the language" (a plain JOIN's hint) or nothing. The hint names the range
// that stands before the join; ASOF JOIN RANGE takes none at all, and written
// after the join the range is refused.
TEST(slip_hints, an_asof_join_after_in_range_names_the_range_before_it)
{
    const std::string steps =
        "' stands before the join, and ASOF JOIN RANGE takes no IN RANGE: the begin and end of its "
        "RANGE(begin, "
        "end, step) are the range the statement reads, as in FROM trades, quotes ASOF JOIN RANGE(2024-01-01, "
        "2024-01-02, 1h).";
    const std::string tables =
        "' stands before the join: an ASOF JOIN comes right after the tables FROM names, "
        "and IN RANGE after the join, as in FROM trades LEFT ASOF JOIN quotes IN "
        "RANGE(2024-01-01, +1d).";
    expect_hint("SELECT $timestamp, v, w FROM r1, r2 IN RANGE(2024-01-01, 2024-01-02) ASOF JOIN "
                "RANGE(2024-01-01, 2024-01-02, 1h)",
                "'IN RANGE(2024-01-01, 2024-01-02)" + steps);
    expect_hint(
        "SELECT $timestamp, v FROM r1 in range (2024-01-01, +1d)  asof join range(2024-01-01, +1d, 1h) "
        "INTERPOLATE(method = linear)",
        "'in range (2024-01-01, +1d)" + steps);
    for (const std::string_view side : {"LEFT ", "RIGHT ", "FULL ", ""})
        expect_hint(
            fmt::format("SELECT $timestamp, v FROM r1 IN RANGE(2024-01-01, +1d) {}ASOF JOIN r2", side),
            "'IN RANGE(2024-01-01, +1d)" + tables);
    expect_hint("SELECT $timestamp, v FROM r1 IN RANGE(2024, +1y) WITH TIME IN RANGE(09:00, 17:00) LEFT ASOF "
                "JOIN r2",
                "'IN RANGE(2024, +1y)" + tables);
    // Another clause before the join, or a range inside a sub-select: not
    // this slip.
    for (const std::string_view text :
         {"SELECT $timestamp, v FROM r1 IN RANGE(2024, +1y) WHERE v > 1 LEFT ASOF JOIN r2",
          "SELECT (SELECT max(v) FROM r1 IN RANGE(2024, +1y)) FROM r2 LEFT ASOF JOIN r3"})
        EXPECT_EQ(parse_failure_or_none(text).hint.find("stands before the join"), std::string::npos) << text;
    // The range after the join is refused; what the hints offer parses.
    EXPECT_EQ(
        parse_failure_or_none("SELECT $timestamp, v, w FROM r1, r2 ASOF JOIN RANGE(2024-01-01, 2024-01-02, "
                              "1h) IN RANGE(2024-01-01, 2024-01-02)")
            .message,
        "Cannot specify IN RANGE with ASOF JOIN RANGE.");
    for (const std::string_view text :
         {"SELECT $timestamp, v FROM trades, quotes ASOF JOIN RANGE(2024-01-01, 2024-01-02, 1h)",
          "SELECT $timestamp, v FROM trades LEFT ASOF JOIN quotes IN RANGE(2024-01-01, +1d)"})
        EXPECT_EQ(parse_failure_or_none(text).message, "") << text;
}

// A time written with an offset of hours and minutes: the expression reads
// the time plus the hours and stops at the ':'. The hint names the offset
// and the UTC time to write, in VALUES as in a condition. Before, "expected
// ')'" alone.
TEST(slip_hints, a_time_with_a_zone_offset_gets_the_utc_time_to_write)
{
    const auto offset = [](std::string_view local, std::string_view written, std::string_view utc) {
        return fmt::format(
            "Written after the time {}, {} is a zone offset, and time stamps are UTC and take "
            "none. Write the UTC time, {}, or convert in an expression with AT TIME ZONE 'zone'.",
            local, written, utc);
    };
    expect_hint("INSERT INTO t ($timestamp, v) VALUES (2024-06-02T06:00:00+03:00, 1)",
                offset("2024-06-02T06:00:00Z", "+03:00", "2024-06-02T03:00:00Z"));
    expect_hint(
        "INSERT INTO t ($timestamp, v) VALUES (2024-06-02T06:00:00, 1), (2024-01-01T00:00:00-03:30, 2)",
        offset("2024-01-01T00:00:00Z", "-03:30", "2024-01-01T03:30:00Z"));
    expect_hint("INSERT INTO t ($timestamp, v) VALUES (2024-06-02T06:00:00.25+05:30, 1)",
                offset("2024-06-02T06:00:00.250000000Z", "+05:30", "2024-06-02T00:30:00.250000000Z"));
    expect_hint("SELECT v FROM t WHERE $timestamp > 2024-06-02T06:00+14:00",
                offset("2024-06-02T06:00:00Z", "+14:00", "2024-06-01T16:00:00Z"));
    // No offset: hours past 14, minutes past 59, a blank before the sign.
    for (const char * text : {"INSERT INTO t ($timestamp, v) VALUES (2024-06-02T06:00:00+25:00, 1)",
                              "INSERT INTO t ($timestamp, v) VALUES (2024-06-02T06:00:00+03:60, 1)",
                              "INSERT INTO t ($timestamp, v) VALUES (2024-06-02T06:00:00 +03:00, 1)"})
        EXPECT_EQ(parse_failure(text).hint.find("zone offset"), std::string::npos) << text;
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
