// PIVOT and LOOKUP through the whole finalization of a prepared SELECT:
// the statement is prepared against the test cluster, its result columns
// are put in as execution leaves them, and the driver's output is read.

#include "query/finalize/finalize_results.hpp"

#include "client/entries/strings.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/prepare_prerequest.hpp"

#include "../support/prepared_select.hpp"
#include "../support/result_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;
template <typename T> using storage = yvo::detail::result_column_storage<T>;

boost::asio::const_buffer bytes_of(std::string_view value)
{
    return {value.data(), value.size()};
}

struct finalize_cluster
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    prerequest prepared;
    intermediate_results results;

    explicit finalize_cluster(const std::string & text)
    {
        kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{86'400'000};
        schema.columns = {{bytes_of("k"), kernel::column_type::int64, 0, {}},
                          {bytes_of("price"), kernel::column_type::double_, 1, {}},
                          {bytes_of("s"), kernel::column_type::string, 2, {}}};
        nodes.tables().put("t", schema);
        EXPECT_EQ(prepare_prerequest(*handle, parse_select(text), prepared), yvo_e_ok) << text;
        results.initialize(prepared);
    }

    void put(const std::string & column, std::shared_ptr<timestamped_column> values)
    {
        results.native_columns[{aggregation_type::none, identifier{"t", column}}] = std::move(values);
    }

    client_function_columns finalize()
    {
        auto output = finalize_results(results, *handle, prepared.token);
        EXPECT_TRUE(output.has_value()) << std::hex << (output ? 0 : output.error());
        return output ? *output : client_function_columns{};
    }
};

// The rows an output item has for row building: its layout, when it stands
// for one.
timestamped_column laid_out(const client_function_column & item)
{
    client_function_column copy = item;
    copy.lay_out();
    return *copy.column;
}

TEST(finalize_pivot, int64_pivot_values_become_multitables_columns)
{
    finalize_cluster c{"SELECT k, price FROM t PIVOT ON k"};
    c.put("k", column_of<std::int64_t>(yvo_query_result_int64, {-1, -1, 7}));
    c.put("price", column_of<double>(yvo_query_result_double, {1.5, 2.5, 3.5}));
    const auto output = c.finalize();
    ASSERT_EQ(output.count("$multitables"), 1u);
    const auto & columns = output.at("$multitables");
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].function.text, "-1.price");
    EXPECT_EQ(columns[1].function.text, "7.price");
    const timestamped_column minus_column = laid_out(columns[0]);
    const timestamped_column seven_column = laid_out(columns[1]);
    const auto & minus = std::get<storage<double>>(minus_column.storage).values;
    const auto & seven = std::get<storage<double>>(seven_column.storage).values;
    ASSERT_EQ(minus.size(), 3u);
    EXPECT_EQ(minus[0], 1.5);
    EXPECT_EQ(minus[1], 2.5);
    EXPECT_TRUE(std::isnan(minus[2]));
    EXPECT_TRUE(std::isnan(seven[0]));
    EXPECT_EQ(seven[2], 3.5);
    EXPECT_EQ(std::vector<std::string>(c.prepared.names.begin(), c.prepared.names.end()),
              (std::vector<std::string>{"-1.price", "7.price"}));
}

// 10 001 values at times of their own: laid out on their common timeline
// they would make 10 001 columns of 10 001 rows, past the 100 000 000 cells
// a PIVOT may hold.
constexpr std::int64_t values_of_own_times = 10'001;

void put_values_of_own_times(finalize_cluster & c, std::int64_t values = values_of_own_times)
{
    std::vector<std::int64_t> keys;
    std::vector<double> prices;
    for (std::int64_t v = 0; v < values; ++v) {
        keys.push_back(v);
        prices.push_back(0.5 * static_cast<double>(v));
    }
    c.put("k", column_of(yvo_query_result_int64, keys));
    c.put("price", column_of(yvo_query_result_double, prices));
}

// The one value of an output column of one row, NaN for any other column.
double only_value(const client_function_column & item)
{
    return std::visit(
        [](const auto & points) -> double {
            using value_type = typename std::decay_t<decltype(points)>::value_type;
            if constexpr (std::is_arithmetic_v<value_type>)
                if (points.values.size() == 1) return static_cast<double>(points.values.front());
            return std::nan("");
        },
        item.column->storage);
}

// Aggregated, the grouping reads each value's own rows: the output, one
// row of 10 001 cells per item, is all that is held. So it is for an
// argument computed by arithmetic from one value's columns, which is NULL
// wherever their layout adds a row: it is computed over the value's own
// rows, nothing is laid out and nothing counts against the limit.
TEST(finalize_pivot, aggregations_of_many_values_read_their_own_rows)
{
    const struct
    {
        const char * text;
        const char * first_name;
        const char * second_name;
        double (*first)(double price);
        double (*second)(double price);
    } cases[] = {
        {"SELECT k, sum(price), count(price) FROM t PIVOT ON k", "sum(1.price)", "count(1.price)",
         [](double price) { return price; }, [](double) { return 1.0; }},
        {"SELECT k, sum(price * 2), min(-price + price / 2) FROM t PIVOT ON k", "sum((1.price*2))",
         "min((-1.price+(1.price/2)))", [](double price) { return 2 * price; },
         [](double price) { return -price / 2; }},
    };
    for (const auto & statement : cases) {
        SCOPED_TRACE(statement.text);
        finalize_cluster c{statement.text};
        put_values_of_own_times(c);
        const auto output = c.finalize();
        ASSERT_EQ(output.count("$multitables"), 1u);
        const auto & columns = output.at("$multitables");
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(2 * values_of_own_times));
        EXPECT_EQ(columns[2].function.text, statement.first_name);
        EXPECT_EQ(columns[3].function.text, statement.second_name);
        for (std::int64_t v = 0; v < values_of_own_times; ++v) {
            const auto at = static_cast<std::size_t>(2 * v);
            const double price = 0.5 * static_cast<double>(v);
            ASSERT_EQ(only_value(columns[at]), statement.first(price)) << v;
            ASSERT_EQ(only_value(columns[at + 1]), statement.second(price)) << v;
        }
    }
}

// Selected as they are, the values' columns reach row building with their
// own rows and their common timeline, which it lays each out on while it
// writes that column's cells: finalization holds the rows read, not the
// values times the timeline's rows.
TEST(finalize_pivot, selected_columns_of_many_values_keep_their_own_rows)
{
    // 10 000 columns of 10 000 rows: the most cells a PIVOT may hold.
    constexpr std::int64_t values = values_of_own_times - 1;
    finalize_cluster c{"SELECT $timestamp, k, price FROM t PIVOT ON k"};
    put_values_of_own_times(c, values);
    const auto output = c.finalize();
    ASSERT_EQ(output.count("$multitables"), 1u);
    const auto & columns = output.at("$multitables");
    ASSERT_EQ(columns.size(), static_cast<std::size_t>(values + 1));
    EXPECT_EQ(columns[0].function.text, "$timestamp");
    EXPECT_EQ(columns[0].rows(), static_cast<std::size_t>(values));
    for (std::int64_t v = 0; v < values; ++v) {
        const client_function_column & item = columns[static_cast<std::size_t>(v) + 1];
        ASSERT_TRUE(item.layout) << v;
        ASSERT_EQ(item.layout->size(), static_cast<std::size_t>(values)) << v;
        ASSERT_EQ(item.column->size(), 1u) << v;
        EXPECT_EQ(std::get<storage<double>>(item.column->storage).values[0], 0.5 * static_cast<double>(v));
    }
    // Laid out, a value's row sits at its time, every other row NULL.
    const timestamped_column third = laid_out(columns[3]);
    const auto & cells = std::get<storage<double>>(third.storage).values;
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(values));
    EXPECT_EQ(cells[2], 1.0);
    EXPECT_TRUE(std::isnan(cells[1]));
    EXPECT_TRUE(std::isnan(cells[3]));
}

// An argument the grouping cannot compute over the own rows is computed over
// its columns laid out, and a two-column statistic pairs its arguments laid
// out: they count against the limit, and the statement is refused before
// any is laid out.
TEST(finalize_pivot, laid_out_arguments_of_many_values_are_refused)
{
    for (const char * text : {"SELECT k, sum(price % 2) FROM t PIVOT ON k",
                              "SELECT k, covariance(price, price) FROM t PIVOT ON k"}) {
        finalize_cluster c{text};
        put_values_of_own_times(c);
        const auto output = finalize_results(c.results, *c.handle, c.prepared.token);
        ASSERT_FALSE(output.has_value()) << text;
        EXPECT_EQ(output.error(), yvo_e_query_too_complex);
        EXPECT_EQ(c.results.errors.messages,
                  (std::vector<std::string>{
                      "The PIVOT would lay out 10001 columns of 10001 rows each, more than the "
                      "100000000 cells a PIVOT may hold."}));
        const native_function last{aggregation_type::none, identifier{"$multitables", "10000.price"}};
        ASSERT_EQ(c.results.native_columns.count(last), 1u);
        EXPECT_EQ(c.results.native_columns.at(last)->size(), 1u);
    }
}

TEST(finalize_lookup, keys_of_a_column_read_their_entries)
{
    finalize_cluster c{"SELECT lookup(s) FROM t"};
    for (const auto & [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"a", "A"}, {"b", "B"}})
        ASSERT_EQ(client::string_put(*c.handle, {compute_alias_id(name), name.c_str()},
                                     {value.data(), value.size()}, yvo::timespec{})
                      .code,
                  yvo_e_ok);
    c.put("s", string_column({"a", "b", "a"}));
    const auto output = c.finalize();
    ASSERT_EQ(output.count("t"), 1u);
    const auto & column = *output.at("t").front().column;
    std::vector<std::string> texts;
    for (const auto & value : std::get<storage<shared_buffer>>(column.storage).values)
        texts.emplace_back(reinterpret_cast<const char *>(value->data()), value->size());
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "A"}));
}

} // namespace YVO_FILE_ID
