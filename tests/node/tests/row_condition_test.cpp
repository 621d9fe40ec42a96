#include "node/engine/row_condition.hpp"
#include "node/engine/unmodelled_request.hpp"
#include "node/tests/stored_rows.hpp"

#include "language/parse/parse_where.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;
using hand_made::shard_builder;

constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Six rows, one a second from the epoch, with every way a cell can be NULL:
// INT64_MIN, NaN, the null timestamp, an empty text, and a cell the row lacks.
stored_shard sample()
{
    return shard_builder{"t", {0, second, 2 * second, 3 * second, 4 * second, 5 * second}}
        .integers("i", {1, int64_null, std::nullopt, 5, -3, 7})
        .doubles("d", {1.5, nan, 2.0, std::nullopt, -0.0, 7.0})
        .texts("s", {"apple", "", std::nullopt, "banana", "Apple", "cherry"})
        .timestamps("ts", {yvo::timespec{10, 0}, yvo::timespec::null(), std::nullopt, yvo::timespec{20, 0},
                           yvo::timespec{30, 0}, yvo::timespec{40, 5}})
        .build();
}

query::conditional_expression where(const std::string & text)
{
    auto [parsed, condition, expectation] = query::parse_where("WHERE " + text);
    EXPECT_TRUE(parsed) << text << ": " << expectation;
    return condition;
}

std::vector<std::size_t> selected(const stored_shard & shard, const std::string & text)
{
    row_condition condition;
    condition.require(where(text));
    return satisfying_rows(shard, condition);
}

std::vector<std::size_t> selected(const std::string & text)
{
    return selected(sample(), text);
}

// A condition and the rows (by position) it keeps.
struct selection_case
{
    const char * text;
    std::vector<std::size_t> expected;
};

TEST(row_condition, null_rules_and_three_valued_logic)
{
    const selection_case cases[] = {
        // Comparisons with NULL are unknown, and NOT of unknown stays unknown.
        {"i > 2", {3, 5}},
        {"NOT (i > 2)", {0, 4}},
        {"i != 5", {0, 4, 5}},
        {"i = NULL", {}},
        {"i != NULL", {}},
        // OR is true when one side is; AND false when one side is.
        {"i > 2 OR d > 1", {0, 2, 3, 5}},
        {"NOT (i > 2 AND d > 1)", {0, 4}},
        {"i > 2 AND d > 1", {5}},
        // Every NULL form is NULL.
        {"i IS NULL", {1, 2}},
        {"i IS NOT NULL", {0, 3, 4, 5}},
        {"d IS NULL", {1, 3}},
        {"s IS NULL", {1, 2}},
        {"ts IS NULL", {1, 2}},
        {"missing IS NULL", {0, 1, 2, 3, 4, 5}},
        {"missing = 1", {}},
        // Numbers compare across kinds, exactly.
        {"i = 1.0", {0}},
        {"d = 7", {5}},
        {"d < 0", {}},
        {"d = 0", {4}},
        {"i BETWEEN -3 AND 1", {0, 4}},
        {"i NOT BETWEEN -3 AND 1", {3, 5}},
        // IN: a hash look-up, numbers meeting across kinds as `=` has them.
        {"i IN (1, 7)", {0, 5}},
        {"i NOT IN (1, 7)", {3, 4}},
        {"d IN (7, 2)", {2, 5}},
        {"i IN (5.0, 1.5)", {3}},
        {"d IN (0.0)", {4}},
        {"s IN ('apple', 'cherry')", {0, 5}},
        {"s NOT IN ('apple')", {3, 4, 5}},
        // Texts by their bytes; patterns over whole texts.
        {"s = 'apple'", {0}},
        {"s >= 'b'", {3, 5}},
        {"s LIKE 'a%'", {0}},
        {"s LIKE '%an%'", {3}},
        {"s NOT LIKE 'a%'", {3, 4, 5}},
        {"s ILIKE 'apple'", {0, 4}},
        {"s ~ '^[ab].*'", {0, 3}},
        {"s !~ '^[ab].*'", {4, 5}},
        {"s ~* '^a.*'", {0, 4}},
        // Row times and timestamp cells.
        {"$timestamp >= 1970-01-01T00:00:03", {3, 4, 5}},
        {"$timestamp < 1970-01-01T00:00:01 OR $timestamp = 1970-01-01T00:00:05", {0, 5}},
        {"ts > 1970-01-01T00:00:20", {4, 5}},
        // Arithmetic: NULL in, NULL out; an int64 division by zero is NULL.
        {"i + 1 > 5", {3, 5}},
        {"i * 2 = -6", {4}},
        {"i / 0 IS NULL", {0, 1, 2, 3, 4, 5}},
        {"d / 2 = 0.75", {0}},
        // A double division by zero is NULL too, by 0.0, -0.0 or an int64 0,
        // as the select list has it: no infinity passes a test.
        {"d / 0.0 IS NULL", {0, 1, 2, 3, 4, 5}},
        {"d / -0.0 IS NULL", {0, 1, 2, 3, 4, 5}},
        {"d / 0 IS NULL", {0, 1, 2, 3, 4, 5}},
        {"i / 0.0 IS NULL", {0, 1, 2, 3, 4, 5}},
        {"d / d IS NULL", {1, 3, 4}},
        {"d / 0.0 > 1 OR NOT (d / -0.0 < 1) OR NOT (i / 0.0 = 1)", {}},
        {"d % 0.0 IS NULL AND d % -0.0 IS NULL", {0, 1, 2, 3, 4, 5}},
        // The IEEE remainder, as the select list takes it: 7.0 % 4.0 is -1.
        {"d % 4.0 = -1.0 OR d % 2 = -0.5", {0, 5}},
        {"-i = 3", {4}},
        {"i % 2 = 1", {0, 3, 5}},
        // NOT over the whole test it stands before: NOT (i IS NULL).
        {"NOT i IS NULL", {0, 3, 4, 5}},
        {"NOT i > 2", {0, 4}},
        {"NOT i + 1 > 5", {0, 4}},
        {"NOT i BETWEEN -3 AND 1", {3, 5}},
        {"NOT i IN (1, 7)", {3, 4}},
        {"NOT s LIKE 'a%'", {3, 4, 5}},
        {"NOT i > 2 AND d > 1", {0}},
        // Texts join as they are, int64 numbers in decimal; NULL in, NULL
        // out, and other kinds give NULL.
        {"s || '!' = 'apple!'", {0}},
        {"s || i = 'apple1'", {0}},
        {"i || s = '5banana'", {3}},
        {"s || s || s = 'AppleAppleApple'", {4}},
        {"s || '!' IS NULL", {1, 2}},
        {"s || i IS NULL", {1, 2}},
        {"d || 'x' IS NULL", {0, 1, 2, 3, 4, 5}},
        {"true", {0, 1, 2, 3, 4, 5}},
        {"false", {}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(selected(item.text), item.expected) << item.text;
}

// A pattern takes characters, not bytes: `_` and `.` one UTF-8 character
// of one to four bytes.
TEST(row_condition, patterns_match_characters)
{
    const auto shard =
        shard_builder{"t", {0, second, 2 * second, 3 * second, 4 * second}}
            .texts("w", {"na\xC3\xAFve", "naive", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "na\xFFve"})
            .build();
    const selection_case cases[] = {
        {"w LIKE 'na_ve'", {0, 1, 4}},
        {"w LIKE 'na__ve'", {}},
        {"w LIKE '__'", {2}},
        {"w LIKE '_'", {3}},
        {"w LIKE '\xE6\x97\xA5%'", {2}},
        {"w ~ 'na.ve'", {0, 1, 4}},
        {"w ~ '.'", {3}},
        {"w ~ 'na[\xC3\xAFi]ve'", {0, 1}},
        {"w ~ 'na\xC3\xAF?ve'", {0}},
        {"w ILIKE 'NA_VE'", {0, 1, 4}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(selected(shard, item.text), item.expected) << item.text;
}

// Symbol columns hold codes; the request's table says which columns they
// are and the request sends their tables. y and z share the table
// "colours", w has "shades"; y's codes are red, blue, NULL, one the table
// lacks and one of the empty text.
struct symbol_rows
{
    stored_shard shard = shard_builder{"t", {0, second, 2 * second, 3 * second, 4 * second}}
                             .integers("y", {1, 2, int64_null, 3, 4})
                             .integers("z", {2, 2, 1, 1, 1})
                             .integers("w", {1, 1, 1, 1, 1})
                             .texts("k", {"red", "red", "red", "blue", std::nullopt})
                             .build();
    query::ast::table_info table = [] {
        query::ast::table_info info;
        info.columns.emplace("y", kernel::column_info{kernel::column_type::symbol, 0, "colours"});
        info.columns.emplace("z", kernel::column_info{kernel::column_type::symbol, 1, "colours"});
        info.columns.emplace("w", kernel::column_info{kernel::column_type::symbol, 2, "shades"});
        info.columns.emplace("k", kernel::column_info{kernel::column_type::string, 3, std::nullopt});
        info.columns.emplace("v", kernel::column_info{kernel::column_type::symbol, 4, "unsent"});
        return info;
    }();
    symbol_texts sent{{"colours", {{1, "red"}, {2, "blue"}, {4, ""}}}, {"shades", {{1, "red"}}}};

    std::vector<std::size_t> selected(const std::string & text) const
    {
        row_condition condition;
        condition.read_symbols(table, sent);
        condition.require(where(text));
        return satisfying_rows(shard, condition);
    }
};

TEST(row_condition, symbol_columns_read_as_their_texts_where_codes_do_not_do)
{
    const symbol_rows rows;
    const selection_case cases[] = {
        // Matched, ordered or joined: the texts; a code the table lacks and
        // the empty text are NULL.
        {"y LIKE 'r%'", {0}},
        {"y ILIKE 'B%'", {1}},
        {"y ~ 'b.*'", {1}},
        {"y !~ 'b.*'", {0}},
        {"y > 'a'", {0, 1}},
        {"NOT (y > 'c')", {1}},
        {"y BETWEEN 'a' AND 'c'", {1}},
        {"y || '!' = 'red!'", {0}},
        {"y = 'red'", {0}},
        {"NOT (y = 'red')", {1}},
        // Against a string column, or a symbol column of another table.
        {"y = k", {0}},
        {"y < k", {1}},
        {"y = w", {0}},
        // Compared with codes, or with a column of the same table: codes.
        {"y = 1", {0}},
        {"y != 1", {1, 3, 4}},
        {"y IN (2, 3)", {1, 3}},
        {"y = z", {1}},
        {"y IS NULL", {2}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(rows.selected(item.text), item.expected) << item.text;
    EXPECT_THROW(rows.selected("v LIKE 'a%'"), unmodelled_request)
        << "a text of a table the request did not send";
    EXPECT_EQ(rows.selected("v = 1"), (std::vector<std::size_t>{})) << "codes need no table";
}

// An UPDATE's value computed from the row, by the rules of a condition's
// operands: a joined text is the row's own until the next value is asked.
TEST(row_condition, values_join_texts)
{
    const auto shard = sample();
    row_condition values;
    const auto exclaimed =
        values.add_value(query::make_condition(query::concat{}, query::identifier{"s"}, std::string{"!"}));
    const auto numbered = values.add_value(query::make_condition(
        query::concat{}, query::make_condition(query::concat{}, query::identifier{"i"}, std::string{":"}),
        query::identifier{"s"}));
    const auto text = [&](std::size_t slot, std::size_t row) {
        const auto value = values.value_of(slot, shard, row);
        if (is_null(value)) return std::string{"NULL"};
        return std::string{std::get<std::string_view>(value)};
    };
    EXPECT_EQ(text(exclaimed, 0), "apple!");
    EXPECT_EQ(text(exclaimed, 1), "NULL");
    EXPECT_EQ(text(exclaimed, 5), "cherry!");
    EXPECT_EQ(text(numbered, 0), "1:apple");
    EXPECT_EQ(text(numbered, 3), "5:banana");
    EXPECT_EQ(text(numbered, 4), "-3:Apple");
    EXPECT_EQ(text(numbered, 1), "NULL");
}

TEST(row_condition, every_condition_required_holds)
{
    const auto shard = sample();
    row_condition condition;
    condition.require(where("i > 0"));
    condition.require(where("d > 2"));
    condition.require(where("true"));
    EXPECT_EQ(satisfying_rows(shard, condition), (std::vector<std::size_t>{5}));
    EXPECT_EQ(satisfying_rows(shard, row_condition{}).size(), shard.size());
}

TEST(row_condition, refuses_what_it_does_not_read)
{
    for (const char * text : {"cast(i AS DOUBLE) > 1"}) {
        auto [parsed, expression, expectation] = query::parse_where(std::string{"WHERE "} + text);
        if (!parsed) continue;
        row_condition condition;
        EXPECT_THROW(condition.require(expression), unmodelled_request) << text;
    }
}

// Local time, the zone's offset at each instant added: 2024-10-27T00:30Z
// and 01:30Z both read 02:30 in Paris; 2038-07-01T16:00Z reads 12:00 in New
// York, in summer time after the years its zone file lists.
TEST(row_condition, at_time_zone_reads_local_time)
{
    const std::int64_t midnight = 1729987200;  // 2024-10-27T00:00:00Z
    const std::int64_t noon_2038 = 2161612800; // 2038-07-01T16:00:00Z
    const auto shard =
        shard_builder{"t",
                      {midnight * second, (midnight + 1800) * second, (midnight + 3600) * second,
                       (midnight + 5400) * second, noon_2038 * second}}
            .timestamps("ts", {yvo::timespec{midnight + 1800, 0}, yvo::timespec::null(), std::nullopt,
                               yvo::timespec{midnight + 5400, 0}, yvo::timespec{noon_2038, 0}})
            .build();
    const selection_case cases[] = {
        {"$timestamp AT TIME ZONE 'Europe/Paris' = 2024-10-27T02:30:00", {1, 3}},
        {"$timestamp AT TIME ZONE 'Europe/Paris' < 2024-10-27T02:30:00", {0, 2}},
        {"$timestamp AT TIME ZONE 'America/New_York' = 2038-07-01T12:00:00", {4}},
        {"ts AT TIME ZONE 'Europe/Paris' = 2024-10-27T02:30:00", {0, 3}},
        {"ts AT TIME ZONE 'Europe/Paris' IS NULL", {1, 2}},
        {"ts AT TIME ZONE 'America/New_York' >= 2038-07-01T12:00:00 OR ts AT TIME ZONE 'Asia/Tokyo' = "
         "2024-10-27T09:30:00",
         {0, 4}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(selected(shard, c.text), c.expected) << c.text;
    row_condition unknown;
    EXPECT_THROW(unknown.require(where("$timestamp AT TIME ZONE 'Mars/Base' = 2024-10-27T02:30:00")),
                 unmodelled_request);
}

// A time plus or minus another moves by the other read as a span from the
// epoch, as the client's evaluator computes it: a span longer than the time
// gives the epoch. Before, such arithmetic was NULL in every row. The sample's
// ts holds 10 s, NULL twice, 20 s, 30 s and 40 s 5 ns at the rows' 0 to 5 s.
TEST(row_condition, time_arithmetic_moves_by_a_span_from_the_epoch)
{
    const selection_case cases[] = {
        {"ts + 1970-01-01T00:00:05 > 1970-01-01T00:00:25", {4, 5}},
        {"NOT (ts + 1970-01-01T00:00:05 > 1970-01-01T00:00:25)", {0, 3}},
        {"ts + 1970-01-01T00:00:01 IS NULL", {1, 2}},
        {"ts - $timestamp = 1970-01-01T00:00:10", {0}},
        {"ts - $timestamp = 1970-01-01T00:00:35.000000005", {5}},
        {"$timestamp - ts = 1970-01-01", {0, 3, 4, 5}},
        {"1970-01-01T00:00:00.5 + $timestamp > 1970-01-01T00:00:04", {4, 5}},
        {"$timestamp - 1970-01-01T00:00:00.5 < 1970-01-01T00:00:01", {0, 1}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(selected(c.text), c.expected) << c.text;
}

TEST(row_condition, a_having_reads_aggregates_a_where_does_not)
{
    const auto having = query::make_condition(
        query::greater{},
        query::make_condition(query::aggregation_op{aggregation_type::sum}, query::identifier{"x"}),
        std::int64_t{4});
    EXPECT_TRUE(reads_aggregates(having));
    EXPECT_TRUE(reads_aggregates(query::make_condition(query::and_{}, where("i > 1"), having)));
    EXPECT_FALSE(reads_aggregates(where("i > 1 AND NOT (s LIKE 'a%')")));
}

// `i = 0 OR i = 1 OR ...`, `links` comparisons nested to the left as the
// parser nests a chain.
query::conditional_expression or_chain(std::int64_t links)
{
    query::conditional_expression chain = where("i = 0");
    for (std::int64_t k = 1; k < links; ++k)
        chain = query::make_condition(query::or_{}, std::move(chain),
                                      query::make_condition(query::equal{}, query::identifier{"i"}, k));
    return chain;
}

// The sample's rows `condition` keeps, compiled and evaluated within the
// stack of a thread of its own, as a node's.
std::vector<std::size_t> selected_on_a_thread(const query::conditional_expression & condition)
{
    const auto shard = sample();
    std::vector<std::size_t> rows;
    std::thread{[&] {
        row_condition compiled;
        compiled.require(condition);
        rows = satisfying_rows(shard, compiled);
    }}.join();
    return rows;
}

TEST(row_condition, a_chain_as_deep_as_the_decoder_takes)
{
    // The decoder takes trees up to 4096 deep: an OR chain that deep compiles
    // and evaluates within the stack of a node's thread.
    EXPECT_EQ(selected_on_a_thread(or_chain(4090)), (std::vector<std::size_t>{0, 3, 5}));
}

// A chain of ANDs or ORs decides as its pairs would, whichever way it is
// nested: the first deciding operand decides, else an unknown one leaves it
// unknown.
TEST(row_condition, chains_decide_as_nested_pairs)
{
    const selection_case cases[] = {
        {"i > 0 AND d > 0 AND s != 'x'", {0, 5}},
        {"(i > 0 AND d > 0) AND s != 'x'", {0, 5}},
        {"i > 0 AND (d > 0 AND s != 'x')", {0, 5}},
        {"NOT (i > 0 AND d > 0 AND s != 'x')", {4}},
        {"i > 6 OR d > 1.9 OR s = 'banana'", {2, 3, 5}},
        {"NOT (i > 6 OR d > 1.9 OR s = 'banana')", {0, 4}},
        {"NOT (i > 100 OR d > 100 OR ts > 1970-01-01T00:00:35)", {0, 4}},
        {"(i > 0 OR d > 0) AND (s = 'apple' OR s = 'cherry') AND $timestamp >= 1970-01-01T00:00:00", {0, 5}},
    };
    for (const auto & item : cases)
        EXPECT_EQ(selected(item.text), item.expected) << item.text;
}

// A chain far deeper than any tree the decoder takes (as a statement's long
// flat chain of conditions arrives) is one node over its operands: it
// compiles and evaluates without a level of the stack per link.
TEST(row_condition, a_flat_chain_costs_no_stack_per_link)
{
    auto chain = or_chain(200'000);
    EXPECT_EQ(selected_on_a_thread(chain), (std::vector<std::size_t>{0, 3, 5}));
    // Taken apart link by link: the tree's own destructor recurses.
    while (auto * link = std::get_if<query::condition_binary<query::or_>>(&chain.base())) {
        query::conditional_expression rest = std::move(link->get().lhs);
        chain = std::move(rest);
    }
}

// An int64 meets a double as its nearest double in IN as in `=`: 2^63 finds
// INT64_MAX, and 2^53 + 1 is 2^53 beside a double.
TEST(row_condition, in_meets_an_int64_as_its_nearest_double)
{
    constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
    const stored_shard shard = shard_builder{"t", {0, second, 2 * second}}
                                   .integers("i", {int64_max, 9007199254740993, 3})
                                   .doubles("d", {9223372036854775808.0, 9007199254740992.0, 3.5})
                                   .build();
    const selection_case cases[] = {
        {"(i + 2.0) IN (-20, 9223372036854775807)", {0}},
        {"d IN (-20, 9223372036854775807)", {0}},
        {"d IN (9007199254740993)", {1}},
        {"i IN (9223372036854775808.0, 9007199254740992.0)", {0, 1}},
        {"d NOT IN (9223372036854775807, 3)", {1, 2}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(selected(shard, c.text), c.expected) << c.text;
}

TEST(row_condition, a_long_in_list_is_one_look_up_a_row)
{
    // 40 000 values, of which the rows hold two: hashed once, not scanned per row.
    std::string list;
    for (int i = 0; i < 40'000; ++i)
        list += fmt::format("{}{}", i == 0 ? "" : ", ", 10 * i + 3);
    EXPECT_EQ(selected("i IN (" + list + ")"), (std::vector<std::size_t>{}));
    EXPECT_EQ(selected("i IN (" + list + ", 5, 7)"), (std::vector<std::size_t>{3, 5}));
}

} // namespace YVO_FILE_ID
