// Result columns built from raw row chunks written by hand: row times,
// values by column type, the NULL fill of chunks without (usable) data, the
// row identifiers, the timestamp axis, and the construction pass.

#include "query/finalize/raw_columns.hpp"

#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;
template <typename T> using wire_vector = std::vector<T, tbb::scalable_allocator<T>>;
using bucket = protocol::ts::detail::bucket_result;

constexpr auto row_id_index = static_cast<kernel::ts_column_index>(-2);
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

// Table t: x double (0), i int64 (1), s string (2), y symbol (3), w timestamp (4).
struct raw_statement
{
    table_map tables;
    intermediate_results results;

    raw_statement()
    {
        merge_table(tables, make_alias("t"), table_origin::from, make_alias("t"));
        auto & columns = tables.at(make_alias("t")).table_columns.columns;
        columns["x"] = {kernel::column_type::double_, 0, std::nullopt};
        columns["i"] = {kernel::column_type::int64, 1, std::nullopt};
        columns["s"] = {kernel::column_type::string, 2, std::nullopt};
        columns["y"] = {kernel::column_type::symbol, 3, std::string{"sym"}};
        columns["w"] = {kernel::column_type::timestamp, 4, std::nullopt};
        results.tables = &tables;
        results.raw_results[make_alias("t")];
    }

    bucket & add_chunk(std::int64_t base, std::vector<std::int64_t> offsets)
    {
        bucket chunk;
        chunk.base_time = base;
        chunk.offsets.assign(offsets.begin(), offsets.end());
        auto & buckets = results.raw_results.at(make_alias("t")).buckets;
        return const_cast<bucket &>(*buckets.insert(std::move(chunk)));
    }

    std::shared_ptr<timestamped_column> column(const std::string & name)
    {
        return construct_timestamped_column(results, identifier{"t", name});
    }
};

wire_vector<slice> slices_of(const std::vector<std::string> & texts)
{
    wire_vector<slice> out;
    for (const auto & text : texts)
        out.push_back(slice{std::string_view{text}});
    return out;
}

std::vector<std::string> texts_of(const timestamped_column & column)
{
    std::vector<std::string> out;
    for (const auto & value : std::get<storage_of<shared_buffer>>(column.storage).values) {
        EXPECT_NE(value, nullptr);
        out.emplace_back(value ? value->view().as_string_view() : "<null>");
    }
    return out;
}

TEST(raw_columns, row_times_are_canonical)
{
    raw_statement s;
    s.add_chunk(999, {1'999'999, 0});
    s.add_chunk(-1, {0, 999'999});
    const auto x = s.column("x");
    ASSERT_NE(x, nullptr);
    const auto & times = std::get<storage_of<double>>(x->storage).timestamps;
    ASSERT_EQ(times.size(), 4u);
    // Chunks in base order: the one before 1970 first.
    EXPECT_EQ(times[0], (yvo::timespec{-1, 999'000'000}));
    EXPECT_EQ(times[1], (yvo::timespec{-1, 999'999'999}));
    EXPECT_EQ(times[2], (yvo::timespec{1, 999'999}));
    EXPECT_EQ(times[3], (yvo::timespec{0, 999'000'000}));
}

TEST(raw_columns, values_by_type_and_the_null_fill)
{
    raw_statement s;
    const std::vector<std::string> words{"a", "", "bc"};
    bucket & full = s.add_chunk(1000, {0, 1, 2});
    full.values[0] = wire_vector<double>{1.5, 2.5, 3.5};
    full.values[1] = wire_vector<std::int64_t>{1, 2, 3};
    full.values[2] = slices_of(words);
    full.values[3] = slices_of(words);
    full.values[4] = wire_vector<yvo::timespec>{{1, 1}, {2, 2}, {3, 3}};
    // Nothing for any column, data of another kind, and fewer values than rows.
    s.add_chunk(2000, {0, 1});
    bucket & wrong = s.add_chunk(3000, {0});
    wrong.values[0] = wire_vector<std::int64_t>{7};
    wrong.values[1] = wire_vector<double>{7};
    wrong.values[2] = wire_vector<std::int64_t>{7};
    bucket & shorter = s.add_chunk(4000, {0, 1});
    shorter.values[0] = wire_vector<double>{9};
    shorter.values[2] = slices_of({"only"});

    const auto x = s.column("x");
    ASSERT_EQ(x->value_type, yvo_query_result_double);
    const auto & doubles = std::get<storage_of<double>>(x->storage).values;
    ASSERT_EQ(doubles.size(), 8u);
    EXPECT_EQ(doubles[1], 2.5);
    for (std::size_t row = 3; row < 8; ++row)
        EXPECT_TRUE(std::isnan(doubles[row])) << row;

    const auto i = s.column("i");
    EXPECT_EQ(
        std::get<storage_of<std::int64_t>>(i->storage).values,
        (storage_of<std::int64_t>::values_type{1, 2, 3, null_int, null_int, null_int, null_int, null_int}));

    for (const char * name : {"s", "y"}) {
        const auto column = s.column(name);
        ASSERT_EQ(column->value_type, yvo_query_result_string) << name;
        EXPECT_EQ(texts_of(*column), (std::vector<std::string>{"a", "", "bc", "", "", "", "", ""})) << name;
    }
    // One empty buffer shared by the rows of a chunk without data.
    const auto strings = s.column("s");
    const auto & buffers = std::get<storage_of<shared_buffer>>(strings->storage).values;
    EXPECT_EQ(buffers[3], buffers[4]);

    const auto w = s.column("w");
    const auto & stamps = std::get<storage_of<yvo::timespec>>(w->storage).values;
    EXPECT_EQ(stamps[2], (yvo::timespec{3, 3}));
    EXPECT_TRUE(stamps[3].is_null());

    EXPECT_EQ(s.column("nope"), nullptr);
    EXPECT_EQ(construct_timestamped_column(s.results, identifier{"other", "x"}), nullptr);
}

TEST(raw_columns, row_identifiers)
{
    raw_statement s;
    bucket & with = s.add_chunk(42, {0, 5});
    with.values[row_id_index] = wire_vector<std::int64_t>{3, -4};
    s.add_chunk(43, {0});
    const auto ids = s.column("$rowid");
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->value_type, yvo_query_result_string);
    EXPECT_EQ(texts_of(*ids), (std::vector<std::string>{"bkt.42.index.3", "bkt.42.index.-4", ""}));

    // A table without raw rows has no row identifiers either.
    s.results.raw_results.clear();
    EXPECT_EQ(s.column("$rowid"), nullptr);
}

TEST(raw_columns, the_timestamp_axis_of_a_table)
{
    raw_statement s;
    columns_by_table index;
    s.add_chunk(1000, {0, 5});
    auto times = table_timestamps(s.results, make_alias("t"), index);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(times->size(), 2u);

    // A raw result without chunks: present and empty.
    s.results.raw_results.at(make_alias("t")).buckets.clear();
    times = table_timestamps(s.results, make_alias("t"), index);
    ASSERT_TRUE(times.has_value());
    EXPECT_TRUE(times->empty());

    // Without raw rows: the merged times of the table's columns.
    s.results.raw_results.clear();
    EXPECT_FALSE(table_timestamps(s.results, make_alias("t"), index).has_value());
    auto one = std::make_shared<timestamped_column>(yvo_query_result_int64);
    std::get<storage_of<std::int64_t>>(one->storage).push_back({1, 0}, 1);
    std::get<storage_of<std::int64_t>>(one->storage).push_back({3, 0}, 1);
    auto other = std::make_shared<timestamped_column>(yvo_query_result_double);
    std::get<storage_of<double>>(other->storage).push_back({2, 0}, 1);
    std::get<storage_of<double>>(other->storage).push_back({3, 0}, 1);
    s.results.native_columns.emplace(native_function{aggregation_type::none, identifier{"t", "i"}}, one);
    s.results.native_columns.emplace(native_function{aggregation_type::sum, identifier{"t", "x"}}, other);
    s.results.native_columns.emplace(native_function{aggregation_type::none, identifier{"u", "x"}}, other);
    times = table_timestamps(s.results, make_alias("t"), index);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(*times, (expression_context::timestamps{{1, 0}, {2, 0}, {3, 0}}));

    // The index of the tables' columns follows the map: a column added
    // since, and one dropped, count as they are now.
    auto later = std::make_shared<timestamped_column>(yvo_query_result_int64);
    std::get<storage_of<std::int64_t>>(later->storage).push_back({4, 0}, 1);
    s.results.native_columns.emplace(native_function{aggregation_type::none, identifier{"t", "j"}}, later);
    times = table_timestamps(s.results, make_alias("t"), index);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(*times, (expression_context::timestamps{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    s.results.native_columns.erase(native_function{aggregation_type::none, identifier{"t", "i"}});
    times = table_timestamps(s.results, make_alias("t"), index);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(*times, (expression_context::timestamps{{2, 0}, {3, 0}, {4, 0}}));
}

TEST(raw_columns, construction_builds_each_plain_column_once_and_drops_the_rows)
{
    raw_statement s;
    bucket & chunk = s.add_chunk(1000, {0});
    chunk.values[0] = wire_vector<double>{1};
    chunk.values[1] = wire_vector<std::int64_t>{1};
    auto & functions = s.tables.at(make_alias("t")).native_functions;
    for (const auto type : {aggregation_type::none, aggregation_type::min, aggregation_type::max})
        functions[native_function{type, identifier{"t", "x"}}];
    functions[native_function{aggregation_type::none, identifier{"t", "i"}}];
    functions[native_function{aggregation_type::none, reserved::identifier::timestamp}];
    // A column a stage already made stays as it is.
    auto kept = std::make_shared<timestamped_column>(yvo_query_result_int64);
    s.results.native_columns.emplace(native_function{aggregation_type::none, identifier{"t", "i"}}, kept);

    construct_timestamped_columns(s.results);
    EXPECT_TRUE(s.results.raw_results.empty());
    EXPECT_EQ(s.results.native_columns.size(), 2u);
    const auto x = s.results.native_columns.at(native_function{aggregation_type::none, identifier{"t", "x"}});
    EXPECT_EQ(x->size(), 1u);
    EXPECT_EQ(s.results.native_columns.at(native_function{aggregation_type::none, identifier{"t", "i"}}),
              kept);

    // A later run builds nothing more.
    s.results.native_columns.clear();
    construct_timestamped_columns(s.results);
    EXPECT_TRUE(s.results.native_columns.empty());
}

} // namespace YVO_FILE_ID
