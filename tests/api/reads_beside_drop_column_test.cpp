// Reads beside ALTER TABLE ... DROP COLUMN run on another handle while one
// node answers the read late: the bulk reader (both forms), COPY, SELECT and
// GROUP BY hand out rows of one definition only, or refuse with the conflict
// code and say why (the statements read again by the definition as it is
// now). Each case runs against nodes that refuse a read of a column the
// table no longer lists, and against nodes that answer it without the
// column, where the library must see the change on its own.

#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "many_shard_table.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;
using std::chrono::milliseconds;

constexpr std::int64_t base_s = many_shard_table::base_s;
constexpr std::int64_t shards = many_shard_table::shards;
constexpr std::int64_t rows_per_shard = many_shard_table::rows_per_shard;
constexpr std::size_t row_count = many_shard_table::row_count;
// The late reply, and when the other handle drops the column: long before
// the late reply comes.
constexpr milliseconds late{400};
constexpr milliseconds drop_after{100};
constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();

const std::string conflict_text =
    "The definition of table 'tb' changed during the read (column 'w' was dropped)";

// Table tb ($timestamp, v, w), w = v in every row.
struct beside_cluster : connected_cluster
{
    open_handle other;

    // `nodes_refuse`: the nodes refuse a read of a column the table no
    // longer lists; otherwise they answer it without the column.
    explicit beside_cluster(bool nodes_refuse) : connected_cluster{2}
    {
        many_shard_table::make(*this, other, {"v", "w"});
        nodes.change_faults([&](node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.reads_ignore_dropped_columns = !nodes_refuse;
        });
    }

    // The next reply of `node` to `message` comes late.
    void make_late(std::size_t node, std::uint16_t message)
    {
        nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(node).reply = {node::fault::delay, 1, late, message, 0};
        });
    }

    // Runs `read` on the handle while the other handle drops w.
    template <typename Read> auto beside_drop(Read && read)
    {
        yvo_error_t dropped = 0xFFFFFFFFu;
        std::thread ddl{[&] {
            std::this_thread::sleep_for(drop_after);
            dropped = run_query(other, "ALTER TABLE tb DROP COLUMN w").code;
        }};
        auto outcome = read();
        ddl.join();
        EXPECT_EQ(dropped, yvo_e_ok);
        return outcome;
    }
};

// What a read handed out: its code and last error, the rows, and how many
// of them lack w while the read read w.
struct read_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::size_t rows = 0;
    std::size_t without_w = 0;
    bool read_w = true;

    std::string text() const
    {
        char head[64];
        std::snprintf(head, sizeof head, "0x%08X", code);
        return std::string{head} + ", " + std::to_string(rows) + " rows" +
               (read_w ? ", " + std::to_string(without_w) + " without w" : ", no w column") + "; \"" +
               message + "\"";
    }
};

// A read answers rows of one definition: every row it hands out with its w
// when it reads w, and all of them when it succeeds; a refusal is the
// conflict and names the change.
void expect_one_definition(const read_outcome & got, bool may_end_without_w)
{
    EXPECT_EQ(got.without_w, 0u) << got.text();
    if (got.code == yvo_e_ok) {
        EXPECT_EQ(got.rows, row_count) << got.text();
        EXPECT_TRUE(got.read_w || may_end_without_w) << got.text();
    } else if (got.code == yvo_e_conflict) {
        EXPECT_NE(got.message.find(conflict_text), std::string::npos) << got.text();
    } else {
        // Read again after the conflict, by the definition without w.
        EXPECT_EQ(got.code, yvo_e_column_not_found) << got.text();
    }
}

// Blocks of the bulk reader until its end or its first failure; `between`
// runs once the reader is made (its first pass read), before the first block.
read_outcome read_blocks(beside_cluster & c, bool arrow, const std::function<void()> & between = {})
{
    read_outcome got;
    const yvo_bulk_reader_table_t table{"tb", nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    got.code = yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader);
    for (std::size_t block = 0; got.code == yvo_e_ok; ++block) {
        if (block == 0 && between) between();
        std::vector<std::string> names;
        if (arrow) {
            ArrowArrayStream * stream = nullptr;
            got.code = yvo_bulk_reader_get_data_arrow(reader, &stream, 0);
            if (got.code != yvo_e_ok) break;
            ArrowSchema schema{};
            ArrowArray array{};
            EXPECT_EQ(stream->get_schema(stream, &schema), 0);
            EXPECT_EQ(stream->get_next(stream, &array), 0);
            got.rows += static_cast<std::size_t>(array.length);
            for (std::int64_t k = 0; k < schema.n_children; ++k) {
                names.emplace_back(schema.children[k]->name);
                if (names.back() == "w")
                    got.without_w += static_cast<std::size_t>(array.children[k]->null_count);
            }
            schema.release(&schema);
            array.release(&array);
            yvo_release(c.handle, stream);
        } else {
            yvo_exp_batch_push_table_data_t * data = nullptr;
            got.code = yvo_bulk_reader_get_data(reader, &data, 0);
            if (got.code != yvo_e_ok) break;
            got.rows += data->row_count;
            for (std::size_t k = 0; k < data->column_count; ++k) {
                names.emplace_back(data->columns[k].name);
                if (names.back() != "w") continue;
                const auto * values = static_cast<const std::int64_t *>(data->columns[k].data);
                for (std::size_t r = 0; r < data->row_count; ++r)
                    got.without_w += values[r] == null_int64 ? 1 : 0;
            }
            yvo_release(c.handle, data);
        }
        got.read_w = std::find(names.begin(), names.end(), "w") != names.end();
    }
    if (got.code == yvo_e_iterator_end) got.code = yvo_e_ok;
    got.message = last_error(c.handle).second;
    yvo_release(c.handle, reader);
    return got;
}

// The bulk reader made and read beside the drop, its first pass late: the
// fetch meets the change and reads again.
read_outcome bulk_read_beside(beside_cluster & c, bool arrow)
{
    c.make_late(1, protocol::ts::bulk_reader::number);
    return c.beside_drop([&] { return read_blocks(c, arrow); });
}

// The column dropped once the reader is made: the block reads the later
// passes, meets the change and is refused (the reader cannot read again by
// itself).
read_outcome bulk_read_between_blocks(beside_cluster & c, bool arrow)
{
    auto got = read_blocks(
        c, arrow, [&] { EXPECT_EQ(run_query(c.other, "ALTER TABLE tb DROP COLUMN w").code, yvo_e_ok); });
    EXPECT_EQ(got.code, yvo_e_conflict) << got.text();
    EXPECT_LT(got.rows, row_count) << got.text();
    return got;
}

// A statement beside the drop whose definition, read at its start, comes
// late: its reads reach the nodes after the drop.
read_outcome statement_read(beside_cluster & c, const std::string & statement)
{
    c.make_late(c.owner_of("tb"), protocol::ts::get_columns::number);
    const auto table = c.beside_drop([&] { return run_query(c.handle, statement); });
    read_outcome got{table.code, last_error(c.handle).second, table.rows.size()};
    const auto w = std::find(table.names.begin(), table.names.end(), "w");
    got.read_w = w != table.names.end();
    if (got.read_w)
        for (const auto & row : table.rows) {
            const auto & cell = row.at(static_cast<std::size_t>(w - table.names.begin()));
            got.without_w += cell == "<null>" || cell == std::to_string(null_int64) ? 1 : 0;
        }
    return got;
}

const std::string old_target = "the old target, kept whole\n";

// COPY of the three columns beside the drop, a pass of its bulk read late: the
// file holds rows of one definition, or the old target is kept.
read_outcome copy_read(beside_cluster & c)
{
    scratch_folder folder{"drop_column_reads"};
    const auto target = folder.path / "copy.csv";
    std::ofstream{target} << old_target;
    c.make_late(1, protocol::ts::bulk_reader::number);
    const auto table = c.beside_drop([&] {
        return run_query(c.handle,
                         "COPY (SELECT $timestamp, v, w FROM tb) INTO '" + target.string() + "' FORMAT CSV");
    });
    read_outcome got{table.code, last_error(c.handle).second};
    std::ifstream in{target};
    std::stringstream text;
    text << in.rdbuf();
    if (got.code != yvo_e_ok) {
        EXPECT_EQ(text.str(), old_target) << "a failed COPY keeps the old target";
        return got;
    }
    std::string line;
    std::getline(text, line);
    got.read_w = line == "$timestamp,v,w";
    if (!got.read_w) {
        EXPECT_EQ(line, "$timestamp,v");
    }
    while (std::getline(text, line)) {
        ++got.rows;
        // A row without w ends on its comma.
        if (got.read_w && (line.empty() || line.back() == ',')) ++got.without_w;
    }
    return got;
}

struct beside_read
{
    const char * what;
    // Whether a read run again by the definition without w may succeed.
    bool may_end_without_w;
    // Whether the read surely asks nodes for w once it is dropped (the drop
    // is done before its later passes are sent), so that nodes that check
    // refuse it themselves. The reads beside a drop on another thread may
    // meet it in the library's check alone, as the timing falls.
    bool asks_for_dropped_w;
    std::function<read_outcome(beside_cluster &)> read;
};

const beside_read beside_reads[] = {
    {"bulk reader", true, false, [](beside_cluster & c) { return bulk_read_beside(c, false); }},
    {"bulk reader, Arrow", true, false, [](beside_cluster & c) { return bulk_read_beside(c, true); }},
    {"bulk reader blocks", false, true,
     [](beside_cluster & c) { return bulk_read_between_blocks(c, false); }},
    {"bulk reader blocks, Arrow", false, true,
     [](beside_cluster & c) { return bulk_read_between_blocks(c, true); }},
    {"COPY", false, false, copy_read},
    {"SELECT", false, false,
     [](beside_cluster & c) { return statement_read(c, "SELECT $timestamp, v, w FROM tb"); }},
    {"SELECT *", true, false, [](beside_cluster & c) { return statement_read(c, "SELECT * FROM tb"); }},
    {"GROUP BY", false, false,
     [](beside_cluster & c) {
         c.make_late(c.owner_of("tb"), protocol::ts::get_columns::number);
         const auto table = c.beside_drop([&] {
             return run_query(c.handle, "SELECT $timestamp, count(w), count(v) FROM tb GROUP BY 1d");
         });
         read_outcome got{table.code, last_error(c.handle).second};
         // A group counts as rows; one whose w counts less lacks them.
         for (const auto & row : table.rows) {
             got.rows += static_cast<std::size_t>(std::stoll(row.at(2)));
             got.without_w += static_cast<std::size_t>(std::stoll(row.at(2)) - std::stoll(row.at(1)));
         }
         return got;
     }},
};

TEST(ddl_faults, a_read_beside_a_drop_column_hands_out_rows_of_one_definition)
{
    for (const bool nodes_refuse : {true, false}) {
        for (const auto & read : beside_reads) {
            SCOPED_TRACE(std::string{read.what} +
                         (nodes_refuse ? ", nodes refuse" : ", nodes answer without w"));
            beside_cluster c{nodes_refuse};
            const auto got = read.read(c);
            std::printf("%-20s %-26s %s\n", read.what,
                        nodes_refuse ? "nodes refuse:" : "nodes answer without w:", got.text().c_str());
            expect_one_definition(got, read.may_end_without_w);
            std::uint64_t refused = 0;
            c.nodes.change_stores([&](node::stores & data) { refused = data.snapshots.refusals().requests; });
            if (!nodes_refuse) {
                EXPECT_EQ(refused, 0u) << "the library saw the change on its own";
            } else if (read.asks_for_dropped_w) {
                EXPECT_GT(refused, 0u) << "a node refused the read of the dropped column";
            }
        }
    }
}

} // namespace YVO_FILE_ID
