#include "query/prepare/locate_timezones.hpp"
#include "query/prepare/name_columns.hpp"

#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

client_function item(std::string text, std::string alias = {})
{
    return client_function{expression{identifier{text}}, std::move(alias), text};
}

TEST(name_columns, names_positions_and_quotes)
{
    prerequest prepared;
    prepared.client_functions = {item("x", "V"), item("x", "v"), item(R"("d")"), item(R"(concat(s, '"q"'))"),
                                 item(R"('open "a")")};
    ASSERT_EQ(name_columns{prepared}.execute(), yvo_e_ok);
    EXPECT_EQ(std::vector<std::string>(prepared.names.begin(), prepared.names.end()),
              (std::vector<std::string>{"V", "v", "d", R"(concat(s, '"q"'))", R"('open "a")"}));
    std::uint64_t expected = 0;
    for (const auto & f : prepared.client_functions)
        EXPECT_EQ(f.column_index, expected++);
}

TEST(name_columns, a_repeated_name_stops_at_the_second)
{
    struct repeat_case
    {
        std::vector<client_function> items;
        const char * message;
    };
    const std::vector<repeat_case> cases = {
        {{item("x", "v"), item("d", "v")}, "Column names shall be unique (see 'v')"},
        {{item("a", "x"), item("x")}, "Column names shall be unique (see 'x')"},
        {{item("x"), item(R"("x")")}, "Column names shall be unique (see 'x')"},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        prepared.client_functions.assign(c.items.begin(), c.items.end());
        EXPECT_EQ(name_columns{prepared}.execute(), yvo_e_invalid_query);
        EXPECT_EQ(prepared.errors.concat_errors(), c.message);
        EXPECT_EQ(prepared.client_functions.front().column_index, 0u);
        EXPECT_FALSE(prepared.client_functions.back().column_index.has_value());
        EXPECT_EQ(prepared.names.size(), 1u);
    }
}

conditional_expression zoned(std::string zone, conditional_expression operand = identifier{"$timestamp"})
{
    return make_condition(at_time_zone{std::move(zone)}, std::move(operand));
}

const at_time_zone & zone_of(const conditional_expression & condition)
{
    return get_unary<at_time_zone>(condition)->op;
}

TEST(locate_timezones, copies_the_conditions_and_binds_their_zones)
{
    prerequest prepared;
    const conditional_expression prewhere{true};
    const conditional_expression where =
        make_condition(equal{}, zoned("+05"), conditional_expression{std::int64_t{1}});
    const conditional_expression having =
        zoned("UTC", make_condition(plus{}, zoned("Europe/Paris"), std::int64_t{1}));
    prepared.client_functions.emplace_back(
        make_unary(at_time_zone{"UTC"}, expression{identifier{"$timestamp"}}), std::string{}, "t");
    ASSERT_EQ((locate_timezones{prewhere, where, having, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.prewhere, prewhere);
    // The copy is the prerequest's own: the statement's nodes stay unbound.
    const auto & offset = zone_of(get_binary<equal>(prepared.where)->lhs);
    EXPECT_EQ(offset.zone, "Etc/GMT-5");
    EXPECT_NE(offset.zone_handle, nullptr);
    EXPECT_EQ(zone_of(get_binary<equal>(where)->lhs).zone_handle, nullptr);
    // A zone inside another's operand, below arithmetic, is bound too.
    const auto & outer = *get_unary<at_time_zone>(prepared.having);
    EXPECT_NE(outer.op.zone_handle, nullptr);
    EXPECT_NE(zone_of(get_binary<plus>(outer.operand)->lhs).zone_handle, nullptr);
    EXPECT_NE(get_unary<at_time_zone>(prepared.client_functions.front().expression)->op.zone_handle, nullptr);
}

TEST(locate_timezones, unknown_and_directly_nested_zones)
{
    const conditional_expression none{true};
    {
        prerequest prepared;
        EXPECT_EQ((locate_timezones{none, zoned("Mars/Base"), none, prepared}.execute()),
                  yvo_e_invalid_argument);
        EXPECT_EQ(prepared.errors.concat_errors(), "Invalid timezone specified: 'Mars/Base'");
    }
    {
        prerequest prepared;
        prepared.client_functions.emplace_back(
            make_unary(at_time_zone{"Mars/Base"}, expression{identifier{"x"}}), std::string{}, "x");
        EXPECT_EQ((locate_timezones{none, zoned("UTC"), none, prepared}.execute()), yvo_e_invalid_argument);
        EXPECT_NE(zone_of(prepared.where).zone_handle, nullptr);
    }
    {
        prerequest prepared;
        const auto nested = zoned("UTC", zoned("Mars/Base"));
        EXPECT_EQ((locate_timezones{none, nested, none, prepared}.execute()), yvo_e_not_implemented);
        EXPECT_EQ(prepared.errors.concat_errors(), "Nested AT TIME ZONE operations are not allowed");
        EXPECT_EQ(zone_of(prepared.where).zone_handle, nullptr);
    }
}

} // namespace YVO_FILE_ID
