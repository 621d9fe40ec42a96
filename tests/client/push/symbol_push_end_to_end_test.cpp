#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/support/symbol_entries.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using kernel::column_type;
using protocol::transaction_transition;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

constexpr std::int64_t day = 86'400;

// "v" int64 (0), "sym" symbol of table "px" (1), daily shards.
kernel::ts_root symbol_schema()
{
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{text("v"), column_type::int64, 0, {}},
                      {text("sym"), column_type::symbol, 1, text("px")}};
    return schema;
}

// `count` rows over `days` days; row i holds value i and the symbol
// "<prefix><i % kinds>", except every seventh row, whose symbol is empty.
struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_exp_batch_push_column_t> columns;

    rows(std::size_t count, std::int64_t days, std::size_t kinds, const std::string & prefix = "S",
         std::int64_t base = 1000)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const auto n = static_cast<std::int64_t>(i);
            times.push_back({base * day + n % days * day + n, 0});
            ints.push_back(n);
            texts.push_back(i % 7 == 6 ? std::string{} : prefix + std::to_string(i % kinds));
        }
        for (const auto & t : texts)
            strings.push_back({t.empty() ? nullptr : t.data(), t.size()});
        columns = {{"v", yvo_ts_column_int64, ints.data()}, {"sym", yvo_ts_column_string, strings.data()}};
    }

    yvo_exp_batch_push_table_t table(const char * name = "t")
    {
        yvo_exp_batch_push_table_t t{};
        t.name = name;
        t.data = {times.size(), columns.size(), times.data(), columns.data()};
        return t;
    }
};

class symbol_push_end_to_end : public ::testing::TestWithParam<std::size_t>
{
  protected:
    symbol_push_end_to_end() { nodes.tables().put("t", symbol_schema()); }

    // Every stored row of the table: its value and its stored symbol cell.
    std::vector<std::pair<std::int64_t, std::string>> stored_cells(const std::string & table = "t")
    {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (const auto & row : nodes.pushes(n).rows(table))
                out.emplace_back(std::stoll(row.cells.at("v")), row.cells.at("sym"));
        return out;
    }

    // What the symbol table holds, code to symbol.
    std::map<std::int64_t, std::string> remote_codes(const std::string & table = "px")
    {
        std::map<std::int64_t, std::string> out;
        const auto count = test_support::integer_entry(nodes, "$yvo.symbols.index." + table).value_or(0);
        for (std::int64_t code = 0; code < count; ++code)
            if (const auto symbol = test_support::blob_entry(nodes, "$yvo.symbols.code." + table + "." +
                                                                        std::to_string(code)))
                out.emplace(code, *symbol);
        return out;
    }

    // Reads the table back through the bulk reader: each row's value and
    // symbol text ("-" for a null string).
    std::vector<std::pair<std::int64_t, std::string>> read_back(const char * table = "t")
    {
        return read_back(*handle, table);
    }

    std::vector<std::pair<std::int64_t, std::string>> read_back(node_client_base & reader_handle,
                                                                const char * table)
    {
        std::vector<std::pair<std::int64_t, std::string>> out;
        yvo_bulk_reader_table_t tables[] = {{table, nullptr, 0}};
        yvo_bulk_reader_internal * internal = nullptr;
        EXPECT_EQ(ts_bulk_reader_fetch(reader_handle, {}, tables, internal), yvo_e_ok);
        auto * reader = static_cast<bulk_reader *>(internal);
        if (reader == nullptr) return out;
        yvo_exp_batch_push_table_data_t * data = nullptr;
        EXPECT_EQ(reader->get_data(data, 0), yvo_e_ok);
        if (data != nullptr) {
            const yvo_exp_batch_push_column_t * v = nullptr;
            const yvo_exp_batch_push_column_t * sym = nullptr;
            for (std::size_t c = 0; c < data->column_count; ++c) {
                if (std::string_view{data->columns[c].name} == "v") v = &data->columns[c];
                if (std::string_view{data->columns[c].name} == "sym") sym = &data->columns[c];
            }
            EXPECT_NE(v, nullptr);
            EXPECT_NE(sym, nullptr);
            if (v != nullptr && sym != nullptr) {
                EXPECT_EQ(sym->data_type, yvo_ts_column_string);
                const auto * values = static_cast<const std::int64_t *>(v->data);
                const auto * strings = static_cast<const yvo_string_t *>(sym->data);
                for (std::size_t r = 0; r < data->row_count; ++r)
                    out.emplace_back(values[r], strings[r].length == 0
                                                    ? std::string{"-"}
                                                    : std::string{strings[r].data, strings[r].length});
            }
            reader_handle.objects().release(data);
        }
        reader_handle.objects().release(reader);
        return out;
    }

    test_node::cluster nodes{test_node::cluster_options{GetParam(), 0}};
    test_node::connected_handle handle{nodes};
};

TEST_P(symbol_push_end_to_end, symbols_are_stored_as_codes_and_read_back_as_texts)
{
    for (const auto mode : {yvo_exp_batch_push_transactional, yvo_exp_batch_push_fast}) {
        rows r{300, 3, 10, mode == yvo_exp_batch_push_fast ? "F" : "T",
               mode == yvo_exp_batch_push_fast ? 2000 : 1000};
        const auto table = r.table();
        ASSERT_EQ(ts_batch_table_push(*handle, {mode, 0}, {&table, 1}, nullptr), yvo_e_ok) << mode;
    }
    const auto codes = remote_codes();
    // Ten symbols per push; the empty string is never added.
    ASSERT_EQ(codes.size(), 20u);
    const auto cells = stored_cells();
    ASSERT_EQ(cells.size(), 600u);
    for (const auto & [value, cell] : cells) {
        const auto i = value;
        if (i % 7 == 6) {
            EXPECT_EQ(cell, std::to_string(std::numeric_limits<std::int64_t>::min())) << i;
            continue;
        }
        const auto code = std::stoll(cell);
        ASSERT_TRUE(codes.contains(code)) << i;
        EXPECT_EQ(codes.at(code).substr(1), std::to_string(i % 10)) << i;
    }

    // Every row comes back with its symbol's text, through a handle whose
    // cache knows nothing yet.
    test_node::connected_handle reader_handle{nodes};
    const auto back = read_back(*reader_handle, "t");
    ASSERT_EQ(back.size(), 600u);
    // In time order: the transactional push's rows, then the fast push's.
    for (std::size_t k = 0; k < back.size(); ++k) {
        const auto & [value, symbol] = back[k];
        const std::string prefix = k < 300 ? "T" : "F";
        EXPECT_EQ(symbol, value % 7 == 6 ? "-" : prefix + std::to_string(value % 10)) << k;
    }
}

TEST_P(symbol_push_end_to_end, two_pushes_creating_the_same_symbols_at_once_agree_on_their_codes)
{
    test_node::connected_handle other{nodes};
    rows first{200, 2, 40};
    rows second{200, 2, 40, "S", 3000};
    yvo_error_t a = yvo_e_ok, b = yvo_e_ok;
    std::thread racer{[&] {
        const auto table = first.table();
        a = ts_batch_table_push(*other, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, nullptr);
    }};
    const auto table = second.table();
    b = ts_batch_table_push(*handle, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, nullptr);
    racer.join();
    ASSERT_EQ(a, yvo_e_ok);
    ASSERT_EQ(b, yvo_e_ok);

    // One code per symbol across both pushes, and that code's entry names it.
    const auto codes = remote_codes();
    std::map<std::string, std::set<std::string>> cells_of;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (const auto & row : nodes.pushes(n).rows("t")) {
            const auto value = std::stoll(row.cells.at("v"));
            if (value % 7 == 6) continue;
            cells_of["S" + std::to_string(value % 40)].insert(row.cells.at("sym"));
        }
    ASSERT_EQ(cells_of.size(), 40u);
    for (const auto & [symbol, cells] : cells_of) {
        ASSERT_EQ(cells.size(), 1u) << symbol;
        EXPECT_EQ(codes.at(std::stoll(*cells.begin())), symbol);
    }
}

TEST_P(symbol_push_end_to_end, a_push_creates_its_missing_table_with_a_symbol_column)
{
    rows r{30, 3, 4, "C"};
    auto table = r.table("made");
    table.creation = yvo_exp_batch_create_new_table;
    const yvo_exp_batch_push_column_schema_t columns[] = {{yvo_ts_column_int64, 0, nullptr, "v"},
                                                          {yvo_ts_column_symbol, 1, "cx", "sym"}};
    yvo_exp_batch_push_table_schema_t schema{static_cast<std::size_t>(day * 1000), 0, columns, 2};
    const yvo_exp_batch_push_table_schema_t * given = &schema;
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, &given),
              yvo_e_ok);
    EXPECT_NE(nodes.tables().schema_record("made"), nullptr);
    EXPECT_EQ(stored_cells("made").size(), 30u);
    EXPECT_EQ(remote_codes("cx").size(), 4u);

    const auto back = read_back("made");
    ASSERT_EQ(back.size(), 30u);
    for (const auto & [value, symbol] : back)
        EXPECT_EQ(symbol, value % 7 == 6 ? "-" : "C" + std::to_string(value % 4)) << value;

    // Without creation the same push into another missing table fails and
    // writes nothing.
    auto missing = r.table("absent");
    EXPECT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&missing, 1}, &given),
              yvo_e_alias_not_found);
    EXPECT_EQ(nodes.tables().schema_record("absent"), nullptr);
    EXPECT_TRUE(stored_cells("absent").empty());
}

TEST_P(symbol_push_end_to_end, a_symbol_table_that_cannot_be_read_fails_the_push_and_writes_nothing)
{
    rows r{10, 1, 3};
    const auto table = r.table();
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr), yvo_e_ok);
    // New symbols, once the cluster is gone.
    rows more{10, 1, 3, "N", 2000};
    const auto next = more.table();
    nodes.stop();
    EXPECT_TRUE(is_failure(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&next, 1}, nullptr)));
    EXPECT_EQ(stored_cells().size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(nodes, symbol_push_end_to_end, ::testing::Values(1, 3));

// Groups of a push that runs in several groups: a node lost while they go
// out fails the whole push (no group is silently dropped), and the
// transaction rolls back what reached the others.
TEST(push_groups, a_node_lost_while_groups_go_out_fails_the_push_and_rolls_back)
{
    test_node::cluster nodes{{.nodes = 3}};
    kernel::ts_root schema;
    schema.shard_size = std::chrono::milliseconds{day * 1000};
    schema.columns = {{text("v"), column_type::int64, 0, {}}};
    nodes.tables().put("t", schema);
    test_node::connected_handle handle{nodes, 2000};
    handle->set_client_max_batch_load(1);

    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < 12; ++i) {
        times.push_back({(1000 + i) * day, 0});
        values.push_back(i);
    }
    const yvo_exp_batch_push_column_t column{"v", yvo_ts_column_int64, values.data()};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {times.size(), 1, times.data(), &column};
    // With the caller's schema the push reads the table through the
    // handle's schema cache, filled here before the node goes.
    const yvo_exp_batch_push_column_schema_t column_schema{yvo_ts_column_int64, 0, nullptr, "v"};
    const yvo_exp_batch_push_table_schema_t table_schema{static_cast<std::size_t>(day * 1000), 0,
                                                         &column_schema, 1};
    const yvo_exp_batch_push_table_schema_t * given = &table_schema;
    ASSERT_EQ(ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, &given), yvo_e_ok);

    nodes.set_away(2, true);
    std::int64_t before_rows = 0;
    for (std::size_t n = 0; n < 2; ++n)
        before_rows += static_cast<std::int64_t>(nodes.pushes(n).rows("t").size());
    EXPECT_TRUE(
        is_failure(ts_batch_table_push(*handle, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, &given)));
    // Groups reached the nodes that stayed, and were rolled back there.
    std::size_t rollbacks = 0, commits = 0;
    for (std::size_t n = 0; n < 2; ++n)
        for (const auto & change : nodes.entries(n).state_changes()) {
            rollbacks += change.transition == transaction_transition::rollback;
            commits += change.transition != transaction_transition::rollback;
        }
    EXPECT_GT(rollbacks, 0u);
    EXPECT_EQ(commits, 0u);
    std::int64_t after_rows = 0;
    std::size_t held = 0;
    for (std::size_t n = 0; n < 2; ++n) {
        after_rows += static_cast<std::int64_t>(nodes.pushes(n).rows("t").size());
        held += nodes.pushes(n).held();
    }
    // Nothing of the failed push was committed on the nodes that answered.
    EXPECT_EQ(after_rows, before_rows);
    EXPECT_EQ(held, 0u);
}

} // namespace YVO_FILE_ID
