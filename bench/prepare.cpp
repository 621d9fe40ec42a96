// The client side of preparing a SELECT, each beside a baseline of the same
// run:
// - naming and listing the columns of 1, 10 and 100 tables on three loopback
//   nodes (one batched schema request per owning node), beside one ping of
//   each of those nodes in turn: what a statement over many tables costs in
//   round trips;
// - the local passes of a 50-item SELECT (items, names, functions, time
//   ranges, WHERE checks) over a listed table, beside parsing its text.

#include "language/parse/parse_query.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/expand_star.hpp"
#include "query/prepare/list_columns.hpp"
#include "query/prepare/list_functions.hpp"
#include "query/prepare/locate_timezones.hpp"
#include "query/prepare/name_columns.hpp"
#include "query/prepare/qualify_where_conditions.hpp"
#include "query/prepare/set_ranges.hpp"
#include "query/prepare/set_tables.hpp"
#include "query/prepare/set_trivial_conditions.hpp"
#include "query/statement/init_transaction.hpp"
#include "ring_pings.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

// The column names of the benchmark tables, alive for the whole program.
const std::vector<std::string> & column_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int i = 0; i < 50; ++i)
            made.push_back("c" + std::to_string(i));
        return made;
    }();
    return names;
}

kernel::ts_root table_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{86'400'000};
    std::uint64_t index = 0;
    for (const auto & name : column_names())
        schema.columns.push_back({text(name), kernel::column_type::int64, index++, {}});
    return schema;
}

ast::parsed_select parse_select(const std::string & query)
{
    ast::parsed_statement statement;
    std::string message;
    if (parse_query(slice{std::string_view{query}}, statement, message))
        throw std::runtime_error("the benchmark query does not parse: " + message);
    return std::get<ast::parsed_select>(std::move(statement));
}

void check(yvo_error_t code, const prerequest & prepared, const char * what)
{
    if (code != yvo_e_ok)
        throw std::runtime_error(std::string{what} + " failed: " + prepared.errors.concat_errors());
}

void tables_listed_beside_pings(benchmark::State & state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle client{nodes};
    std::string query = "SELECT c0 FROM ";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "bench_table_" + std::to_string(i);
        nodes.tables().put(name, table_schema());
        query += (i == 0 ? "" : ", ") + name;
    }
    const ast::parsed_select select = parse_select(query);
    const table_source_list no_join;
    const bench::ring_pings ping_each{client};

    const auto prepare = [&] {
        prerequest prepared;
        prepared.statement_kind = statement_kind::select;
        check(init_transaction{*client, prepared}.execute(), prepared, "init_transaction");
        check(set_tables{select.from.left_tables, no_join, &select, false, prepared}.execute(), prepared,
              "set_tables");
        check(list_columns{*client, prepared, missing_tables::refused, false}.execute(), prepared,
              "list_columns");
        return prepared.tables.size();
    };
    if (prepare() != count || ping_each() != ping_each.nodes()) {
        state.SkipWithError("the benchmark cluster does not answer");
        return;
    }
    bench::side_by_side(state, prepare, ping_each);
}

void select_passes_beside_parse(benchmark::State & state)
{
    std::string query = "SELECT ";
    for (int i = 0; i < 50; ++i) {
        if (i != 0) query += ", ";
        const std::string column = "c" + std::to_string(i);
        query += i % 2 == 0 ? column : column + " * 2 + c0 AS v" + std::to_string(i);
    }
    query +=
        " FROM t IN RANGE(2024-01-01, +1d) WHERE c0 > 1 AND c1 < 5 AND $timestamp >= 2024-01-01T06:00:00";
    const ast::parsed_select select = parse_select(query);

    // The listed table, as the column listing leaves it.
    prerequest listed;
    merge_table(listed.tables, make_alias("t"), table_origin::from, make_alias("t"));
    auto & columns = listed.tables.at(make_alias("t")).table_columns;
    columns.flags = 1;
    std::uint64_t index = 0;
    for (const auto & name : column_names())
        columns.columns.emplace(name, kernel::column_info{kernel::column_type::int64, index++, {}});

    const auto passes = [&] {
        prerequest prepared;
        prepared.statement_kind = statement_kind::select;
        prepared.tables = listed.tables;
        check(expand_star{select, prepared}.execute(), prepared, "expand_star");
        check(locate_timezones{select.prewhere, select.where, select.having, prepared}.execute(), prepared,
              "locate_timezones");
        check(set_trivial_conditions{false, select.restrict_to, prepared}.execute(), prepared,
              "set_trivial_conditions");
        check(set_ranges{select.time_ranges, prepared}.execute(), prepared, "set_ranges");
        check(name_columns{prepared}.execute(), prepared, "name_columns");
        check(list_functions{select, prepared}.execute(), prepared, "list_functions");
        check(qualify_where_conditions{prepared}.execute(), prepared, "qualify_where_conditions");
        return prepared.names.size();
    };
    const auto parse = [&] { return parse_select(query).select_list.size(); };
    if (passes() != 50 || parse() != 50) {
        state.SkipWithError("the benchmark SELECT does not prepare");
        return;
    }
    bench::side_by_side(state, passes, parse);
}

BENCHMARK(tables_listed_beside_pings)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(select_passes_beside_parse)->Unit(benchmark::kMicrosecond);

} // namespace YVO_FILE_ID
