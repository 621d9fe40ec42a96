// Rows of the local table reader over payload sets made in memory: the merge
// of columns by time, the cell reads and their checks, and the cut of
// streamed ranges into shard windows.

#include "client/handle/node_client_base.hpp"
#include "client/readers/local_table.hpp"
#include "time/interval_lists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using client::column_payload_set;
using kernel::column_type;

template <typename T>
timeseries_payload<T> payload(std::int64_t base_ms, std::vector<std::int64_t> offsets, std::vector<T> values)
{
    timeseries_payload<T> p;
    p.shard_size = 1000;
    p.base_time = base_ms;
    for (const auto o : offsets)
        p.time_offsets.push_back(std::chrono::nanoseconds{o});
    p.values.assign(values.begin(), values.end());
    return p;
}

template <typename T, typename... Payloads> column_payload_set set_of(Payloads &&... payloads)
{
    timeseries_payload_set<T> set;
    (set.insert(set.end(), std::move(payloads)), ...);
    return column_payload_set{std::move(set)};
}

timeseries_payload<slice> texts(std::int64_t base_ms, std::vector<std::int64_t> offsets,
                                const std::vector<std::string> & values)
{
    timeseries_payload<slice> p;
    p.shard_size = 1000;
    p.base_time = base_ms;
    for (const auto o : offsets)
        p.time_offsets.push_back(std::chrono::nanoseconds{o});
    for (const auto & v : values)
        p.values.push_back(v.empty() ? slice{} : p.arena.clone(slice{std::string_view{v}}));
    return p;
}

struct local_table_rows : ::testing::Test
{
    client::node_client_base handle{1000, 0, 1 << 20, 1 << 20, 0, 0};
    client::local_table reader{handle, make_alias("t")};

    // Selects columns of the given types and loads their sets as a fetch
    // would.
    template <typename... Sets> void load(std::vector<column_type> types, Sets &&... sets)
    {
        reader.columns().clear();
        for (std::size_t i = 0; i < types.size(); ++i)
            reader.columns().push_back({{}, types[i], i, {}});
        reader.results().clear();
        (reader.results().push_back(std::move(sets)), ...);
        reader.reset_data_iterators();
    }

    std::optional<yvo::timespec> next()
    {
        yvo::timespec time;
        const auto code = reader.next_row(time);
        if (code == yvo_e_iterator_end) return std::nullopt;
        EXPECT_EQ(code, yvo_e_ok);
        return time;
    }

    double number(std::uint64_t column, yvo_error_t expected = yvo_e_ok)
    {
        double value = -1;
        EXPECT_EQ(reader.row_get_double(column, value), expected);
        return value;
    }
};

TEST_F(local_table_rows, before_any_fetch_there_is_no_row)
{
    yvo::timespec time{5, 5};
    EXPECT_EQ(reader.next_row(time), yvo_e_invalid_iterator);
    EXPECT_EQ(time, (yvo::timespec{5, 5}));
    reader.columns().push_back({{}, column_type::double_, 0, {}});
    double value = 3;
    EXPECT_EQ(reader.row_get_double(0, value), yvo_e_invalid_iterator);
    EXPECT_EQ(value, 3);
}

TEST_F(local_table_rows, columns_meet_in_rows_by_time)
{
    // a: points at 0 and 2 ns (and two at 5 ns); b: points at 2 and 5 ns.
    load({column_type::double_, column_type::double_},
         set_of<double>(payload<double>(0, {0, 2, 5, 5}, {1, 2, 3, 4})),
         set_of<double>(payload<double>(0, {}, {}), payload<double>(0, {2, 5}, {20, 30})));
    ASSERT_EQ(next(), (yvo::timespec{0, 0}));
    EXPECT_EQ(number(0), 1);
    EXPECT_EQ(number(1, yvo_e_element_not_found), -1);
    ASSERT_EQ(next(), (yvo::timespec{0, 2}));
    EXPECT_EQ(number(0), 2);
    EXPECT_EQ(number(1), 20);
    // Two points of one column at one time give two rows; the other column's
    // single point belongs to the first of them.
    ASSERT_EQ(next(), (yvo::timespec{0, 5}));
    EXPECT_EQ(number(0), 3);
    EXPECT_EQ(number(1), 30);
    ASSERT_EQ(next(), (yvo::timespec{0, 5}));
    EXPECT_EQ(number(0), 4);
    EXPECT_EQ(number(1, yvo_e_element_not_found), -1);
    EXPECT_EQ(next(), std::nullopt);
    // Past the end there is no current row.
    EXPECT_EQ(number(0, yvo_e_invalid_iterator), -1);
    // The end repeats until the next fetch.
    EXPECT_EQ(next(), std::nullopt);
}

TEST_F(local_table_rows, columns_at_the_same_times_give_the_same_rows_until_they_part)
{
    // Both columns share times up to 5 ns, where b has a second point; past
    // the next bucket they share times again. The rows are those of the
    // merge: a run of shared times must not pair cells differently.
    load({column_type::int64, column_type::string},
         set_of<std::int64_t>(payload<std::int64_t>(0, {1, 2, 3, 5, 6}, {10, 20, 30, 50, 60}),
                              payload<std::int64_t>(1000, {0, 1}, {70, 80})),
         set_of<slice>(texts(0, {1, 2, 3, 5, 5, 6}, {"a", "b", "c", "d", "e", "f"}),
                       texts(1000, {0, 1}, {"g", "h"})));
    struct row
    {
        yvo::timespec time;
        std::int64_t integer;
        const char * text;
    };
    const row expected[] = {{{0, 1}, 10, "a"}, {{0, 2}, 20, "b"}, {{0, 3}, 30, "c"}, {{0, 5}, 50, "d"},
                            {{0, 5}, -1, "e"}, {{0, 6}, 60, "f"}, {{1, 0}, 70, "g"}, {{1, 1}, 80, "h"}};
    for (const auto & e : expected) {
        ASSERT_EQ(next(), e.time);
        std::int64_t integer = -1;
        EXPECT_EQ(reader.row_get_int64(0, integer), e.integer == -1 ? yvo_e_element_not_found : yvo_e_ok);
        EXPECT_EQ(integer, e.integer) << e.time.tv_nsec;
        const char * text = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(reader.row_get_string_no_copy(1, text, size), yvo_e_ok);
        EXPECT_EQ(std::string(text, size), e.text);
        // Checks keep their order inside a run too.
        double number = 0;
        EXPECT_EQ(reader.row_get_double(0, number), yvo_e_incompatible_type);
        EXPECT_EQ(reader.row_get_int64(2, integer), yvo_e_out_of_bounds);
    }
    EXPECT_EQ(next(), std::nullopt);
    std::int64_t integer = 0;
    EXPECT_EQ(reader.row_get_int64(0, integer), yvo_e_invalid_iterator);
}

TEST_F(local_table_rows, a_long_run_that_parts_after_thousands_of_rows_keeps_every_row)
{
    // Shared times are compared a stretch at a time: a difference deep in a
    // stretch ends the run at that row, not at the stretch's end.
    std::vector<std::int64_t> times_a, times_b, values;
    for (std::int64_t i = 0; i < 10'000; ++i) {
        times_a.push_back(2 * i);
        times_b.push_back(i == 6'000 ? 2 * i + 1 : 2 * i);
        values.push_back(i);
    }
    load({column_type::int64, column_type::int64},
         set_of<std::int64_t>(payload<std::int64_t>(0, times_a, values)),
         set_of<std::int64_t>(payload<std::int64_t>(0, times_b, values)));
    std::size_t rows = 0;
    std::size_t both = 0;
    while (const auto time = next()) {
        std::int64_t a = -1, b = -1;
        const bool has_a = reader.row_get_int64(0, a) == yvo_e_ok;
        const bool has_b = reader.row_get_int64(1, b) == yvo_e_ok;
        if (has_a && has_b) {
            ++both;
            EXPECT_EQ(a, b);
            EXPECT_EQ(time->tv_nsec, 2 * a);
        }
        ++rows;
    }
    // Row 6000 of b is a row of its own, after a's.
    EXPECT_EQ(rows, 10'001u);
    EXPECT_EQ(both, 9'999u);
}

// Points whose values are their own times in nanoseconds, so that a cell
// read in a row of another time shows.
template <typename T> timeseries_payload<T> timed(std::int64_t base_ms, std::vector<std::int64_t> offsets)
{
    std::vector<T> values;
    for (const auto o : offsets)
        values.push_back(static_cast<T>(base_ms * 1'000'000 + o));
    return payload<T>(base_ms, offsets, values);
}

TEST_F(local_table_rows, columns_of_equal_times_share_them_and_columns_of_other_times_do_not)
{
    // Per column a list of (base time, offsets) payloads; columns 0 and 1
    // hold integers, column 2 doubles.
    using bucket = std::pair<std::int64_t, std::vector<std::int64_t>>;
    using column = std::vector<bucket>;
    struct case_
    {
        const char * what;
        column a, b, c;
        std::vector<std::size_t> twins;
        std::size_t rows;
    };
    const column shared{{0, {1, 2, 3}}, {0, {4, 6}}, {1000, {0, 5, 7}}};
    const std::vector<case_> cases{
        {"equal times in every payload, over two kinds", shared, shared, shared, {0, 0, 0}, 8},
        {"one offset differs",
         shared,
         {{0, {1, 2, 3}}, {0, {4, 6}}, {1000, {0, 6, 7}}},
         shared,
         {0, 1, 0},
         9},
        {"the same offsets under another base time",
         shared,
         {{0, {1, 2, 3}}, {0, {4, 6}}, {2000, {0, 5, 7}}},
         shared,
         {0, 1, 0},
         11},
        {"the same times cut into other payloads",
         shared,
         {{0, {1, 2}}, {0, {3, 4, 6}}, {1000, {0, 5, 7}}},
         shared,
         {0, 1, 0},
         8},
        {"a point more", shared, {{0, {1, 2, 3}}, {0, {4, 6}}, {1000, {0, 5, 7, 8}}}, shared, {0, 1, 0}, 9},
        {"the later columns share among themselves",
         shared,
         {{0, {1, 2, 3, 5}}, {1000, {0, 5, 7}}},
         {{0, {1, 2, 3, 5}}, {1000, {0, 5, 7}}},
         {0, 1, 1},
         9},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        timeseries_payload_set<std::int64_t> a, b;
        timeseries_payload_set<double> x;
        std::size_t points = 0;
        for (const auto & [base, offsets] : c.a)
            a.insert(a.end(), timed<std::int64_t>(base, offsets));
        for (const auto & [base, offsets] : c.b)
            b.insert(b.end(), timed<std::int64_t>(base, offsets));
        for (const auto & [base, offsets] : c.c)
            x.insert(x.end(), timed<double>(base, offsets));
        for (const auto * list : {&c.a, &c.b, &c.c})
            for (const auto & [base, offsets] : *list)
                points += offsets.size();
        load({column_type::int64, column_type::int64, column_type::double_}, column_payload_set{std::move(a)},
             column_payload_set{std::move(b)}, column_payload_set{std::move(x)});
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(reader.time_twin(k), c.twins[k]) << k;

        // Every cell a row gives is a point of the row's time, and every
        // point is given once.
        std::size_t rows = 0, cells = 0;
        while (const auto time = next()) {
            const std::int64_t ns = time->tv_sec * 1'000'000'000 + time->tv_nsec;
            for (std::uint64_t k = 0; k < 2; ++k) {
                std::int64_t value = -1;
                if (reader.row_get_int64(k, value) != yvo_e_ok) continue;
                EXPECT_EQ(value, ns) << "column " << k;
                ++cells;
            }
            double value = -1;
            if (reader.row_get_double(2, value) == yvo_e_ok) {
                EXPECT_EQ(value, static_cast<double>(ns));
                ++cells;
            }
            ++rows;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cells, points);
    }
}

TEST_F(local_table_rows, buckets_follow_each_other_and_times_before_1970_are_canonical)
{
    load({column_type::int64},
         set_of<std::int64_t>(payload<std::int64_t>(-500, {0}, {1}), payload<std::int64_t>(0, {}, {}),
                              payload<std::int64_t>(1000, {1'500'000'001}, {2})));
    EXPECT_EQ(next(), (yvo::timespec{-1, 500'000'000}));
    EXPECT_EQ(next(), (yvo::timespec{2, 500'000'001}));
    EXPECT_EQ(next(), std::nullopt);
}

TEST_F(local_table_rows, without_any_point_the_first_row_is_the_end)
{
    load({column_type::double_, column_type::blob}, set_of<double>(payload<double>(0, {}, {})),
         set_of<slice>());
    EXPECT_EQ(next(), std::nullopt);
}

TEST_F(local_table_rows, cell_reads_check_index_type_row_and_value_in_that_order)
{
    load({column_type::double_, column_type::int64}, set_of<double>(payload<double>(0, {1}, {1.5})),
         set_of<std::int64_t>());
    std::int64_t integer = 9;
    // Index first, even before any row.
    EXPECT_EQ(reader.row_get_int64(2, integer), yvo_e_out_of_bounds);
    EXPECT_EQ(reader.row_get_int64(0, integer), yvo_e_incompatible_type);
    EXPECT_EQ(reader.row_get_int64(1, integer), yvo_e_invalid_iterator);
    ASSERT_TRUE(next());
    EXPECT_EQ(reader.row_get_int64(1, integer), yvo_e_element_not_found);
    EXPECT_EQ(integer, 9);
    EXPECT_EQ(number(0), 1.5);
}

TEST_F(local_table_rows, the_null_of_each_type_reads_as_an_empty_cell)
{
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    load({column_type::double_, column_type::int64, column_type::timestamp, column_type::blob,
          column_type::string, column_type::symbol, column_type::timestamp},
         set_of<double>(payload<double>(0, {0}, {std::nan("")})),
         set_of<std::int64_t>(payload<std::int64_t>(0, {0}, {smallest})),
         set_of<yvo::timespec>(payload<yvo::timespec>(0, {0}, {yvo::timespec::null()})),
         set_of<slice>(texts(0, {0}, {""})), set_of<slice>(texts(0, {0}, {""})),
         set_of<slice>(texts(0, {0}, {std::string{"\0", 1}})),
         // One field at the smallest value alone is an ordinary time.
         set_of<yvo::timespec>(payload<yvo::timespec>(0, {0}, {yvo::timespec{smallest, 0}})));
    ASSERT_TRUE(next());
    EXPECT_EQ(number(0, yvo_e_element_not_found), -1) << "the output is left alone";
    std::int64_t integer = 5;
    EXPECT_EQ(reader.row_get_int64(1, integer), yvo_e_element_not_found);
    EXPECT_EQ(integer, 5);
    yvo::timespec stamp{1, 2};
    EXPECT_EQ(reader.row_get_timestamp(2, stamp), yvo_e_element_not_found);
    EXPECT_EQ(stamp, (yvo::timespec{1, 2}));
    const void * data = &stamp;
    std::size_t size = 7;
    EXPECT_EQ(reader.row_get_blob(3, data, size), yvo_e_element_not_found);
    EXPECT_EQ(reader.row_get_blob_no_copy(3, data, size), yvo_e_element_not_found);
    const char * text = "x";
    EXPECT_EQ(reader.row_get_string(4, text, size), yvo_e_element_not_found);
    EXPECT_EQ(reader.row_get_string_no_copy(4, text, size), yvo_e_element_not_found);
    EXPECT_EQ(reader.row_get_string(5, text, size), yvo_e_element_not_found) << "the empty symbol";
    EXPECT_EQ(reader.row_get_string_no_copy(5, text, size), yvo_e_element_not_found);
    EXPECT_EQ(data, &stamp);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(text, "x");
    EXPECT_EQ(reader.row_get_timestamp(6, stamp), yvo_e_ok);
    EXPECT_EQ(stamp, (yvo::timespec{smallest, 0}));
    EXPECT_TRUE(handle.objects().empty()) << "no copy was made";
}

TEST_F(local_table_rows, byte_reads_keep_every_byte_but_symbols_lose_their_final_zero)
{
    const std::string with_zero{"ab\0", 3};
    load({column_type::blob, column_type::string, column_type::symbol},
         set_of<slice>(texts(0, {0}, {with_zero})), set_of<slice>(texts(0, {0}, {with_zero})),
         set_of<slice>(texts(0, {0}, {with_zero})));
    ASSERT_TRUE(next());
    const void * bytes = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(reader.row_get_blob_no_copy(0, bytes, size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(bytes), size), with_zero);
    ASSERT_EQ(reader.row_get_blob(0, bytes, size), yvo_e_ok);
    EXPECT_EQ(std::string(static_cast<const char *>(bytes), size), with_zero);
    // The copy belongs to the handle until it is released.
    EXPECT_EQ(handle.objects().tracked_pointers_count(), 1u);
    handle.objects().release(bytes);

    const char * text = nullptr;
    ASSERT_EQ(reader.row_get_string(1, text, size), yvo_e_ok);
    EXPECT_EQ(std::string(text, size), with_zero);
    EXPECT_EQ(text[size], '\0') << "a string copy is also a C string";
    handle.objects().release(text);
    // The string reads hand a symbol column to the symbol reads.
    ASSERT_EQ(reader.row_get_string_no_copy(2, text, size), yvo_e_ok);
    EXPECT_EQ(std::string(text, size), "ab");
    ASSERT_EQ(reader.row_get_string(2, text, size), yvo_e_ok);
    EXPECT_EQ(std::string(text, size), "ab");
    EXPECT_EQ(text[size], '\0');
    handle.objects().release(text);
    EXPECT_EQ(reader.row_get_blob(1, bytes, size), yvo_e_incompatible_type);
    EXPECT_EQ(reader.row_get_symbol(1, text, size), yvo_e_incompatible_type);
}

time::interval span(std::int64_t begin_ms, std::int64_t end_ms)
{
    auto at = [](std::int64_t ms) {
        std::int64_t s = ms / 1000, rest = ms % 1000;
        if (rest < 0) {
            rest += 1000;
            --s;
        }
        return yvo::timespec{s, rest * 1'000'000};
    };
    return {at(begin_ms), at(end_ms)};
}

TEST(local_table_windows, ranges_are_sorted_and_joined)
{
    struct case_
    {
        time::interval_list given;
        time::interval_list joined;
    };
    const std::vector<case_> cases{
        {{span(0, 10'000), span(5'000, 20'000)}, {span(0, 20'000)}},
        {{span(0, 20'000), span(5'000, 10'000)}, {span(0, 20'000)}},
        {{span(10'000, 20'000), span(0, 10'000)}, {span(0, 20'000)}},
        {{span(30'000, 40'000), span(0, 10'000)}, {span(0, 10'000), span(30'000, 40'000)}},
    };
    for (auto c : cases) {
        time::merge_time_intervals(c.given);
        EXPECT_EQ(c.given, c.joined);
    }
}

TEST(local_table_windows, a_stream_is_cut_on_shard_boundaries)
{
    constexpr std::int64_t hour = 3'600'000;
    time::interval_list pending{span(hour / 2, 2 * hour + hour / 2)};
    EXPECT_EQ(client::detail::take_window(pending, hour), (time::interval_list{span(hour / 2, hour)}));
    EXPECT_EQ(client::detail::take_window(pending, hour), (time::interval_list{span(hour, 2 * hour)}));
    EXPECT_EQ(client::detail::take_window(pending, hour),
              (time::interval_list{span(2 * hour, 2 * hour + hour / 2)}));
    EXPECT_TRUE(pending.empty());

    // A range ending on the window's end goes whole, and the next range
    // opens the next window.
    pending = {span(0, 1000), span(1000, 1500), span(5000, 6000)};
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{span(0, 1000)}));
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{span(1000, 1500)}));
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{span(5000, 6000)}));

    // Before 1970 the window is the shard that holds the begin, as the push
    // cuts shards.
    pending = {span(-1, 1000)};
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{span(-1, 0)}));
    EXPECT_EQ(pending, (time::interval_list{span(0, 1000)}));
    pending = {span(-2500, -1500)};
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{span(-2500, -2000)}));
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{span(-2000, -1500)}));

    // Beyond 64 bits of milliseconds the window start saturates and misses
    // the range: the range is still consumed, so a stream always ends.
    const yvo::timespec far{std::int64_t{1} << 62, 0};
    pending = {{far, {far.tv_sec + 10, 0}}};
    EXPECT_EQ(client::detail::take_window(pending, 1000), (time::interval_list{{far, {far.tv_sec + 10, 0}}}));
    EXPECT_TRUE(pending.empty());
}

TEST(local_table_windows, a_stream_skips_the_shards_that_hold_no_data)
{
    struct case_
    {
        const char * what;
        time::interval_list pending;
        std::vector<std::int64_t> shards;
        time::interval_list left;
    };
    const std::vector<case_> cases{
        {"the first window holds data", {span(500, 9'500)}, {0, 5'000}, {span(500, 9'500)}},
        {"empty windows before the next shard are dropped",
         {span(500, 9'500)},
         {5'000},
         {span(5'000, 9'500)}},
        {"ranges that end before it go whole",
         {span(0, 1'000), span(2'000, 3'000), span(7'500, 8'000)},
         {7'000},
         {span(7'500, 8'000)}},
        {"no shard left ends the stream", {span(500, 9'500)}, {-1'000}, {}},
        {"a shard beyond every range ends it too", {span(500, 9'500)}, {10'000}, {}},
        {"before 1970", {span(-5'500, 2'500)}, {-3'000, 1'000}, {span(-3'000, 2'500)}},
        // A listing of a table made again under the name with shards of
        // another size: the window of the reader's size that holds the
        // listed shard is read, and the stream goes on.
        {"a listed shard within a window", {span(500, 9'500)}, {5'250}, {span(5'000, 9'500)}},
        {"a listed shard within the first window", {span(500, 9'500)}, {750}, {span(500, 9'500)}},
    };
    for (auto c : cases) {
        client::shard_set shards(c.shards.begin(), c.shards.end());
        client::detail::skip_to_listed_shard(c.pending, shards, 1'000);
        EXPECT_EQ(c.pending, c.left) << c.what;
    }
}

} // namespace YVO_FILE_ID
