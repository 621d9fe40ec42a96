#include "language/grammar/column_definition.hpp"
#include "language/grammar/escaped_char.hpp"
#include "language/grammar/json_identifier.hpp"
#include "language/grammar/point.hpp"
#include "language/grammar/run_rule.hpp"
#include "language/grammar/statement_keywords.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace yvo::query::grammar {
namespace YVO_FILE_ID {

using testing::run;

TEST(json_identifier, reads_paths_after_json)
{
    const auto plain = run<identifier>(parse_json_identifier, "price");
    ASSERT_TRUE(plain.matched);
    EXPECT_EQ(plain.value.name, "price");
    EXPECT_TRUE(plain.value.json_path.empty());

    const auto qualified = run<identifier>(parse_json_identifier, "t.doc::json->>'id'");
    ASSERT_TRUE(qualified.matched);
    EXPECT_EQ(qualified.value.qualifier, "t");
    EXPECT_EQ(qualified.value.json_path, (json_path{std::string{"id"}}));

    const auto steps = run<identifier>(parse_json_identifier, "doc::JSON->'a'->0->'b'->>-1");
    ASSERT_TRUE(steps.matched);
    EXPECT_EQ(steps.value.json_path, (json_path{std::string{"a"}, 0, std::string{"b"}, -1}));
    EXPECT_EQ(steps.value.str(), "doc::JSON->'a'->0->'b'->>-1");
    EXPECT_EQ(run<identifier>(parse_json_identifier, "d::json->>+7").value.json_path, (json_path{7}));
    EXPECT_EQ(run<identifier>(parse_json_identifier, "d::json->>''").value.json_path,
              (json_path{std::string{}}));

    const auto spaced = run<identifier>(parse_json_identifier, "doc ::json->>'a'");
    EXPECT_TRUE(spaced.matched);
    EXPECT_EQ(spaced.end, 3u);

    struct refused_case
    {
        std::string_view text;
        std::size_t where;
    };
    for (const auto & [text, where] : {refused_case{"doc::json->'a'", 9},
                                       {"doc::json ->>'a'", 9},
                                       {"doc::xml->>'a'", 5},
                                       {"doc::json->>4294967296", 12},
                                       {"doc::json->>-2147483649", 13}})
        EXPECT_EQ(run<identifier>(parse_json_identifier, text).thrown_at, where) << text;
    EXPECT_EQ(run<identifier>(parse_json_identifier, "d::json->>-2147483648").value.json_path,
              (json_path{std::numeric_limits<std::int32_t>::min()}));
}

TEST(column_definition, reads_name_type_and_symbol_table)
{
    struct column_case
    {
        std::string_view text;
        kernel::column_type type;
        std::optional<std::string> symtable;
    };
    using kernel::column_type;
    const column_case cases[] = {
        {"price DOUBLE", column_type::double_, std::nullopt},
        {"price float", column_type::double_, std::nullopt},
        {"sym SYMBOL(mytable)", column_type::symbol, "mytable"},
        {"payload BINARY", column_type::blob, std::nullopt},
        {"payload blob", column_type::blob, std::nullopt},
        {"n BIGINT", column_type::int64, std::nullopt},
        {"n int64", column_type::int64, std::nullopt},
        {"name STRING(32)", column_type::string, std::nullopt},
        {"x DOUBLE(tbl)", column_type::double_, "tbl"},
        {"\"my col\" TIMESTAMP", column_type::timestamp, std::nullopt},
    };
    for (const auto & c : cases) {
        const auto got = run<column_description>(parse_column_definition, c.text);
        ASSERT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value.type, c.type) << c.text;
        EXPECT_EQ(got.value.symtable, c.symtable) << c.text;
    }
    const auto doubles = run<column_description>(parse_column_definition, "x DOUBLES");
    EXPECT_EQ(doubles.end, 8u);

    const auto first = run<column_description>(parse_column_definition, "sym SYMBOL");
    const auto second = run<column_description>(parse_column_definition, "sym SYMBOL");
    ASSERT_TRUE(first.value.symtable && second.value.symtable);
    EXPECT_TRUE(std::regex_match(*first.value.symtable, std::regex{"sym_[0-9a-f]{16}"}))
        << *first.value.symtable;
    EXPECT_NE(first.value.symtable, second.value.symtable);

    const auto real = run<column_description>(parse_column_definition, "x REAL");
    EXPECT_EQ(real.sink,
              "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL)");
    EXPECT_TRUE(real.thrown_at.has_value());
    EXPECT_EQ(run<column_description>(parse_column_definition, " 1x DOUBLE").sink, "column_name");
}

TEST(point, reads_the_six_kinds_in_order)
{
    struct point_case
    {
        std::string_view text;
        point_value value;
        std::size_t end;
    };
    const point_case cases[] = {
        {"42", std::int64_t{42}, 2},
        {"-42", std::int64_t{-42}, 3},
        {"+42", std::int64_t{42}, 3},
        {"42.0", 42.0, 4},
        {"42.", 42.0, 3},
        {".5", 0.5, 2},
        {"4e2", 400.0, 3},
        {"9223372036854775807", std::int64_t{9'223'372'036'854'775'807}, 19},
        {"2024-01-15", timespec{1'705'276'800, 0}, 10},
        {"2024 - 1", timespec{1'704'067'200, 0}, 4},
        {"ip(192.168.0.1)", std::int64_t{3'232'235'521}, 15},
        {"192.168.0.1", 192.168, 7},
        {"'abc'", std::string{"abc"}, 5},
        {"''", std::string{}, 2},
        {"'a\\'b'", std::string{"a'b"}, 6},
        {"'2024-01-15 10:30:00'", timespec{1'705'314'600, 0}, 21},
        {"'2024-01-15'", std::string{"2024-01-15"}, 12},
        {"  NULL", std::monostate{}, 6},
        {"NULLX", std::monostate{}, 4},
    };
    for (const auto & c : cases) {
        const auto got = run<point_value>(parse_point, c.text);
        ASSERT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value, c.value) << c.text;
        EXPECT_EQ(got.end, c.end) << c.text;
    }
    EXPECT_TRUE(std::isnan(std::get<double>(run<point_value>(parse_point, "nan").value)));
    EXPECT_EQ(std::get<double>(run<point_value>(parse_point, "-inf").value), -HUGE_VAL);
    EXPECT_EQ(std::get<double>(run<point_value>(parse_point, "Infinity").value), HUGE_VAL);
    // Too large for an integer: only its first four digits read, as a year,
    // and the statement then fails on the rest.
    const auto too_large = run<point_value>(parse_point, "9223372036854775808");
    EXPECT_TRUE(std::holds_alternative<timespec>(too_large.value));
    EXPECT_EQ(too_large.end, 4u);
    // A real beyond the double range is no real: the integer before its
    // exponent is read, and the statement fails on the rest, as an
    // expression does.
    const point_case overflowing[] = {
        {"1e309", std::int64_t{1}, 1},
        {"-1e309", std::int64_t{-1}, 2},
        {"2e308", std::int64_t{2}, 1},
        {"1.8e308", std::int64_t{1}, 1},
        {"1.7976931348623157e308", 1.7976931348623157e308, 22},
        {"-4.9e-324", -4.9e-324, 9},
    };
    for (const auto & c : overflowing) {
        const auto got = run<point_value>(parse_point, c.text);
        ASSERT_TRUE(got.matched) << c.text;
        EXPECT_EQ(got.value, c.value) << c.text;
        EXPECT_EQ(got.end, c.end) << c.text;
    }
    for (std::string_view text : {"5-3", "x"})
        EXPECT_FALSE(run<point_value>(parse_point, text).matched) << text;
    EXPECT_TRUE(run<point_value>(parse_point, "'abc").thrown_at.has_value());
}

TEST(escaped_char, reads_the_five_escapes)
{
    const std::tuple<std::string_view, bool, char> cases[] = {
        {"\\nx", true, '\n'}, {"\\r", true, '\r'}, {"\\t", true, '\t'}, {"\\\\", true, '\\'},
        {"\\'", true, '\''},  {"\\N", false, 0},   {"\\x", false, 0},   {"\\", false, 0},
    };
    for (const auto & [text, matched, value] : cases) {
        const auto got = run<char>(parse_escaped_char, text);
        EXPECT_EQ(got.matched, matched) << text;
        if (matched) {
            EXPECT_EQ(got.value, value) << text;
        }
        EXPECT_EQ(got.end, matched ? 2u : 0u) << text;
    }
}

TEST(statement_keywords, describe_their_vocabularies)
{
    const std::pair<std::string, std::string_view> cases[] = {
        {symbols_parser<join_type>{"asof types", asof_types_symbols()}.description(),
         "asof types (one of LEFT, RIGHT or FULL)"},
        {symbols_parser<interpolation_type>{"interpolation methods", interpolation_methods()}.description(),
         "interpolation methods (one of CONSTANT, LINEAR, CUBIC, BARYCENTRIC or LOGARITHMIC)"},
        {symbols_parser<interpolation_direction>{"interpolation limit directions", interpolation_directions()}
             .description(),
         "interpolation limit directions (one of FORWARD, BACKWARD, BOTH or NONE)"},
        {symbols_parser<finance::execution_engine_type>{"engine", engine_symbols()}.description(),
         "engine (one of COINBASE, CURRENEX or NASDAQ)"},
        {symbols_parser<finance::execution_mode>{"mode", mode_symbols()}.description(),
         "mode (one of TOP, FULL, COLLAPSED or COLLAPSED_DIFF_ONLY)"},
    };
    for (const auto & [description, expected] : cases)
        EXPECT_EQ(description, expected);

    const symbols_parser<finance::execution_mode> modes{"mode", mode_symbols()};
    const std::tuple<std::string_view, finance::execution_mode, std::size_t> lookups[] = {
        {"COLLAPSED_DIFF_ONLY", finance::execution_mode::collapsed_diff_only, 19},
        {"COLLAPSED_DIFF", finance::execution_mode::collapsed, 9},
        {"TOPX", finance::execution_mode::top, 3},
        {"  full", finance::execution_mode::full, 6},
    };
    for (const auto & [text, value, end] : lookups) {
        const auto got = run<finance::execution_mode>(
            [&](parse_context & context, finance::execution_mode & mode) {
                return modes.parse(context, mode);
            },
            text);
        EXPECT_TRUE(got.matched) << text;
        EXPECT_EQ(got.value, value) << text;
        EXPECT_EQ(got.end, end) << text;
    }

    const auto privileges = privilege_symbols();
    ASSERT_EQ(privileges.size(), 16u);
    EXPECT_EQ(privileges.back().second, auth::privilege::ALL);
    EXPECT_EQ(privileges[12].first, "SET_ACL");
    EXPECT_EQ(static_cast<std::uint64_t>(privileges[13].second), 0x1000u);

    parse_context fastest{"fastest", nullptr};
    yvo_exp_batch_push_mode_t mode{};
    ASSERT_TRUE(push_mode_parser().match(fastest, mode));
    EXPECT_EQ(mode, yvo_exp_batch_push_fast);
    EXPECT_EQ(std::string_view(fastest.pos), "est");
    parse_context upsert{"Upsert", nullptr};
    yvo_exp_batch_deduplication_mode_t dedup{};
    ASSERT_TRUE(deduplication_mode_parser().match(upsert, dedup));
    EXPECT_EQ(dedup, yvo_exp_batch_deduplication_mode_upsert);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query::grammar
