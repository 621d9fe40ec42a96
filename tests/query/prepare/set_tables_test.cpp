#include "query/prepare/set_tables.hpp"

#include "query/prepare/set_apart_sub_select_tables.hpp"

#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

table_source named(std::string table, std::string as = {})
{
    return named_identifier{std::move(as), identifier{std::move(table)}};
}

table_source find_source()
{
    return find_request{};
}

// A found entry as nodes send it: the alias with its zero byte.
kernel::search_result found(const std::string & alias, kernel::entry_type type = kernel::entry_type::ts)
{
    std::vector<std::uint8_t> bytes(alias.begin(), alias.end());
    bytes.push_back(0);
    return {yvo::buffer{slice{bytes.data(), bytes.size()}}, type};
}

std::uint32_t origin_of(const prerequest & prepared, const std::string & name)
{
    return static_cast<std::uint32_t>(prepared.tables.at(make_alias(name)).origin);
}

const table_source_list & none()
{
    static const table_source_list empty;
    return empty;
}

TEST(table_map, merging_adds_origins_and_keeps_the_first_alias)
{
    table_map tables;
    merge_table(tables, make_alias("t"), table_origin::from, make_alias("a"));
    merge_table(tables, make_alias("t"), table_origin::from, make_alias("b"));
    merge_table(tables, make_alias("t"), table_origin::join, make_alias("t"));
    insert_table_if_absent(tables, make_alias("t"), table_origin::lookup);
    insert_table_if_absent(tables, make_alias("s"), table_origin::lookup);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables.begin()->first.name, "s");
    EXPECT_EQ(static_cast<std::uint32_t>(tables.at(make_alias("t")).origin), 3u);
    EXPECT_EQ(tables.at(make_alias("t")).alias.name, "a");
    EXPECT_EQ(static_cast<std::uint32_t>(tables.at(make_alias("s")).origin), 4u);
    EXPECT_ANY_THROW((void)tables.at(make_alias("u")));
}

// Once their columns are known, the tables only sub-selects read leave the
// statement's tables, columns and all; a table that FROM or JOIN names stays
// there, whatever sub-select reads it too.
TEST(set_apart_sub_select_tables, only_the_tables_of_sub_selects_alone_move)
{
    prerequest prepared;
    merge_table(prepared.tables, make_alias("from"), table_origin::from, make_alias("from"));
    merge_table(prepared.tables, make_alias("joined"), table_origin::join, make_alias("joined"));
    insert_table_if_absent(prepared.tables, make_alias("from"), table_origin::lookup);
    insert_table_if_absent(prepared.tables, make_alias("only"), table_origin::lookup);
    prepared.tables.at(make_alias("only"))
        .table_columns.columns.emplace("n", kernel::column_info{kernel::column_type::int64, 0, {}});
    ASSERT_EQ(set_apart_sub_select_tables{prepared}.execute(), yvo_e_ok);

    ASSERT_EQ(prepared.tables.size(), 2u);
    EXPECT_TRUE(prepared.tables.contains(make_alias("from")));
    EXPECT_TRUE(prepared.tables.contains(make_alias("joined")));
    ASSERT_EQ(prepared.sub_select_tables.size(), 1u);
    EXPECT_EQ(prepared.sub_select_tables.at(make_alias("only")).table_columns.columns.size(), 1u);
    EXPECT_EQ(find_sub_select_table(prepared.tables, prepared.sub_select_tables, "only"),
              &prepared.sub_select_tables.at(make_alias("only")));
    EXPECT_EQ(find_sub_select_table(prepared.tables, prepared.sub_select_tables, "from"),
              &prepared.tables.at(make_alias("from")));
    EXPECT_EQ(find_sub_select_table(prepared.tables, prepared.sub_select_tables, "nosuch"), nullptr);
}

TEST(table_map, inserting_in_front_keeps_substitute_keys_usable)
{
    table_map tables;
    merge_table(tables, make_alias("z"), table_origin::from, make_alias("z"));
    const conditional_expression node{true};
    tables.at(make_alias("z")).find_substitutes.emplace(&node, conditional_expression{false});
    for (const char * name : {"a", "b", "c"})
        merge_table(tables, make_alias(name), table_origin::from, make_alias(name));
    EXPECT_EQ(tables.at(make_alias("z")).find_substitutes.count(&node), 1u);
}

TEST(set_tables, names_finds_and_joins)
{
    prerequest prepared;
    const table_source_list from{named("t"), find_source()};
    const table_source_list join{find_source()};
    prepared.found_entries.joined_tables.push_back(found("t"));
    prepared.found_entries.joined_tables.push_back(found("u"));
    ASSERT_EQ((set_tables{from, join, nullptr, false, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(origin_of(prepared, "t"), 3u);
    EXPECT_EQ(origin_of(prepared, "u"), 2u);
    EXPECT_TRUE(prepared.errors.messages.empty());
}

TEST(set_tables, a_list_without_tables_is_refused_unless_missing_tables_are_ignored)
{
    const table_source_list from{find_source()};
    for (const bool ignore : {false, true}) {
        prerequest prepared;
        prepared.found_entries.tables.push_back(found("blob", kernel::entry_type::blob));
        const yvo_error_t code = set_tables{from, none(), nullptr, ignore, prepared}.execute();
        if (ignore) {
            EXPECT_EQ(code, yvo_e_ok);
            EXPECT_TRUE(prepared.errors.messages.empty());
        } else {
            EXPECT_EQ(code, yvo_e_alias_not_found);
            EXPECT_EQ(prepared.errors.concat_errors(), "Could not find any table.");
        }
        EXPECT_TRUE(prepared.tables.empty());
    }
    // set_entries keeps entries of any type.
    prerequest prepared;
    prepared.found_entries.tables.push_back(found("blob", kernel::entry_type::blob));
    EXPECT_EQ((set_entries{from, none(), prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(origin_of(prepared, "blob"), 1u);
}

TEST(set_tables, qualified_names_and_joins_that_fail)
{
    prerequest prepared;
    const table_source_list from{named("t", "a"), named("t", "b")};
    table_source_list join;
    join.push_back(named_identifier{{}, identifier{"x", "y"}});
    EXPECT_EQ((set_tables{from, join, nullptr, false, prepared}.execute()), yvo_e_invalid_query);
    EXPECT_EQ(
        prepared.errors.concat_errors(),
        "Expected a table name instead of qualified column: x.y. Please quote table names containing dots.\n"
        "Could not find any table for the right part of the join.");
    EXPECT_EQ(prepared.tables.at(make_alias("t")).alias.name, "a");

    prerequest entries;
    EXPECT_EQ((set_entries{none(), none(), entries}.execute()), yvo_e_invalid_argument);
    EXPECT_TRUE(entries.errors.messages.empty());
}

TEST(set_tables, as_tables_sources_enter_the_pseudo_table)
{
    prerequest prepared;
    const table_source_list from{as_tables_request{}};
    prepared.found_entries.as_tables.emplace_back(find_request{}, std::vector<kernel::search_result>{});
    ASSERT_EQ((set_tables{from, none(), nullptr, false, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(origin_of(prepared, reserved::table::as_tables.name), 1u);
}

TEST(set_tables, sub_selects_enter_their_tables_as_lookups)
{
    prerequest prepared;
    ast::parsed_select select;
    sub_select reading_t{{}, "t", {}, {}};
    sub_select reading_s{{}, "s", {}, {}};
    select.select_list.emplace_back(
        make_binary(plus{}, expression{variant::recursive_wrapper<sub_select>{reading_t}},
                    expression{variant::recursive_wrapper<sub_select>{reading_s}}),
        std::string{}, std::string{});
    const table_source_list from{named("t")};
    ASSERT_EQ((set_tables{from, none(), &select, false, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(origin_of(prepared, "t"), 1u);
    EXPECT_EQ(origin_of(prepared, "s"), 4u);
}

} // namespace YVO_FILE_ID
