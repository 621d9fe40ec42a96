// LOOKUP and PIVOT, each beside a baseline of the same run:
// - a LOOKUP over 10 000 key rows naming 1 000 distinct blob entries on three
//   loopback nodes, beside 1 000 sequential yvo_blob_get calls reading the
//   same entries (the LOOKUP should be at least 5 times faster: ratio <= 0.2);
// - PIVOT of 1 M rows with 3 value columns over 100 pivot values, beside one
//   copy of the three value columns (what any row-moving PIVOT must touch).

#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/finalize/pivot_stage.hpp"
#include "query/functions/lookup.hpp"
#include "query/prepare/init_transaction.hpp"
#include "query/prepare/set_pivot.hpp"
#include "language/parse/parse_query.hpp"
#include "side_by_side.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace yvo;
using namespace yvo::query;

constexpr std::size_t distinct_keys = 1000;
constexpr std::size_t key_rows = 10'000;

struct lookup_setup
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle client{nodes};
    yvo_handle_t flat = nullptr;
    prerequest prepared;
    std::vector<std::string> names;
    timestamped_column key{yvo_query_result_string};

    lookup_setup()
    {
        for (std::size_t k = 0; k < distinct_keys; ++k) names.push_back("lookup.bench." + std::to_string(k));
        if (yvo_open(&flat, yvo_p_tcp) != yvo_e_ok || yvo_connect(flat, nodes.uri().c_str()) != yvo_e_ok)
            throw std::runtime_error("the flat handle could not connect");
        const std::string content(64, 'v');
        for (const auto & name : names)
            if (yvo_blob_put(flat, name.c_str(), content.data(), content.size(), 0) != yvo_e_ok)
                throw std::runtime_error("the benchmark entries could not be written");
        auto & keys = std::get<yvo::detail::result_column_storage<shared_buffer>>(key.storage);
        for (std::size_t r = 0; r < key_rows; ++r) {
            const auto & name = names[(r * 7) % distinct_keys];
            keys.push_back({static_cast<std::int64_t>(r), 0}, make_shared_buffer(slice{std::string_view{name}}));
        }
        if (init_transaction{*client, prepared}.execute() != yvo_e_ok)
            throw std::runtime_error("no transaction for the benchmark");
    }
    ~lookup_setup() { yvo_close(flat); }
};

void lookup_beside_sequential_blob_gets(benchmark::State & state)
{
    lookup_setup setup;
    const auto lookup_all = [&] {
        error_trace trace;
        auto [code, column] = apply_lookup(trace, lookup{kernel::column_type::blob}, *setup.client,
                                           setup.prepared.token, setup.key);
        return code == yvo_e_ok && column ? column->size() : std::size_t{0};
    };
    const auto get_each = [&] {
        std::size_t read = 0;
        for (const auto & name : setup.names) {
            const void * content = nullptr;
            std::size_t size = 0;
            if (yvo_blob_get(setup.flat, name.c_str(), &content, &size) == yvo_e_ok) read += size;
            yvo_release(setup.flat, content);
        }
        return read;
    };
    if (lookup_all() != key_rows) {
        state.SkipWithError("the LOOKUP failed");
        return;
    }
    bench::side_by_side(state, lookup_all, get_each);
}

constexpr std::size_t pivot_rows = 1'000'000;
constexpr std::int64_t pivot_values = 100;

struct pivot_source
{
    std::shared_ptr<timestamped_column> k = std::make_shared<timestamped_column>(yvo_query_result_int64);
    std::vector<std::shared_ptr<timestamped_column>> values;
    ast::parsed_select select;

    pivot_source()
    {
        auto & keys = std::get<yvo::detail::result_column_storage<std::int64_t>>(k->storage);
        for (int c = 0; c < 3; ++c) values.push_back(std::make_shared<timestamped_column>(yvo_query_result_double));
        for (std::size_t r = 0; r < pivot_rows; ++r) {
            const yvo::timespec t{static_cast<std::int64_t>(r / pivot_values), 0};
            keys.push_back(t, static_cast<std::int64_t>(r) % pivot_values);
            for (auto & column : values)
                std::get<yvo::detail::result_column_storage<double>>(column->storage)
                    .push_back(t, static_cast<double>(r));
        }
        ast::parsed_statement statement;
        std::string message;
        const std::string text = "SELECT k, a, b, c FROM t PIVOT ON k";
        if (parse_query(slice{std::string_view{text}}, statement, message))
            throw std::runtime_error("the PIVOT statement does not parse");
        select = std::get<ast::parsed_select>(std::move(statement));
    }
};

// A prepared statement over t, its result columns those of the source.
struct pivot_statement
{
    prerequest prepared;
    intermediate_results results;

    explicit pivot_statement(const pivot_source & source)
    {
        merge_table(prepared.tables, make_alias("t"), table_origin::from, make_alias("t"));
        auto & columns = prepared.tables.begin()->second.table_columns.columns;
        std::uint64_t index = 0;
        for (const char * name : {"k", "a", "b", "c"})
            columns.emplace(name, kernel::column_info{kernel::column_type::double_, index++, {}});
        std::uint64_t position = 0;
        for (const auto & item : source.select.select_list) {
            prepared.client_functions.push_back(item);
            prepared.client_functions.back().column_index = position++;
            prepared.names.push_back(item.text);
        }
        if (set_pivot(source.select, prepared).execute() != yvo_e_ok)
            throw std::runtime_error("the PIVOT does not prepare");
        results.initialize(prepared);
        const char * names[] = {"a", "b", "c"};
        results.native_columns[{aggregation_type::none, identifier{"t", "k"}}] = source.k;
        for (int c = 0; c < 3; ++c)
            results.native_columns[{aggregation_type::none, identifier{"t", names[c]}}] = source.values[c];
    }
};

void pivot_beside_copy_of_value_columns(benchmark::State & state)
{
    const pivot_source source;
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        pivot_statement statement{source};
        const auto evaluate = [&](const expression &) -> expression_outcome {
            return std::vector<table_column_result>{{make_alias("t"), source.k}};
        };
        auto start = bench::clock_type::now();
        const yvo_error_t code = apply_pivot(statement.results, evaluate);
        subject += bench::seconds_since(start);
        if (code != yvo_e_ok || statement.results.native_columns.size() != 3 * pivot_values) {
            state.SkipWithError("the PIVOT failed");
            return;
        }

        start = bench::clock_type::now();
        std::vector<timestamped_column> copies;
        for (const auto & column : source.values) copies.push_back(*column);
        benchmark::DoNotOptimize(copies.data());
        baseline += bench::seconds_since(start);
    }
    bench::report(state, subject, baseline);
}

} // namespace

BENCHMARK(lookup_beside_sequential_blob_gets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(pivot_beside_copy_of_value_columns)->Unit(benchmark::kMillisecond)->Iterations(3);
