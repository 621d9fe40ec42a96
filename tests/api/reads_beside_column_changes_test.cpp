// The bulk reader of the whole table beside another handle's ALTER TABLE
// ... ADD or RENAME COLUMN: the reader is made (its stamp taken, its first
// pass read), then the other handle commits a row into the table's last
// shard, which the reader's later passes read as of before that commit, and
// changes the columns; then the blocks are read. Neither change touches a
// value the read began with: the reader hands out every row once, under the
// definition it began with, each row holding its own values. (The calls that
// read in one go, SELECT, COPY, the local and the random readers, read again
// when a node refuses them, as the bulk reader's blocks cannot.)

#include "errors/map_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "many_shard_table.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;

constexpr std::int64_t base_s = many_shard_table::base_s;
constexpr std::int64_t shards = many_shard_table::shards;
constexpr std::size_t row_count = many_shard_table::row_count;
// The row the other handle commits beside the read: in the last
// shard, after its rows, its values the next index.
constexpr std::int64_t beside_value = static_cast<std::int64_t>(row_count);

// What a read handed out: its code, last error, and per row the values of
// its columns v, w and y (which hold the row's index in every row).
struct read_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::vector<std::string> columns;
    std::vector<std::vector<std::int64_t>> rows;

    std::string text() const
    {
        char head[64];
        std::snprintf(head, sizeof head, "0x%08X, %zu rows", code, rows.size());
        std::string columns_text;
        for (const auto & name : columns)
            columns_text += (columns_text.empty() ? "" : ",") + name;
        return std::string{head} + " of " + columns_text + "; \"" + message + "\"";
    }
};

// Table tb ($timestamp, v, w, y) and a second handle that changes it.
struct change_cluster : connected_cluster
{
    open_handle other;

    change_cluster() : connected_cluster{2} { many_shard_table::make(*this, other, {"v", "w", "y"}); }

    // The other handle commits a row beside the read, then runs `change`.
    void change_beside(const std::string & change)
    {
        push_beside_row();
        EXPECT_EQ(run_query(other, change).code, yvo_e_ok) << change;
    }

    void push_beside_row()
    {
        yvo_timespec_t time{base_s + shards - 1, 999'000'000};
        std::int64_t value = beside_value;
        yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, &value},
                                                 {"w", yvo_ts_column_int64, &value},
                                                 {"y", yvo_ts_column_int64, &value}};
        yvo_exp_batch_push_table_t table{};
        table.name = "tb";
        table.data = {1, 3, &time, columns};
        EXPECT_EQ(yvo_exp_batch_push(other, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    }
};

// Every row once, each holding one index in all its columns: the indexes of
// the table as the read began, and maybe the row committed beside it.
void expect_every_row_once(const read_outcome & got)
{
    ASSERT_EQ(got.code, yvo_e_ok) << got.text();
    EXPECT_EQ(got.columns, (std::vector<std::string>{"v", "w", "y"})) << got.text();
    std::set<std::int64_t> seen;
    for (const auto & row : got.rows) {
        ASSERT_EQ(row.size(), 3u) << got.text();
        EXPECT_EQ(row[1], row[0]) << got.text();
        EXPECT_EQ(row[2], row[0]) << got.text();
        EXPECT_TRUE(seen.insert(row[0]).second) << "index " << row[0] << " twice; " << got.text();
    }
    seen.erase(beside_value);
    EXPECT_EQ(seen.size(), row_count) << got.text();
    if (!seen.empty()) {
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), beside_value - 1);
    }
}

// The bulk reader of every column, its blocks flat or as Arrow streams.
read_outcome bulk_read(change_cluster & c, bool arrow, const std::string & change)
{
    read_outcome got;
    const yvo_bulk_reader_table_t table{"tb", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    got.code = yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader);
    if (got.code == yvo_e_ok) c.change_beside(change);
    while (got.code == yvo_e_ok) {
        std::vector<std::string> names;
        std::vector<const std::int64_t *> values;
        std::size_t rows = 0;
        ArrowSchema schema{};
        ArrowArray array{};
        ArrowArrayStream * stream = nullptr;
        yvo_exp_batch_push_table_data_t * data = nullptr;
        if (arrow) {
            got.code = yvo_bulk_reader_get_data_arrow(reader, &stream, 0);
            if (got.code != yvo_e_ok) break;
            EXPECT_EQ(stream->get_schema(stream, &schema), 0);
            EXPECT_EQ(stream->get_next(stream, &array), 0);
            rows = static_cast<std::size_t>(array.length);
            for (std::int64_t k = 0; k < schema.n_children; ++k) {
                const std::string name = schema.children[k]->name;
                if (name == "$table" || name == "$timestamp") continue;
                names.push_back(name);
                values.push_back(static_cast<const std::int64_t *>(array.children[k]->buffers[1]) +
                                 array.children[k]->offset);
            }
        } else {
            got.code = yvo_bulk_reader_get_data(reader, &data, 0);
            if (got.code != yvo_e_ok) break;
            rows = data->row_count;
            for (std::size_t k = 0; k < data->column_count; ++k) {
                const std::string name = data->columns[k].name;
                if (name == "$table" || name == "$timestamp") continue;
                names.push_back(name);
                values.push_back(static_cast<const std::int64_t *>(data->columns[k].data));
            }
        }
        got.columns = names;
        for (std::size_t r = 0; r < rows; ++r) {
            std::vector<std::int64_t> row;
            for (const auto * column : values)
                row.push_back(column[r]);
            got.rows.push_back(std::move(row));
        }
        if (arrow) {
            schema.release(&schema);
            array.release(&array);
            yvo_release(c.handle, stream);
        } else {
            yvo_release(c.handle, data);
        }
    }
    if (got.code == yvo_e_iterator_end) got.code = yvo_e_ok;
    got.message = last_error(c.handle).second;
    yvo_release(c.handle, reader);
    return got;
}

TEST(ddl_faults, a_whole_table_bulk_read_beside_an_add_or_rename_column_gives_every_row_once)
{
    for (const char * change : {"ALTER TABLE tb ADD x INT64", "ALTER TABLE tb RENAME COLUMN y TO z"}) {
        for (const bool arrow : {false, true}) {
            SCOPED_TRACE(std::string{arrow ? "Arrow blocks" : "flat blocks"} + " beside " + change);
            change_cluster c;
            const auto got = bulk_read(c, arrow, change);
            std::printf("%-12s beside %-36s %s\n", arrow ? "Arrow blocks" : "flat blocks", change,
                        got.text().c_str());
            expect_every_row_once(got);
        }
    }
}

// Nodes that refuse a read beside a change of other columns than those it
// reads (here every node refuses the reader's next pass as a conflict, once
// the other handle changed the columns): the blocks are refused, naming the
// table, the change, and that the read may be run again.
TEST(ddl_faults, a_bulk_read_refused_beside_a_change_of_other_columns_names_the_change)
{
    const struct
    {
        const char * change;
        const char * named;
    } cases[] = {
        {"ALTER TABLE tb ADD x INT64", "(column 'x' was added)"},
        {"ALTER TABLE tb RENAME COLUMN y TO z", "(column 'y' was renamed 'z')"},
        {"ALTER TABLE tb DROP COLUMN y", "(column 'y' was dropped)"},
    };
    for (const auto & item : cases) {
        SCOPED_TRACE(item.change);
        change_cluster c;
        const char * read_columns[] = {"v", "w"};
        const yvo_bulk_reader_table_t table{"tb", nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        ASSERT_EQ(yvo_bulk_reader_fetch(c.handle, read_columns, 2, &table, 1, &reader), yvo_e_ok);
        EXPECT_EQ(run_query(c.other, item.change).code, yvo_e_ok);
        c.nodes.change_faults([&](node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.carried = {node::carried_fault::status, 1, yvo::client::map_error(yvo_e_conflict),
                             yvo::protocol::ts::bulk_reader::number, 0};
        });
        yvo_error_t code = yvo_e_ok;
        std::size_t rows = 0;
        while (code == yvo_e_ok) {
            yvo_exp_batch_push_table_data_t * data = nullptr;
            code = yvo_bulk_reader_get_data(reader, &data, 0);
            if (code == yvo_e_ok) rows += data->row_count;
            if (data != nullptr) yvo_release(c.handle, data);
        }
        const auto message = last_error(c.handle).second;
        std::printf("blocks refused beside %-36s 0x%08X after %zu rows: \"%s\"\n", item.change, code, rows,
                    message.c_str());
        EXPECT_EQ(code, yvo_e_conflict) << message;
        EXPECT_LT(rows, row_count);
        EXPECT_NE(
            message.find("The definition of table 'tb' changed during the read " + std::string{item.named}),
            std::string::npos)
            << message;
        EXPECT_NE(message.find("Read again."), std::string::npos) << message;
        yvo_release(c.handle, reader);
    }
}

} // namespace YVO_FILE_ID
