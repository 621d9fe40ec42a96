#pragma once

// A cluster, a handle and a statement prepared by hand: its transaction and
// the tables it names, as the preparation passes would leave them, for the
// executors whose preparation cannot run yet on its own.

#include "client/handle/node_client_base.hpp"
#include "client/tables/column_descriptions.hpp"
#include "client/tables/ts_create.hpp"
#include "language/parse/parse_query.hpp"
#include "network/client.hpp"
#include "node/test_node.hpp"
#include "query/executors/result_table.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"
#include "records/tables/ts_root.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::query::test_support {

struct prepared_statement
{
    using int64_storage = yvo::detail::result_column_storage<std::int64_t>;

    test_node::cluster nodes;
    client::node_client_base connected{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    client::node_client_base * handle = &connected;
    prerequest prepared;
    intermediate_results results;

    // `parallelism`: the handle's pool size, set before it connects (0: the
    // default).
    explicit prepared_statement(std::size_t count, std::uint64_t parallelism = 0) : nodes{{.nodes = count}}
    {
        if (parallelism != 0) {
            EXPECT_EQ(connected.set_client_max_parallelism(parallelism), yvo_e_ok);
        }
        EXPECT_EQ(connected.connect(nodes.uri().c_str()), yvo_e_ok);
        EXPECT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
    }

    void create(const std::string & name)
    {
        std::vector<std::string> trace;
        const std::vector<column_description> declared{
            {"$timestamp", kernel::column_type::timestamp, std::nullopt},
            {"a", kernel::column_type::int64, std::nullopt}};
        const auto columns = client::make_column_descriptions(declared, trace);
        ASSERT_TRUE(columns);
        ASSERT_EQ(client::ts_create(*handle, make_alias(name), std::chrono::milliseconds{86'400'000},
                                    std::chrono::seconds{0}, *columns, true, false,
                                    kernel::ts_table_flag_plain)
                      .code,
                  yvo_e_ok);
    }

    void name(std::initializer_list<const char *> tables, std::uint64_t flags = kernel::ts_table_flag_plain)
    {
        for (const char * table : tables) {
            ast::table_info info;
            info.flags = flags;
            info.shard_size = 86'400'000;
            prepared.tables.emplace(make_alias(table),
                                    table_info{table_origin::from, make_alias(table), info});
        }
    }

    // What the nodes received of the ring-wide table requests.
    std::vector<test_node::maintenance_store::received> sent()
    {
        std::vector<test_node::maintenance_store::received> out;
        nodes.change_stores([&](test_node::stores & data) { out = data.maintenance.requests(); });
        return out;
    }

    // The transaction state changes every node received.
    std::vector<test_node::entry_store::state_change> state_changes()
    {
        std::vector<test_node::entry_store::state_change> out;
        for (std::size_t node = 0; node < nodes.size(); ++node)
            for (auto & change : nodes.entries(node).state_changes())
                out.push_back(std::move(change));
        return out;
    }

    // The one row of a table's column.
    std::optional<std::int64_t> cell(const char * table, const char * column)
    {
        const auto found = results.native_columns.find(make_column_identity(make_alias(table), column));
        if (found == results.native_columns.end()) return std::nullopt;
        const auto & storage = std::get<int64_storage>(found->second->storage);
        EXPECT_EQ(storage.size(), 1u);
        EXPECT_EQ(storage.timestamps.at(0), executor_row_time);
        return storage.values.at(0);
    }
};

template <typename Statement> Statement parsed(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    EXPECT_FALSE(parse_query(slice{text}, statement, message)) << message;
    return std::get<Statement>(statement);
}

} // namespace yvo::query::test_support
