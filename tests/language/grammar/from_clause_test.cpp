#include "language/grammar/from_clause.hpp"
#include "language/grammar/interpolate_clause.hpp"
#include "language/grammar/join_clause.hpp"
#include "run_rule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;

constexpr std::string_view plain_text = "table_name or FIND(...), ...";
constexpr std::string_view qualified_text = "table_name or FIND(...) or AS_TABLES(FIND(...)), ...";
constexpr std::string_view asof_text = "asof types (one of LEFT, RIGHT or FULL)";
constexpr std::string_view methods_text =
    "interpolation methods (one of CONSTANT, LINEAR, CUBIC, BARYCENTRIC or LOGARITHMIC)";
constexpr std::string_view directions_text =
    "interpolation limit directions (one of FORWARD, BACKWARD, BOTH or NONE)";

// Each source as "name/alias", "find" or "as_tables".
std::vector<std::string> describe(const table_source_list & sources)
{
    std::vector<std::string> out;
    for (const auto & source : sources) {
        if (const auto * named = std::get_if<named_identifier>(&source))
            out.push_back(named->table.str() + "/" + named->alias);
        else
            out.push_back(source.index() == 1 ? "find" : "as_tables");
    }
    return out;
}

struct sources_case
{
    bool qualified;
    std::string_view text;
    std::vector<std::string> sources;
    std::size_t end;
};

TEST(from_clause, reads_names_aliases_finds_and_as_tables)
{
    const sources_case cases[] = {
        {false, "t", {"t/"}, 1},
        {false, " t AS x", {"t/x"}, 7},
        {false, "t as \"x y\"", {"t/x y"}, 10},
        {false, "t x", {"t/"}, 1},
        {false, "t ASOF JOIN u", {"t/"}, 1},
        {false, "a, b AS c, FIND(TAG='x')", {"a/", "b/c", "find"}, 24},
        {false, "a,", {"a/"}, 1},
        {false, "a , ", {"a/"}, 1},
        {false, "WHERE", {"WHERE/"}, 5},
        {false, "db.t", {"db/"}, 2},
        {false, "FIND(TYPE=TS)", {"find"}, 13},
        {false, "AS_TABLES(FIND(TAG='x'))", {"AS_TABLES/"}, 9},
        {false, "\"findings\"", {"findings/"}, 10},
        // The qualified form: qualified names and AS_TABLES(FIND(...)).
        {true, "db.t", {"db.t/"}, 4},
        {true, "AS_TABLES(FIND(TYPE=BLOB))", {"as_tables"}, 26},
        {true, "AS_TABLES ( FIND(TAG='x') ) , t", {"as_tables", "t/"}, 31},
        {true, "AS_TABLES2", {"AS_TABLES2/"}, 10},
        {true, "AS_TABLES_x AS y", {"AS_TABLES_x/y"}, 16},
    };
    for (const auto & c : cases) {
        const auto got = c.qualified ? run<table_source_list>(parse_qualified_table_sources, c.text)
                                     : run<table_source_list>(parse_table_sources, c.text);
        ASSERT_TRUE(got.matched) << c.text << " " << got.sink;
        EXPECT_EQ(describe(got.value), c.sources) << c.text;
        EXPECT_EQ(got.end, c.end) << c.text;
    }
}

TEST(from_clause, refusals_end_the_parse)
{
    struct failure
    {
        bool qualified;
        std::string_view text;
        std::size_t at;
        std::string_view sink;
        std::string_view description;
    };
    const failure cases[] = {
        {false, "", 0, plain_text, ""},
        {false, "  1", 2, plain_text, ""},
        {true, ",", 0, qualified_text, ""},
        {false, "t AS", 4, plain_text, ""},
        {false, "FIND(TYPE=BLOB)", 0, "", "no type, found type: blob"},
        {false, "a, FIND(TAG='x' AND TYPE=INT)", 2, "", "no type, found type: integer"},
        {true, "FIND(TYPE=STRING)", 0, "", "no type, found type: string"},
        {false, "findings", 4, "(find_expression AND ...)", ""},
        {true, "AS_TABLES t", 10, qualified_text, ""},
        {true, "AS_TABLES(t)", 10, qualified_text, ""},
    };
    for (const auto & c : cases) {
        const auto got = c.qualified ? run<table_source_list>(parse_qualified_table_sources, c.text)
                                     : run<table_source_list>(parse_table_sources, c.text);
        ASSERT_TRUE(got.thrown_at) << c.text;
        EXPECT_EQ(*got.thrown_at, c.at) << c.text;
        EXPECT_EQ(got.sink, c.sink) << c.text;
        if (!c.description.empty()) {
            EXPECT_EQ(got.description, c.description) << c.text;
        }
    }
}

TEST(interpolate_clause, reads_method_and_direction)
{
    struct accepted
    {
        std::string_view text;
        interpolation_spec expected;
    };
    const accepted cases[] = {
        {"INTERPOLATE(method=LINEAR)", {interpolation_type::linear, interpolation_direction::forward}},
        {"interpolate ( METHOD = cubic , Limit_Direction = both )",
         {interpolation_type::cubic, interpolation_direction::both}},
        {"INTERPOLATE(method=LOGARITHMIC, limit_direction=NONE)",
         {interpolation_type::logarithmic, interpolation_direction::none}},
        {"INTERPOLATE(method=BARYCENTRIC)",
         {interpolation_type::barycentric, interpolation_direction::forward}},
    };
    for (const auto & c : cases) {
        const auto got = run<interpolation_spec>(parse_interpolate_clause, c.text);
        ASSERT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value, c.expected) << c.text;
        EXPECT_EQ(got.end, c.text.size()) << c.text;
    }

    const auto absent = run<interpolation_spec>(parse_interpolate_clause, "INTERPOLATED(method=LINEAR)");
    EXPECT_FALSE(absent.matched);
    EXPECT_FALSE(absent.thrown_at);
    EXPECT_EQ(absent.end, 0u);
    EXPECT_EQ(absent.sink, "");

    struct failure
    {
        std::string_view text;
        std::size_t at;
        std::string_view sink;
    };
    const failure failures[] = {
        {"INTERPOLATE method=LINEAR", 12, ""},
        {"INTERPOLATE(method=SPLINE)", 19, methods_text},
        {"INTERPOLATE(method= SPLINE)", 19, methods_text},
        {"INTERPOLATE(method=LINEAR,)", 26, methods_text},
        {"INTERPOLATE(method=LINEAR, limit_direction=UP)", 43, directions_text},
        {"INTERPOLATE(method=LINEARX)", 25, methods_text},
        {"INTERPOLATE(method=LINEAR, limit_direction=BOTH", 47, directions_text},
    };
    for (const auto & c : failures) {
        const auto got = run<interpolation_spec>(parse_interpolate_clause, c.text);
        ASSERT_TRUE(got.thrown_at) << c.text;
        EXPECT_EQ(*got.thrown_at, c.at) << c.text;
        EXPECT_EQ(got.sink, c.sink) << c.text;
    }
}

TEST(join_clause, reads_the_sources_and_one_join)
{
    const auto none = run<joined_keys>(parse_join_clause, "t1");
    ASSERT_TRUE(none.matched);
    EXPECT_EQ(none.value.type, join_type::none);
    EXPECT_EQ(describe(none.value.left_tables), std::vector<std::string>{"t1/"});
    EXPECT_TRUE(none.value.right_tables.empty());
    EXPECT_TRUE(none.value.lookback.is_zero());
    EXPECT_TRUE(none.value.step.is_zero());
    EXPECT_EQ(none.value.interpolation,
              (interpolation_spec{interpolation_type::constant, interpolation_direction::forward}));
    EXPECT_EQ(none.sink, asof_text);

    struct accepted
    {
        std::string_view text;
        join_type type;
        interpolation_spec interpolation;
        time::duration lookback;
        std::size_t end;
    };
    const interpolation_spec constant{interpolation_type::constant, interpolation_direction::forward};
    const accepted cases[] = {
        {"t1 LEFT ASOF JOIN t2", join_type::left, constant, {}, 20},
        {"t1 right asof join t2", join_type::right, constant, {}, 21},
        {"t1 FULL ASOF JOIN t2 INTERPOLATE(method=LINEAR)",
         join_type::full,
         {interpolation_type::linear, interpolation_direction::forward},
         {},
         47},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK 5min", join_type::left, constant, {0, 0, 0, 300, 0}, 39},
        {"t1 LEFTASOF JOIN t2", join_type::left, constant, {}, 19},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK 1d INTERPOLATE(method=LINEAR)",
         join_type::left,
         constant,
         {0, 0, 1, 0, 0},
         37},
    };
    for (const auto & c : cases) {
        const auto got = run<joined_keys>(parse_join_clause, c.text);
        ASSERT_TRUE(got.matched) << c.text << " " << got.sink;
        EXPECT_EQ(got.value.type, c.type) << c.text;
        EXPECT_EQ(describe(got.value.left_tables), std::vector<std::string>{"t1/"}) << c.text;
        EXPECT_EQ(describe(got.value.right_tables), std::vector<std::string>{"t2/"}) << c.text;
        EXPECT_EQ(got.value.interpolation, c.interpolation) << c.text;
        EXPECT_EQ(got.value.lookback, c.lookback) << c.text;
        EXPECT_TRUE(got.value.ranges.ranges.empty()) << c.text;
        EXPECT_EQ(got.end, c.end) << c.text;
    }
}

TEST(join_clause, asof_join_range_takes_the_generator)
{
    const auto got = run<joined_keys>(parse_join_clause,
                                      "t1 ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h) WITH LOOKBACK 1h");
    ASSERT_TRUE(got.matched) << got.sink;
    EXPECT_EQ(got.value.type, join_type::time_ranges);
    EXPECT_TRUE(got.value.right_tables.empty());
    ASSERT_EQ(got.value.ranges.ranges.size(), 1u);
    EXPECT_EQ(got.value.ranges.ranges.front().begin, (timespec{1'609'459'200, 0}));
    EXPECT_EQ(got.value.ranges.ranges.front().end, (timespec{1'609'545'600, 0}));
    EXPECT_EQ(got.value.step, (time::duration{0, 0, 0, 3600, 0}));
    EXPECT_EQ(got.value.lookback, (time::duration{0, 0, 0, 3600, 0}));
}

TEST(join_clause, refusals_end_the_parse)
{
    struct failure
    {
        std::string_view text;
        std::size_t at;
        std::string_view sink;
    };
    const failure cases[] = {
        {"t1 LEFT ASOF JOIN", 17, qualified_text},
        {"t1 LEFT ASOF JOIN t2 WITH LOOKBACK", 34, qualified_text},
        {"t1 LEFT ASOF JOIN t2 WITH t3", 25, qualified_text},
        {"t1 LEFT JOIN t2", 7, asof_text},
        {"t1 LEFT ASOF JOINED t2", 12, asof_text},
        {"t1 FULLY", 7, asof_text},
        {"", 0, qualified_text},
    };
    for (const auto & c : cases) {
        const auto got = run<joined_keys>(parse_join_clause, c.text);
        ASSERT_TRUE(got.thrown_at) << c.text;
        EXPECT_EQ(*got.thrown_at, c.at) << c.text;
        EXPECT_EQ(got.sink, c.sink) << c.text;
    }
    // ASOF JOIN with a table: the generator is required.
    EXPECT_TRUE(run<joined_keys>(parse_join_clause, "t1 ASOF JOIN t2").thrown_at);
}

TEST(joined_from, records_its_text_before_the_sources)
{
    std::string_view sink;
    parse_context context{"t", &sink};
    joined_keys keys;
    ASSERT_TRUE(parse_joined_from(context, keys));
    EXPECT_EQ(sink, asof_text);

    const auto empty = run<joined_keys>(parse_joined_from, "  ");
    ASSERT_TRUE(empty.thrown_at);
    EXPECT_EQ(empty.sink, qualified_text);
    EXPECT_EQ(std::string_view{"table_name or FIND(...), ... [(LEFT or RIGHT or OUTER) ASOF JOIN table_name]"}
                  .size(),
              76u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
