// The preparation passes of the statements with a fixed result table, the
// finalization that lays their executors' columns out, and the small
// texts and messages of the SHOW executors.

#include "language/parse/reserved.hpp"
#include "query/executors/result_table.hpp"
#include "query/executors/show_table.hpp"
#include "query/executors/show_users.hpp"
#include "query/finalize/fixed_results.hpp"
#include "query/prepare/show_result_columns.hpp"
#include "query/prepare/validate_tags.hpp"
#include "serialization/protocol/common/disk_usage.hpp"
#include "serialization/protocol/control/users_info.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

struct listed_item
{
    std::string qualifier;
    std::string name;
    std::string text;
    std::uint64_t position = 0;

    friend bool operator==(const listed_item &, const listed_item &) = default;
};

std::ostream & operator<<(std::ostream & out, const listed_item & item)
{
    return out << item.qualifier << "." << item.name << " '" << item.text << "' @" << item.position;
}

std::vector<listed_item> items_of(const prerequest & prepared)
{
    std::vector<listed_item> out;
    for (const client_function & item : prepared.client_functions) {
        const auto & column = std::get<identifier>(item.expression.base());
        EXPECT_TRUE(item.alias.empty());
        EXPECT_FALSE(item.hidden);
        out.push_back({column.qualifier, column.name, item.text, item.column_index.value()});
    }
    return out;
}

std::vector<std::string> names_of(const prerequest & prepared)
{
    return {prepared.names.begin(), prepared.names.end()};
}

void add_entries(prerequest & prepared, std::initializer_list<const char *> names)
{
    for (const char * name : names)
        prepared.tables.emplace(make_alias(name), table_info{table_origin::from, make_alias(name)});
}

TEST(fixed_result_passes, show_tables_declares_one_column_over_the_table_pseudo_table)
{
    prerequest prepared;
    ASSERT_EQ(show_tables{prepared}.execute(), yvo_e_ok);
    ASSERT_EQ(show_tables{prepared}.execute(), yvo_e_ok);
    ASSERT_EQ(prepared.tables.size(), 1u);
    EXPECT_EQ(prepared.tables.begin()->first.name, "$table");
    EXPECT_TRUE(prepared.tables.begin()->second.table_columns.columns.empty());
    EXPECT_EQ(items_of(prepared).front(), (listed_item{"$table", "name", "name", 0}));
    EXPECT_EQ(names_of(prepared).front(), "name");
}

TEST(fixed_result_passes, show_table_and_grants_group_their_items_by_table)
{
    prerequest table;
    add_entries(table, {"b", "a"});
    ASSERT_EQ(set_show_table{table}.execute(), yvo_e_ok);
    const auto items = items_of(table);
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[0], (listed_item{"", "$table", "$table", 0}));
    EXPECT_EQ(items[1], (listed_item{"a", "column", "column", 1}));
    EXPECT_EQ(items[6], (listed_item{"a", "symbol table", "symbol table", 6}));
    EXPECT_EQ(items[7], (listed_item{"a", "has $timestamp", "has $timestamp", 7}));
    EXPECT_EQ(items[8], (listed_item{"b", "column", "column", 1}));
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"$table", "column", "type", "no.", "shard size",
                                                         "ttl", "symbol table", "has $timestamp"}));

    prerequest grants;
    add_entries(grants, {"e2", "e1"});
    ASSERT_EQ(set_show_grants_entries{grants}.execute(), yvo_e_ok);
    EXPECT_EQ(items_of(grants),
              (std::vector<listed_item>{{"", "$table", "$table", 0},
                                        {"e1", "uid", "uid", 1},
                                        {"e1", "privileges", "privileges", 2},
                                        {"e1", "inherited privileges", "inherited privileges", 3},
                                        {"e2", "uid", "uid", 1},
                                        {"e2", "privileges", "privileges", 2},
                                        {"e2", "inherited privileges", "inherited privileges", 3}}));
    EXPECT_EQ(names_of(grants),
              (std::vector<std::string>{"$table", "uid", "privileges", "inherited privileges"}));

    prerequest none;
    ASSERT_EQ(set_show_grants_entries{none}.execute(), yvo_e_ok);
    EXPECT_EQ(items_of(none).size(), 1u);
}

TEST(fixed_result_passes, maintenance_columns_restart_at_one_per_table)
{
    prerequest trim;
    add_entries(trim, {"t2", "t1"});
    ASSERT_EQ(add_trim_columns{trim}.execute(), yvo_e_ok);
    EXPECT_EQ(items_of(trim), (std::vector<listed_item>{{"", "$table", "$table", 0},
                                                        {"t1", "count", "count", 1},
                                                        {"t1", "bytes", "bytes", 2},
                                                        {"t2", "count", "count", 1},
                                                        {"t2", "bytes", "bytes", 2}}));
    EXPECT_EQ(names_of(trim), (std::vector<std::string>{"$table", "count", "bytes"}));

    prerequest analyze;
    add_entries(analyze, {"t"});
    ASSERT_EQ(add_analyze_columns{analyze}.execute(), yvo_e_ok);
    EXPECT_EQ(names_of(analyze), (std::vector<std::string>{"$table", "shard offset", "error count"}));
    prerequest repair;
    ASSERT_EQ(add_repair_columns{repair}.execute(), yvo_e_ok);
    EXPECT_EQ(names_of(repair), (std::vector<std::string>{"$table", "count", "error count"}));

    ast::parsed_show_disk_usage nothing;
    prerequest refused;
    EXPECT_EQ((show_disk_usage{nothing, refused}.execute()), yvo_e_invalid_argument);
    EXPECT_TRUE(refused.client_functions.empty());
    EXPECT_TRUE(refused.names.empty());
}

TEST(fixed_result_passes, users_properties_and_tags)
{
    prerequest users;
    for (std::uint64_t w : {3u, 1u, 2u}) {
        chord::arc arc;
        arc.center.reference = yvo::id{w, 0, 0, 0};
        users.token.ring.arcs.push_back(arc);
    }
    // A node table already there is kept as it is.
    add_entries(users, {to_string(yvo::id{1, 0, 0, 0}).c_str()});
    ASSERT_EQ(set_show_users{users}.execute(), yvo_e_ok);
    EXPECT_EQ(users.tables.size(), 3u);
    const auto items = items_of(users);
    ASSERT_EQ(items.size(), 16u);
    EXPECT_EQ(items[0], (listed_item{"", "$table", "$table", 0}));
    EXPECT_EQ(items[1], (listed_item{to_string(yvo::id{3, 0, 0, 0}), "user name", "user name", 1}));
    EXPECT_EQ(items[15], (listed_item{to_string(yvo::id{2, 0, 0, 0}), "disabled", "disabled", 5}));
    EXPECT_EQ(names_of(users), (std::vector<std::string>{"$node", "user name", "uid", "privileges",
                                                         "super user", "disabled"}));

    prerequest properties;
    ASSERT_EQ(set_show_user_properties{properties}.execute(), yvo_e_ok);
    EXPECT_EQ(properties.tables.begin()->first.name, "$none");
    EXPECT_EQ(items_of(properties), (std::vector<listed_item>{{"$none", "property", "property", 0},
                                                              {"$none", "value", "value", 1}}));

    prerequest tags;
    add_entries(tags, {"c", "a", "b"});
    ASSERT_EQ(set_get_tags_entries{tags}.execute(), yvo_e_ok);
    EXPECT_EQ(items_of(tags),
              (std::vector<listed_item>{{"", "a", "a", 0}, {"", "b", "b", 1}, {"", "c", "c", 2}}));
    EXPECT_EQ(names_of(tags), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(validate_tags, checks_every_tag_before_the_entries)
{
    struct case_row
    {
        std::vector<std::string> tags;
        std::vector<const char *> entries;
        yvo_error_t code;
        std::string message;
    };
    const std::string longest(1024, 't');
    const std::string too_long(1025, 't');
    const std::string long_reserved = ".." + std::string(1998, 'x');
    const std::vector<case_row> cases{
        {{longest, ".", ".a"}, {"e"}, yvo_e_ok, ""},
        {{too_long},
         {"e"},
         yvo_e_alias_too_long,
         "Tag '" + too_long + "' is too long (max 1024 characters)."},
        {{long_reserved},
         {"e"},
         yvo_e_alias_too_long,
         "Tag '" + long_reserved + "' is too long (max 1024 characters)."},
        {{"a", ""}, {"..e"}, yvo_e_invalid_argument, "Cannot process empty tag."},
        {{"..a"}, {"e"}, yvo_e_invalid_argument, "Cannot process reserved tag '..a'."},
        {{"a"}, {"e", "..r"}, yvo_e_invalid_argument, "Cannot process tags for reserved alias '..r'."},
    };
    for (const case_row & c : cases) {
        prerequest prepared;
        for (const char * entry : c.entries)
            prepared.tables.emplace(make_alias(entry), table_info{table_origin::from, make_alias(entry)});
        ast::parsed_detach_tags statement;
        statement.tags = c.tags;
        EXPECT_EQ((validate_tags{prepared, prepared.tables, statement}.execute()), c.code) << c.message;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message);
    }
}

TEST(fixed_result_columns, lays_out_each_tables_columns_with_the_table_name)
{
    prerequest prepared;
    add_entries(prepared, {"e1", "e2", "e3"});
    ASSERT_EQ(set_show_grants_entries{prepared}.execute(), yvo_e_ok);
    intermediate_results results;
    results.initialize(prepared);
    results.statement_kind = statement_kind::show_grants;
    for (const char * entry : {"e1", "e3"}) {
        for (const char * column : {"uid", "privileges", "inherited privileges"}) {
            auto & made = get_or_add_column(results.native_columns, make_alias(entry), column,
                                            yvo_query_result_int64, 2);
            append_int64_row(made, 1);
            append_int64_row(made, 2);
        }
    }
    EXPECT_TRUE(has_fixed_result(statement_kind::show_grants));
    EXPECT_FALSE(has_fixed_result(statement_kind::select));
    const client_function_columns laid_out = fixed_result_columns(results);
    ASSERT_EQ(laid_out.size(), 2u) << "a table without columns gives no rows";
    const auto & first = laid_out.at("e1");
    ASSERT_EQ(first.size(), 4u);
    const auto & names =
        std::get<yvo::detail::result_column_storage<shared_buffer>>(first.back().column->storage);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(names.values[0]->data()), names.values[0]->size()),
              "e1");
    EXPECT_EQ(names.timestamps[1], yvo::timespec::null());
}

TEST(show_statement_texts, privileges_and_column_types)
{
    struct case_row
    {
        std::uint64_t bits;
        const char * text;
    };
    for (const case_row & c :
         {case_row{0, "NONE"}, case_row{0x7FFE, "ALL"}, case_row{0x6, "SELECT,INSERT"},
          case_row{0x1, "DENIED"},
          case_row{0x7FFF, "DENIED,SELECT,INSERT,UPDATE,DELETE,INDEX,ALTER,CREATE,DROP,GRANT,"
                           "USER_MANAGE,SYSTEM,GET_ACL,SET_ACL,SET_TRANSACTION"},
          case_row{0x18002, "SELECT"}, case_row{0x20000, ""}})
        EXPECT_EQ(get_privileges_string(auth::privilege{c.bits}), c.text) << std::hex << c.bits;
    const std::vector<std::string_view> types{"double", "blob",   "int64",   "timestamp",
                                              "string", "symbol", "unknown", "unknown"};
    for (std::uint8_t type = 0; type < 7; ++type)
        EXPECT_EQ(column_type_name(type), types[type]);
    EXPECT_EQ(column_type_name(255), "unknown");
}

std::string payload_bytes(const auto & message)
{
    using protocol::serialize_as_payload;
    auto [error, payload, owner] = serialize_as_payload(message);
    EXPECT_FALSE(error);
    return {reinterpret_cast<const char *>(payload.data), static_cast<std::size_t>(payload.size)};
}

TEST(show_statement_messages, golden_bytes)
{
    protocol::control::get_users_info users;
    users.user_names = {"a", "bc"};
    EXPECT_EQ(payload_bytes(users), std::string("\x30\x00\x00\x02\x01"
                                                "a\x02"
                                                "bc",
                                                9));
    EXPECT_EQ(payload_bytes(protocol::control::get_users_info{}), std::string("\x30\x00\x00\x00", 4));

    protocol::common::disk_usage usage;
    usage.name = boost::asio::const_buffer{"b1", 3};
    EXPECT_EQ(payload_bytes(usage), std::string("\x13\x00\x00\x03"
                                                "b1\x00",
                                                7));
    usage.name = boost::asio::const_buffer{};
    EXPECT_EQ(payload_bytes(usage), std::string("\x13\x00\x00\x00", 4));
}

} // namespace YVO_FILE_ID
