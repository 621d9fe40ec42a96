#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/final_result.hpp"

#include "errors/api_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace YVO_FILE_ID {

using namespace yvo::aggregation;
using yvo::aggregation_type;
using yvo::query::timestamped_column;
using style = timestamped_column::emplace_style;

yvo::timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    return {seconds, nanoseconds};
}

template <typename T> const yvo::detail::result_column_storage<T> & storage_of(const timestamped_column & c)
{
    return std::get<yvo::detail::result_column_storage<T>>(c.storage);
}

template <typename T> yvo::detail::result_column_storage<T> & storage_of(timestamped_column & c)
{
    return std::get<yvo::detail::result_column_storage<T>>(c.storage);
}

std::vector<std::int64_t> seconds_of(const timestamped_column & c)
{
    std::vector<std::int64_t> out;
    std::visit(
        [&](const auto & s) {
            for (const auto & t : s.timestamps)
                out.push_back(t.tv_sec);
        },
        c.storage);
    return out;
}

yvo_error_t code_of(const std::function<void()> & action)
{
    try {
        action();
    } catch (const yvo::api_error_exception & e) {
        return e.code();
    } catch (const yvo::api_exception & e) {
        return e.code();
    }
    return 0;
}

TEST(timestamped_column, kinds_choose_their_storage)
{
    const std::pair<yvo_query_result_value_type_t, std::size_t> rows[] = {
        {-1, 1}, {0, 1}, {1, 2}, {2, 0}, {3, 3},  {4, 0},  {5, 2},
        {6, 4},  {7, 5}, {8, 8}, {9, 6}, {10, 7}, {11, 0}, {-2, 0}};
    for (const auto & [kind, index] : rows) {
        const timestamped_column column{kind};
        EXPECT_EQ(column.storage.index(), index) << kind;
        EXPECT_EQ(column.value_type, kind);
        EXPECT_EQ(column.aggregation, aggregation_type::none);
        EXPECT_TRUE(column.partial_results.empty());
    }
}

TEST(timestamped_column, reserve_looks_at_the_timestamps_only)
{
    timestamped_column column{yvo_query_result_int64};
    auto & s = storage_of<std::int64_t>(column);
    s.timestamps.reserve(200);
    column.reserve(100);
    EXPECT_EQ(s.values.capacity(), 0u);
}

TEST(timestamped_column, clear_keeps_partial_results_and_kind)
{
    timestamped_column column{yvo_query_result_count, aggregation_type::count};
    for (int i = 0; i < 3; ++i)
        column.emplace_aggregation(count_result{1}, at(i), 5, style::append);
    column.push_back_point(at(9), yvo_point_result_t{yvo_query_result_count, {1, 0}});
    column.push_back_point(at(9), yvo_point_result_t{yvo_query_result_count, {1, 0}});
    column.clear();
    EXPECT_EQ(column.size(), 0u);
    EXPECT_EQ(column.storage.index(), 0u);
    EXPECT_EQ(column.partial_results.size(), 3u);
}

TEST(timestamped_column, sortedness_and_sorted_insertion)
{
    timestamped_column column{yvo_query_result_int64};
    EXPECT_TRUE(column.is_sorted());
    auto & s = storage_of<std::int64_t>(column);
    s.push_back(at(5), 1);
    s.push_back(at(5), 2);
    s.push_back(at(5, 1), 3);
    EXPECT_TRUE(column.is_sorted());
    s.insert(at(5), 4);
    EXPECT_EQ(s.values, (yvo::detail::result_column_storage<std::int64_t>::values_type{1, 2, 4, 3}));
    timestamped_column unsorted{yvo_query_result_int64};
    storage_of<std::int64_t>(unsorted).push_back(at(6), 0);
    storage_of<std::int64_t>(unsorted).push_back(at(5, 999999999), 0);
    EXPECT_FALSE(unsorted.is_sorted());
}

TEST(timestamped_column, points_are_inserted_in_time_order_after_their_equals)
{
    const auto cell = [](std::int64_t value) {
        return yvo_point_result_t{yvo_query_result_int64, {static_cast<std::uint64_t>(value), 0}};
    };
    timestamped_column column{yvo_query_result_int64};
    column.insert_point(at(5), cell(1));
    column.insert_point(at(3), cell(2));
    column.insert_point(at(5), cell(3));
    column.insert_point(yvo::timespec::null(), yvo_point_result_t{yvo_query_result_none, {0, 0}});
    const auto & s = storage_of<std::int64_t>(column);
    EXPECT_EQ(s.timestamps, (yvo::detail::result_column_storage<std::int64_t>::timestamps_type{
                                yvo::timespec::null(), at(3), at(5), at(5)}));
    EXPECT_EQ(s.values, (yvo::detail::result_column_storage<std::int64_t>::values_type{
                            std::numeric_limits<std::int64_t>::min(), 2, 1, 3}));

    // None points store each kind's NULL; a blob or string one an empty buffer.
    timestamped_column texts{yvo_query_result_string};
    texts.insert_point(at(1), yvo_point_result_t{yvo_query_result_none, {0, 0}});
    texts.insert_point(at(2), yvo_point_result_t{yvo_query_result_string, {0, 0}});
    for (const auto & value : storage_of<yvo::shared_buffer>(texts).values) {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->size(), 0u);
    }
    timestamped_column arrays{yvo_query_result_array_double};
    arrays.insert_point(at(1), yvo_point_result_t{yvo_query_result_none, {0, 0}});
    arrays.insert_point(at(2), yvo_point_result_t{yvo_query_result_array_double, {0, 0}});
    const auto & array_values = storage_of<yvo::query::result_array<double>>(arrays).values;
    EXPECT_EQ(array_values[0], nullptr);
    ASSERT_NE(array_values[1], nullptr);
    EXPECT_TRUE(array_values[1]->empty());

    // A point whose kind the storage does not hold is refused before
    // anything changes: an int64 payload is never followed as a pointer.
    for (const auto kind : {yvo_query_result_int64, yvo_query_result_double, yvo_query_result_array_int64}) {
        EXPECT_EQ(code_of([&] {
                      texts.insert_point(at(3), yvo_point_result_t{kind, {12345, 7}});
                  }),
                  yvo_e_internal_local);
        EXPECT_EQ(code_of([&] {
                      texts.push_back_point(at(3), yvo_point_result_t{kind, {12345, 7}});
                  }),
                  yvo_e_internal_local);
    }
    EXPECT_EQ(texts.size(), 2u);
}

TEST(timestamped_column, copies_share_buffers)
{
    timestamped_column column{yvo_query_result_blob};
    storage_of<yvo::shared_buffer>(column).push_back(
        at(1), yvo::make_shared_buffer(yvo::slice{std::string_view{"a"}}));
    timestamped_column copy = column;
    copy.clear();
    EXPECT_EQ(storage_of<yvo::shared_buffer>(column).values[0]->view().as_string_view(), "a");
}

TEST(timestamped_column, stable_sort_and_permutations)
{
    timestamped_column column{yvo_query_result_string};
    auto & s = storage_of<yvo::shared_buffer>(column);
    for (auto [t, v] : {std::pair{3, "a"}, {1, "b"}, {3, "c"}, {2, "d"}})
        s.push_back(at(t), yvo::make_shared_buffer(yvo::slice{std::string_view{v}}));
    column.stable_sort();
    std::string order;
    for (const auto & v : s.values)
        order += v->view().as_string_view();
    EXPECT_EQ(order, "bdac");
    EXPECT_EQ(seconds_of(column), (std::vector<std::int64_t>{1, 2, 3, 3}));

    timestamped_column numbers{yvo_query_result_int64};
    for (int i = 0; i < 3; ++i)
        storage_of<std::int64_t>(numbers).push_back(at(i), i);
    numbers.apply_permutation({2, 0, 1});
    EXPECT_EQ(seconds_of(numbers), (std::vector<std::int64_t>{2, 0, 1}));
    numbers.apply_reverse_permutation({2, 0, 1});
    EXPECT_EQ(seconds_of(numbers), (std::vector<std::int64_t>{0, 1, 2}));
    numbers.apply_permutation({1});
    EXPECT_EQ(seconds_of(numbers), (std::vector<std::int64_t>{1, 1, 2}));

    EXPECT_THROW(numbers.apply_permutation({0, 5}), std::out_of_range);
    EXPECT_THROW(numbers.apply_reverse_permutation({0, 1, 2, 0}), std::out_of_range);
    EXPECT_EQ(seconds_of(numbers), (std::vector<std::int64_t>{1, 1, 2}));
}

TEST(timestamped_column, align)
{
    timestamped_column column{yvo_query_result_double};
    storage_of<double>(column).push_back(at(5), 5.0);
    storage_of<double>(column).push_back(at(2), 2.0);
    const yvo::timespec times[] = {at(1), at(2), at(3), at(5), at(7)};
    column.align(times);
    EXPECT_EQ(seconds_of(column), (std::vector<std::int64_t>{1, 2, 3, 5, 7}));
    EXPECT_TRUE(std::isnan(storage_of<double>(column).values[0]));
    EXPECT_EQ(storage_of<double>(column).values[1], 2.0);
    // A plain column without partial results keeps none.
    EXPECT_TRUE(column.partial_results.empty());

    timestamped_column gaps{yvo_query_result_double};
    storage_of<double>(gaps).push_back(at(1), 1.0);
    storage_of<double>(gaps).push_back(at(4), 4.0);
    const yvo::timespec two_four[] = {at(2), at(4)};
    gaps.align(two_four);
    EXPECT_EQ(seconds_of(gaps), (std::vector<std::int64_t>{1, 2, 4, 4}));
    EXPECT_EQ(storage_of<double>(gaps).values[2], 4.0);

    timestamped_column empty{yvo_query_result_double};
    const yvo::timespec three[] = {at(1), at(2), at(3)};
    empty.align(three);
    EXPECT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty.partial_results.size(), 3u);
}

yvo::timespec epoch_plus(std::int64_t seconds)
{
    return {seconds, 0};
}

TEST(timestamped_column, fill_empty_ranges)
{
    timestamped_column column{yvo_query_result_count, aggregation_type::count};
    column.emplace_aggregation(count_result{4}, at(12), 1, style::sorted);
    column.fill_empty_ranges({{at(10), at(20)}}, yvo::time::duration{0, 0, 0, 3, 0}, epoch_plus(0));
    EXPECT_EQ(seconds_of(column), (std::vector<std::int64_t>{9, 12, 15, 18}));
    // A count column receives 0 at the new points.
    EXPECT_EQ(storage_of<std::int64_t>(column).values[0], 0);
    EXPECT_EQ(storage_of<std::int64_t>(column).values[1], 4);
    EXPECT_EQ(column.partial_results.size(), 4u);

    // 2024-01-31 with a month step: the last day of each shorter month.
    const std::int64_t january_31 = 1706659200;
    timestamped_column months{yvo_query_result_double};
    months.fill_empty_ranges({{at(january_31), at(january_31 + 120 * 86400)}},
                             yvo::time::duration{0, 1, 0, 0, 0}, epoch_plus(january_31));
    const std::vector<std::int64_t> expected{january_31, 1709164800, 1711843200, 1714435200};
    EXPECT_EQ(seconds_of(months), expected);

    timestamped_column mixed{yvo_query_result_double};
    EXPECT_THROW(
        mixed.fill_empty_ranges({{at(0), at(10)}}, yvo::time::duration{0, 0, 1, 7200, 0}, epoch_plus(0)),
        std::runtime_error);
    mixed.fill_empty_ranges({}, yvo::time::duration{0, 0, 1, 7200, 0}, epoch_plus(0));
}

TEST(timestamped_column, fill_refuses_steps_that_do_not_advance_and_too_many_points)
{
    timestamped_column column{yvo_query_result_double};
    for (const auto & step :
         {yvo::time::duration{}, yvo::time::duration{0, 0, 0, -1, 0}, yvo::time::duration{0, -1, 0, 0, 0},
          yvo::time::duration{0, 0, 0, 1, -2'000'000'000}})
        EXPECT_EQ(code_of([&] {
                      column.fill_empty_ranges({{at(0), at(10)}}, step, epoch_plus(0));
                  }),
                  yvo_e_invalid_argument);
    EXPECT_EQ(column.size(), 0u);
    EXPECT_EQ(code_of([&] {
                  column.fill_empty_ranges({{at(0), at(100)}}, yvo::time::duration{0, 0, 0, 1, 0},
                                           epoch_plus(0), 10);
              }),
              yvo_e_query_too_complex);
    EXPECT_EQ(column.size(), 10u);
}

TEST(timestamped_column, initial_day)
{
    using seconds_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
    EXPECT_EQ(yvo::time::extract_initial_day(seconds_point{std::chrono::seconds{0}}), 1);
    EXPECT_EQ(yvo::time::extract_initial_day(seconds_point{std::chrono::seconds{-1}}), 31);
    EXPECT_EQ(yvo::time::extract_initial_day(seconds_point{std::chrono::seconds{1709251199}}), 29);
}

TEST(timestamped_column, make_point)
{
    EXPECT_EQ(yvo::query::make_point(count_result{3}, aggregation_type::count).payload[0], 3u);
    EXPECT_EQ(code_of([] { yvo::query::make_point(invalid_result{}, aggregation_type::sum); }),
              yvo_e_internal_remote);
    EXPECT_EQ(code_of([] { yvo::query::make_point(yvo::data_point<double>{}, aggregation_type::sum); }),
              yvo_e_not_implemented);
    EXPECT_EQ(code_of([] { yvo::query::make_point(accumulation_result<double>{}, aggregation_type::count); }),
              yvo_e_not_implemented);
    const auto none = yvo::query::make_point(partial_result{}, aggregation_type::sum);
    EXPECT_EQ(none.type, yvo_query_result_none);
    EXPECT_EQ(none.payload[0], 0u);
    const yvo::data_point<yvo::shared_buffer> blob{at(1), nullptr, 1};
    const auto null_blob = yvo::query::make_point(blob, aggregation_type::first);
    EXPECT_EQ(null_blob.type, yvo_query_result_blob);
    EXPECT_EQ(null_blob.payload[0], 0u);
    EXPECT_EQ(null_blob.payload[1], 0u);
}

TEST(timestamped_column, emplacing)
{
    timestamped_column sums{yvo_query_result_int64, aggregation_type::sum};
    EXPECT_EQ(sums.emplace_aggregation(partial_result{}, at(4), 1, style::append), 0u);
    EXPECT_EQ(storage_of<std::int64_t>(sums).values[0], std::numeric_limits<std::int64_t>::min());

    timestamped_column digests{yvo_query_result_double, aggregation_type::tdigest};
    EXPECT_EQ(digests.emplace_aggregation(yvo::tdigest{100, {{1, 2}}}, at(1), 1, style::append), 2u);
    EXPECT_TRUE(std::isnan(storage_of<double>(digests).values[0]));
    EXPECT_EQ(digests.partial_results.size(), 1u);

    timestamped_column plain{yvo_query_result_double};
    plain.emplace_aggregation(yvo::data_point<double>{at(8), 1.0, 1}, 1, style::append);
    EXPECT_EQ(storage_of<double>(plain).timestamps[0], at(8));
    timestamped_column firsts{yvo_query_result_double, aggregation_type::first};
    firsts.emplace_aggregation(yvo::data_point<double>{at(8), 1.0, 1}, 1, style::append);
    EXPECT_TRUE(storage_of<double>(firsts).timestamps[0].is_null());

    plain.emplace_aggregation(yvo::data_point<double>{at(8), 2.0, 1}, at(3),
                              yvo::query::group_facts{yvo::time::duration{0, 0, 0, 60, 0}, 0}, 1,
                              style::append);
    EXPECT_EQ(storage_of<double>(plain).timestamps[1], at(3));
    plain.emplace_aggregation(yvo::data_point<double>{at(8), 2.0, 1}, at(3), yvo::query::group_facts{{}, 1},
                              1, style::sorted);
    EXPECT_TRUE(storage_of<double>(plain).timestamps[0].is_null());

    timestamped_column texts{yvo_query_result_string, aggregation_type::last};
    {
        const partial_result text{yvo::data_point<string_result>{
            at(1), {yvo::make_shared_buffer(yvo::slice{std::string_view{"hi"}})}, 1}};
        texts.emplace_aggregation_point(text, at(1), 1, style::append);
    }
    EXPECT_EQ(storage_of<yvo::shared_buffer>(texts).values[0]->view().as_string_view(), "hi");
    EXPECT_TRUE(texts.partial_results.empty());

    timestamped_column counts{yvo_query_result_count, aggregation_type::count};
    counts.emplace_aggregations({}, 0, style::append);
    EXPECT_TRUE(counts.partial_results.empty());
    std::pair<yvo::timespec, partial_result> pairs[] = {{at(2), count_result{2}}, {at(1), count_result{3}}};
    counts.emplace_aggregations(pairs, 0, style::sorted);
    EXPECT_EQ(seconds_of(counts), (std::vector<std::int64_t>{1, 2}));
    ASSERT_EQ(counts.partial_results.size(), 2u);
    EXPECT_EQ(counts.partial_results.find(at(1))->second, partial_result{count_result{3}});
}

TEST(timestamped_column, a_point_that_does_not_fit_is_refused)
{
    timestamped_column doubles{yvo_query_result_double, aggregation_type::count};
    EXPECT_EQ(code_of([&] { doubles.emplace_aggregation(count_result{1}, at(1), 1, style::append); }),
              yvo_e_internal_local);
    EXPECT_EQ(doubles.size(), 0u);
    EXPECT_TRUE(doubles.partial_results.empty());
}

TEST(timestamped_column, string_array_rows_own_their_bytes)
{
    timestamped_column column{yvo_query_result_array_string, aggregation_type::array_accum};
    {
        yvo::data_array<string_result> array;
        array.values = std::make_shared<yvo::data_array<string_result>::values_type>(
            std::initializer_list<string_result>{
                {yvo::make_shared_buffer(yvo::slice{std::string_view{"ab"}})}, {nullptr}});
        column.emplace_aggregation_point(array, at(1), 1, style::append);
    }
    const auto & row = storage_of<yvo::query::result_array<yvo_string_t>>(column).values[0];
    ASSERT_EQ(row->size(), 2u);
    EXPECT_EQ(std::string_view((*row)[0].data, (*row)[0].length), "ab");
    EXPECT_EQ((*row)[1].data, nullptr);
}

TEST(timestamped_column, apply_keeps_the_rows_and_their_results)
{
    timestamped_column column{yvo_query_result_count, aggregation_type::count};
    for (int i = 0; i < 3; ++i)
        column.emplace_aggregation(count_result{std::uint64_t(i + 1)}, at(i), 3, style::append);
    yvo::raw_timeseries_bitmap bitmap{yvo::buffer{}, 3};
    bitmap.bits.set(0);
    bitmap.bits.set(2);
    column.apply(bitmap);
    EXPECT_EQ(seconds_of(column), (std::vector<std::int64_t>{0, 2}));
    ASSERT_EQ(column.partial_results.size(), 2u);
    EXPECT_EQ(column.partial_results.begin()->first, at(0));
    EXPECT_EQ(std::next(column.partial_results.begin())->first, at(2));

    column.apply(yvo::raw_timeseries_bitmap{yvo::buffer{}, 2});
    EXPECT_EQ(column.size(), 0u);
    EXPECT_TRUE(column.partial_results.empty());
}

// Rows appended out of timestamp order keep the partial results that were
// made with them, not those at the same positions of the ordered map.
TEST(timestamped_column, apply_matches_results_to_unsorted_rows)
{
    timestamped_column column{yvo_query_result_count, aggregation_type::count};
    column.emplace_aggregation(count_result{30}, at(3), 3, style::append);
    column.emplace_aggregation(count_result{10}, at(1), 3, style::append);
    column.emplace_aggregation(count_result{20}, at(2), 3, style::append);
    yvo::raw_timeseries_bitmap bitmap{yvo::buffer{}, 3};
    bitmap.bits.set(0);
    column.apply(bitmap);
    ASSERT_EQ(column.partial_results.size(), 1u);
    EXPECT_EQ(column.partial_results.begin()->first, at(3));
    EXPECT_EQ(std::get<count_result>(column.partial_results.begin()->second).count, 30u);
}

} // namespace YVO_FILE_ID

#include "query_results/columns/fixed_point_parse.hpp"

namespace YVO_FILE_ID {

TEST(fixed_point_parse, fraction_digits)
{
    struct row
    {
        std::string_view text;
        bool parsed;
        int value;
        std::size_t stop;
    };
    const row rows[] = {
        {"5", true, 500000000, 1},
        {"123456789", true, 123456789, 9},
        {"1234567891", true, 123456789, 10},
        {"000000001", true, 1, 9},
        {"0000000001", true, 0, 10},
        {"0", true, 0, 1},
        {"x", false, -1, 0},
        {"", false, -1, 0},
        {"007x", true, 7000000, 3},
        {"1234567891234567891234567", false, -1, 0},
        {"00000000000000000000000000000001", true, 0, 32},
    };
    for (const auto & r : rows) {
        int out = -1;
        auto it = r.text.begin();
        EXPECT_EQ(yvo::query::parse_fixed_point_int<9>(out, it, r.text.end()), r.parsed) << r.text;
        EXPECT_EQ(out, r.value) << r.text;
        EXPECT_EQ(static_cast<std::size_t>(it - r.text.begin()), r.stop) << r.text;
    }
}

TEST(timestamped_column, blob_array_rows_keep_their_bytes_when_inserted)
{
    timestamped_column column{yvo_query_result_array_blob};
    std::string bytes = "xyz";
    const yvo_blob_t elements[] = {{bytes.data(), 2}, {nullptr, 0}, {bytes.data() + 2, 1}};
    yvo_point_result_t point{yvo_query_result_array_blob, {reinterpret_cast<std::uintptr_t>(elements), 3}};
    column.insert_point({2, 0}, point);
    column.insert_point({1, 0}, yvo_point_result_t{yvo_query_result_none, {0, 0}});
    bytes = "___";
    const auto & s =
        std::get<yvo::detail::result_column_storage<yvo::query::result_array<yvo_blob_t>>>(column.storage);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.values[0], nullptr);
    const auto & row = *s.values[1];
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(std::string_view(static_cast<const char *>(row[0].content), row[0].content_length), "xy");
    EXPECT_EQ(row[1].content, nullptr);
    EXPECT_EQ(std::string_view(static_cast<const char *>(row[2].content), row[2].content_length), "z");
}

} // namespace YVO_FILE_ID
