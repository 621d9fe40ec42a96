#include "api_test_support.hpp"
#include "late_cluster.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

TEST(bulk_reader_functions, arguments_are_checked_with_their_texts)
{
    yvo_bulk_reader_t reader = nullptr;
    const yvo_bulk_reader_table_t table{"t", nullptr, 0};
    EXPECT_EQ(yvo_bulk_reader_fetch(nullptr, nullptr, 0, &table, 1, &reader), yvo_e_invalid_handle);

    open_handle h;
    EXPECT_EQ(yvo_bulk_reader_fetch(h, nullptr, 1, &table, 1, &reader), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_bulk_reader_fetch: Got NULL columns with size > 0");
    EXPECT_EQ(yvo_bulk_reader_fetch(h, nullptr, 0, nullptr, 0, &reader), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_bulk_reader_fetch: Got zero tables");
    EXPECT_EQ(yvo_bulk_reader_fetch(h, nullptr, 0, &table, 1, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_bulk_reader_fetch: Got NULL reader output parameter");

    // A reader that is null or not a reader is refused before any frame.
    yvo_exp_batch_push_table_data_t * data = nullptr;
    EXPECT_EQ(yvo_bulk_reader_get_data(nullptr, &data, 0), yvo_e_invalid_argument);
    std::uint32_t not_a_reader[4] = {0, 0, 0, 0};
    EXPECT_EQ(yvo_bulk_reader_get_data(reinterpret_cast<yvo_bulk_reader_t>(not_a_reader), &data, 0),
              yvo_e_invalid_argument);
}

TEST(bulk_reader_functions, pushed_rows_come_back_through_the_flat_interface)
{
    cluster nodes{{.nodes = 3}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_double},
                                            {"n", yvo_ts_column_int64},
                                            {"s", yvo_ts_column_string}};
    ASSERT_EQ(yvo_ts_create(h, "q", 3'600'000, columns, 4), yvo_e_ok);

    constexpr std::size_t count = 100;
    std::vector<yvo_timespec_t> times;
    std::vector<double> xs;
    std::vector<std::int64_t> ns;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    for (std::size_t i = 0; i < count; ++i) {
        // Three hours, so three shards; pushed out of time order.
        times.push_back({1'700'000'000 + static_cast<std::int64_t>((i * 37) % count) * 100, 0});
        xs.push_back(static_cast<double>(i));
        ns.push_back(static_cast<std::int64_t>(i));
        texts.push_back("v" + std::to_string(i));
    }
    for (const auto & t : texts)
        strings.push_back({t.data(), t.size()});
    const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_double, xs.data()},
                                                {"n", yvo_ts_column_int64, ns.data()},
                                                {"s", yvo_ts_column_string, strings.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "q";
    table.data = {count, 3, times.data(), data};
    ASSERT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);

    const yvo_bulk_reader_table_t read{"q", nullptr, 0};
    const char * wanted[] = {"n", "$timestamp", "s"};
    for (const std::size_t block : {std::size_t{0}, std::size_t{30}}) {
        yvo_bulk_reader_t reader = nullptr;
        ASSERT_EQ(yvo_bulk_reader_fetch(h, wanted, 3, &read, 1, &reader), yvo_e_ok);
        ASSERT_NE(reader, nullptr);
        std::vector<yvo_timespec_t> seen;
        std::size_t blocks = 0;
        for (;;) {
            yvo_exp_batch_push_table_data_t * out = nullptr;
            const auto code = yvo_bulk_reader_get_data(reader, &out, block);
            if (code == yvo_e_iterator_end) {
                EXPECT_EQ(out, nullptr);
                break;
            }
            ASSERT_EQ(code, yvo_e_ok);
            ++blocks;
            ASSERT_EQ(out->column_count, 3u);
            EXPECT_STREQ(out->columns[1].name, "$timestamp");
            const auto * n = static_cast<const std::int64_t *>(out->columns[0].data);
            const auto * s = static_cast<const yvo_string_t *>(out->columns[2].data);
            for (std::size_t r = 0; r < out->row_count; ++r) {
                EXPECT_EQ(std::string(s[r].data, s[r].length), "v" + std::to_string(n[r]));
                EXPECT_EQ(out->timestamps[r].tv_sec, times[static_cast<std::size_t>(n[r])].tv_sec);
                seen.push_back(out->timestamps[r]);
            }
            yvo_release(h, out);
        }
        EXPECT_EQ(seen.size(), count);
        EXPECT_EQ(blocks, block == 0 ? 1u : 4u);
        for (std::size_t r = 1; r < seen.size(); ++r)
            EXPECT_LT(seen[r - 1].tv_sec, seen[r].tv_sec);
        yvo_release(h, reader);
    }
}

TEST(bulk_reader_functions, arrow_output_is_one_record_batch_with_a_child_per_column)
{
    cluster nodes{{.nodes = 3}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const yvo_ts_column_info_t columns[] = {
        {"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}, {"s", yvo_ts_column_string}};
    ASSERT_EQ(yvo_ts_create(h, "a", 3'600'000, columns, 3), yvo_e_ok);
    std::vector<yvo_timespec_t> times;
    std::vector<double> xs;
    std::vector<yvo_string_t> strings;
    for (int i = 0; i < 12; ++i) {
        times.push_back({1'700'000'000 + i * 1000, 5});
        xs.push_back(i % 4 == 0 ? std::nan("") : i);
        strings.push_back(i % 3 == 0 ? yvo_string_t{nullptr, 0} : yvo_string_t{"abc", 3});
    }
    const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_double, xs.data()},
                                                {"s", yvo_ts_column_string, strings.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "a";
    table.data = {times.size(), 2, times.data(), data};
    ASSERT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_ok);

    const yvo_bulk_reader_table_t read{"a", nullptr, 0};
    const char * wanted[] = {"$timestamp", "x", "s"};
    yvo_bulk_reader_t reader = nullptr;
    ASSERT_EQ(yvo_bulk_reader_fetch(h, wanted, 3, &read, 1, &reader), yvo_e_ok);
    ArrowArrayStream * stream = nullptr;
    EXPECT_EQ(yvo_bulk_reader_get_data_arrow(reader, nullptr, 0), yvo_e_invalid_argument);
    ASSERT_EQ(yvo_bulk_reader_get_data_arrow(reader, &stream, 0), yvo_e_ok);
    ASSERT_NE(stream, nullptr);

    ArrowSchema schema{};
    ASSERT_EQ(stream->get_schema(stream, &schema), 0);
    EXPECT_STREQ(schema.format, "+s");
    ASSERT_EQ(schema.n_children, 3);
    EXPECT_STREQ(schema.children[0]->name, "$timestamp");
    EXPECT_STREQ(schema.children[0]->format, "tsn:");
    EXPECT_EQ(schema.children[0]->flags, 0);
    EXPECT_STREQ(schema.children[1]->format, "g");
    EXPECT_STREQ(schema.children[2]->format, "u");
    schema.release(&schema);

    ArrowArray batch{};
    ASSERT_EQ(stream->get_next(stream, &batch), 0);
    ASSERT_NE(batch.release, nullptr);
    EXPECT_EQ(batch.length, 12);
    ASSERT_EQ(batch.n_children, 3);
    const auto * ns = static_cast<const std::int64_t *>(batch.children[0]->buffers[1]);
    EXPECT_EQ(ns[1], (1'700'000'000LL + 1000) * 1'000'000'000LL + 5);
    EXPECT_EQ(batch.children[1]->null_count, 3);
    EXPECT_EQ(batch.children[2]->null_count, 4);
    const auto * offsets = static_cast<const std::int32_t *>(batch.children[2]->buffers[1]);
    EXPECT_EQ(offsets[12], 8 * 3);
    batch.release(&batch);
    ArrowArray end{};
    ASSERT_EQ(stream->get_next(stream, &end), 0);
    EXPECT_EQ(end.release, nullptr);
    yvo_release(h, stream);

    EXPECT_EQ(yvo_bulk_reader_get_data_arrow(reader, &stream, 0), yvo_e_iterator_end);
    EXPECT_EQ(stream, nullptr);
    yvo_release(h, reader);
}

// With a stabilization wait, the rows of a bulk reader that their node
// leaves unanswered end on the time-out of the last attempt, within
// reader.h's three time-outs and the pauses, as without the wait: the reader
// sent the read again after each time-out itself.
TEST(reader_time_outs, a_bulk_read_with_a_stabilization_wait_ends_within_its_bound)
{
    using yvo::api::test_support::late_cluster;
    const auto read = yvo::api::test_support::time_late_read([](late_cluster & c, bool late) {
        const yvo_bulk_reader_table_t table{"late", &late_cluster::whole, 1};
        yvo_bulk_reader_t reader = nullptr;
        EXPECT_EQ(yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader), yvo_e_ok);
        if (late) c.make_late(yvo::protocol::ts::bulk_reader::number);
        return yvo::api::test_support::read_to_the_end(c.handle, reader);
    });
    EXPECT_EQ(read.timely_code, yvo_e_ok);
    EXPECT_EQ(read.code, yvo_e_timeout);
    EXPECT_TRUE(yvo::test::within(read.took, yvo::api::test_support::reader_time_out_bound(read.timely)));
}

} // namespace YVO_FILE_ID
