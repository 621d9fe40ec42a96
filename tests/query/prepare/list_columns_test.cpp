#include "query/prepare/list_columns.hpp"

#include "errors/persistence_error.hpp"
#include "errors/protocol_error.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

// t (x INT64, d DOUBLE, s STRING, sym SYMBOL over "symbols").
kernel::ts_root table_t()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{86'400'000};
    schema.ttl = std::chrono::seconds{60};
    schema.columns = {{text("x"), kernel::column_type::int64, 0, {}},
                      {text("d"), kernel::column_type::double_, 1, {}},
                      {text("s"), kernel::column_type::string, 2, {}},
                      {text("sym"), kernel::column_type::symbol, 3, text("symbols")}};
    return schema;
}

struct three_nodes
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;

    explicit three_nodes(statement_kind kind = statement_kind::select)
    {
        prepared.statement_kind = kind;
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
    }

    void name(std::initializer_list<const char *> tables)
    {
        for (const char * table : tables)
            merge_table(prepared.tables, make_alias(table), table_origin::from, make_alias(table));
    }

    const ast::table_info & columns_of(const char * table) const
    {
        return prepared.tables.at(make_alias(table)).table_columns;
    }

    yvo_error_t run(missing_tables missing = missing_tables::refused)
    {
        return list_columns{*handle, prepared, missing, false}.execute();
    }

    // The batched messages the nodes received, by node.
    std::vector<std::size_t> batches_by_node() const
    {
        const std::size_t kind = chord::chord_message{std::vector<chord::chord_carrier_request>{}}.index();
        std::vector<std::size_t> counts(nodes.size());
        for (const auto & logged : nodes.requests())
            if (logged.kind == kind) ++counts[logged.node];
        return counts;
    }
};

TEST(list_columns, the_schema_request_names_the_table_with_its_zero_byte)
{
    const std::string name = "abc";
    protocol::ts::get_columns message{{name.c_str(), name.size() + 1}};
    const auto [error, payload, owner] = protocol::serialize_as_payload(message);
    ASSERT_FALSE(error);
    const std::vector<std::uint8_t> bytes(owner->data(), owner->data() + owner->size());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x75, 0x00, 0x02, 0x04, 0x61, 0x62, 0x63, 0x00}));
}

TEST(list_columns, fills_every_table_with_one_batch_per_owning_node)
{
    three_nodes cluster;
    for (const char * table : {"t", "u", "v"})
        cluster.nodes.tables().put(table, table_t());
    cluster.name({"t", "u", "v"});
    ASSERT_EQ(cluster.run(), yvo_e_ok);
    for (const char * table : {"t", "u", "v"}) {
        const auto & info = cluster.columns_of(table);
        ASSERT_EQ(info.columns.size(), 4u) << table;
        EXPECT_EQ(info.columns.at("x").type, kernel::column_type::int64);
        EXPECT_EQ(info.columns.at("d").index, 1u);
        EXPECT_EQ(info.columns.at("sym").symtable, std::optional<std::string>{"symbols"});
        EXPECT_FALSE(info.columns.at("s").symtable.has_value());
        EXPECT_EQ(info.shard_size, 86'400'000u);
        EXPECT_EQ(info.ttl, 60u);
        EXPECT_EQ(info.flags, 1u);
    }
    const auto batches = cluster.batches_by_node();
    EXPECT_TRUE(std::ranges::all_of(batches, [](std::size_t n) { return n <= 1; }));
    EXPECT_GE(std::ranges::count(batches, 1u), 1);
}

TEST(list_columns, nothing_to_list_sends_nothing)
{
    three_nodes cluster;
    const std::size_t before = cluster.nodes.requests().size();
    EXPECT_EQ(cluster.run(), yvo_e_ok);
    cluster.name({"t"});
    EXPECT_EQ((list_columns{*cluster.handle, cluster.prepared, missing_tables::refused, true}.execute()),
              yvo_e_ok);
    EXPECT_EQ(cluster.nodes.requests().size(), before);

    prerequest without_token;
    merge_table(without_token.tables, make_alias("t"), table_origin::from, make_alias("t"));
    EXPECT_EQ((list_columns{*cluster.handle, without_token, missing_tables::refused, false}.execute()),
              yvo_e_internal_local);
}

TEST(list_columns, a_missing_table_fails_unless_tolerated_and_then_only_it_is_skipped)
{
    {
        three_nodes cluster;
        cluster.name({"nosuch"});
        EXPECT_EQ(cluster.run(), yvo_e_alias_not_found);
        EXPECT_EQ(cluster.prepared.errors.concat_errors(),
                  "Could not find table 'nosuch'.\nCould not list table columns.");
    }
    // One node: the missing table's reply comes first in the node's batch,
    // and the tables after it still get their columns.
    test_node::cluster single{{.nodes = 1}};
    test_node::connected_handle handle{single};
    prerequest prepared;
    prepared.statement_kind = statement_kind::repair_table;
    ASSERT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
    single.tables().put("b", table_t());
    single.tables().put("c", table_t());
    for (const char * table : {"a", "b", "c"})
        merge_table(prepared.tables, make_alias(table), table_origin::from, make_alias(table));
    EXPECT_EQ((list_columns{*handle, prepared, missing_tables::left_out, false}.execute()), yvo_e_ok);
    EXPECT_TRUE(prepared.errors.messages.empty());
    EXPECT_TRUE(prepared.tables.at(make_alias("a")).table_columns.columns.empty());
    EXPECT_EQ(prepared.tables.at(make_alias("b")).table_columns.columns.size(), 4u);
    EXPECT_EQ(prepared.tables.at(make_alias("c")).table_columns.columns.size(), 4u);
}

// REPAIR TABLE's tolerance: a table whose node lost its schema record on
// disk is left without columns, for the nodes to mend; a table that does
// not exist is named as not found, as any other statement names it.
TEST(list_columns, only_a_lost_schema_is_left_out_for_a_repair)
{
    struct case_
    {
        const char * what;
        bool exists;
        // The node's answer to the schema request of "a", when not its own.
        boost::system::error_code answer;
        yvo_error_t code;
        const char * errors;
    };
    const case_ cases[] = {
        {"a table whose schema its node lost", true,
         persistence::make_error_code(persistence::error::not_found), yvo_e_ok, ""},
        {"a table that does not exist",
         false,
         {},
         yvo_e_alias_not_found,
         "Could not find table 'a'.\nCould not list table columns."},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        test_node::cluster single{{.nodes = 1}};
        test_node::connected_handle handle{single};
        prerequest prepared;
        prepared.statement_kind = statement_kind::repair_table;
        ASSERT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
        if (one.exists) single.tables().put("a", table_t());
        single.tables().put("b", table_t());
        if (one.answer.failed())
            single.change_faults([&](test_node::fault_switches & f) {
                f.nodes.at(0).carried = {test_node::carried_fault::status, 1, one.answer,
                                         protocol::ts::get_columns::number};
            });
        for (const char * table : {"a", "b"})
            merge_table(prepared.tables, make_alias(table), table_origin::from, make_alias(table));
        EXPECT_EQ((list_columns{*handle, prepared, missing_tables::lost_schemas_left_out, false}.execute()),
                  one.code);
        EXPECT_EQ(prepared.errors.concat_errors(), one.errors);
        if (one.code != yvo_e_ok) continue;
        EXPECT_TRUE(prepared.tables.at(make_alias("a")).table_columns.columns.empty());
        EXPECT_EQ(prepared.tables.at(make_alias("b")).table_columns.columns.size(), 4u);
    }
}

TEST(list_columns, reads_every_record_format_with_and_without_its_header)
{
    kernel::ts_root plain = table_t();
    plain.columns.pop_back(); // format 0 holds no symbol column
    struct record_case
    {
        std::uint16_t version;
        bool header;
    };
    for (const record_case c : {record_case{0, false}, record_case{0, true}, record_case{1, true},
                                record_case{2, true}, record_case{3, true}}) {
        three_nodes cluster;
        cluster.nodes.tables().put_record("t", test_node::encode_schema(plain, c.version, c.header));
        cluster.name({"t"});
        ASSERT_EQ(cluster.run(), yvo_e_ok) << c.version << c.header;
        const auto & info = cluster.columns_of("t");
        EXPECT_EQ(info.columns.size(), 3u);
        EXPECT_EQ(info.shard_size, 86'400'000u);
        EXPECT_EQ(info.ttl, c.version >= 2 ? 60u : 0u);
        EXPECT_EQ(info.flags, 1u);
    }
    // A marker followed by a format the library does not know.
    three_nodes cluster;
    auto record = test_node::encode_schema(plain, 3, true);
    record[10] = 4; // the version's low byte, after the ten-byte marker
    cluster.nodes.tables().put_record("t", record);
    cluster.name({"t"});
    EXPECT_EQ(cluster.run(), yvo_e_invalid_reply);
    EXPECT_EQ(cluster.prepared.errors.concat_errors(), "Could not list table columns.");
}

TEST(list_columns, column_names_lose_one_zero_byte_and_the_first_of_a_name_wins)
{
    static constexpr char zero_ended[] = {'x', '\0'};
    kernel::ts_root schema;
    schema.columns = {{{zero_ended, 2}, kernel::column_type::int64, 0, {}},
                      {text("x"), kernel::column_type::double_, 1, {}},
                      {text("s"), kernel::column_type::string, 2, text("ignored")}};
    three_nodes cluster;
    cluster.nodes.tables().put("t", schema);
    cluster.name({"t"});
    ASSERT_EQ(cluster.run(), yvo_e_ok);
    const auto & columns = cluster.columns_of("t").columns;
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns.at("x").type, kernel::column_type::int64);
    // Only symbol columns keep a symbol table.
    EXPECT_FALSE(columns.at("s").symtable.has_value());
}

TEST(list_columns, aggregated_tables_by_statement_kind)
{
    kernel::ts_root schema = table_t();
    schema.aggregated.emplace();
    schema.aggregated->columns = {{{text("avg_d"), kernel::column_type::double_, 0, {}}, 2, 0}};
    schema.table_flags = kernel::ts_table_flag_aggregated;
    for (const auto kind : {statement_kind::select, statement_kind::insert, statement_kind::repair_table,
                            statement_kind::delete_rows, statement_kind::trim_table}) {
        three_nodes cluster{kind};
        cluster.nodes.tables().put("agg", schema);
        cluster.name({"agg"});
        const yvo_error_t code = cluster.run();
        // The refusal says what is wrong, and not that the columns could
        // not be listed: they were.
        if (kind == statement_kind::delete_rows || kind == statement_kind::trim_table) {
            EXPECT_EQ(code, yvo_e_operation_not_permitted);
            EXPECT_EQ(
                cluster.prepared.errors.concat_errors(),
                fmt::format("The requested operation is not supported on aggregated tables.\n'agg' is an "
                            "aggregated table, whose rows are what its window made of the rows inserted: "
                            "SELECT, INSERT, DROP TABLE, SHOW TABLE and REPAIR TABLE take it, {} does not.",
                            kind == statement_kind::delete_rows ? "DELETE" : "TRIM TABLE"));
            continue;
        }
        ASSERT_EQ(code, yvo_e_ok);
        const auto & columns = cluster.columns_of("agg").columns;
        if (kind == statement_kind::select) {
            ASSERT_EQ(columns.size(), 1u);
            EXPECT_TRUE(columns.contains("avg_d"));
        } else {
            EXPECT_EQ(columns.size(), 4u);
        }
        EXPECT_EQ(cluster.columns_of("agg").flags, 2u);
    }
}

TEST(list_columns, node_failures_and_malformed_replies)
{
    const auto each_node = [](test_node::cluster & nodes, const test_node::carried_reply_fault & fault) {
        nodes.change_faults([&](test_node::fault_switches & faults) {
            for (auto & node : faults.nodes)
                node.carried = fault;
        });
    };
    {
        three_nodes cluster;
        cluster.nodes.tables().put("t", table_t());
        cluster.name({"t"});
        each_node(cluster.nodes,
                  {test_node::carried_fault::status, 1, make_error_code(protocol::error::not_implemented),
                   protocol::ts::get_columns::number});
        EXPECT_TRUE(client::is_failure(cluster.run()));
        EXPECT_EQ(cluster.prepared.errors.concat_errors(),
                  "Could not list columns of table 't'.\nCould not list table columns.");
    }
    {
        three_nodes cluster;
        cluster.nodes.tables().put("t", table_t());
        cluster.name({"t"});
        // Another request's answer: refused as it arrives.
        each_node(cluster.nodes,
                  {test_node::carried_fault::wrong_request_id, 1, {}, protocol::ts::get_columns::number});
        EXPECT_EQ(cluster.run(), yvo_e_invalid_reply);
        EXPECT_EQ(cluster.prepared.errors.concat_errors(), "Could not list table columns.");
    }
    {
        three_nodes cluster;
        for (const char * table : {"t", "u"})
            cluster.nodes.tables().put(table, table_t());
        cluster.name({"t", "u"});
        for (std::size_t n = 0; n < cluster.nodes.size(); ++n)
            cluster.nodes.set_fault(n, test_node::fault::short_reply, 1);
        EXPECT_EQ(cluster.run(), yvo_e_invalid_reply);
        EXPECT_EQ(cluster.prepared.errors.concat_errors(), "Could not list table columns.");
    }
}

} // namespace YVO_FILE_ID
