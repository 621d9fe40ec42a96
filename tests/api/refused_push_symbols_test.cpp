// A push that every node refuses (a status of their own, after the push
// added its new strings to the symbol table) keeps those strings there: a
// symbol table never shrinks, as a string a DELETE left. No row holds them,
// so a reader of the rows meets none, a condition over one selects nothing,
// and a later write of the same string takes the code it was given then: no
// code is taken twice and every row reads back its string. Taking the
// strings back at the refusal would not be safe: another client's write may
// have looked the same string up meanwhile and written its code.

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

std::int64_t integer_of(yvo_handle_t handle, const std::string & alias)
{
    std::int64_t value = -1;
    return yvo_int_get(handle, alias.c_str(), &value) == yvo_e_ok ? value : -1;
}

// "c n" of each row of inks.
std::vector<std::string> ink_rows(yvo_handle_t handle)
{
    const auto read = run_query(handle, "SELECT c, n FROM inks");
    EXPECT_EQ(read.code, yvo_e_ok) << read.message;
    std::size_t c = 0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < read.names.size(); ++k) {
        if (read.names[k] == "c") c = k;
        if (read.names[k] == "n") n = k;
    }
    std::vector<std::string> rows;
    for (const auto & row : read.rows)
        rows.push_back(row.at(c) + " " + row.at(n));
    return rows;
}

yvo_error_t push_teal(yvo_handle_t handle, std::int64_t second)
{
    const yvo_timespec_t stamps[] = {{second, 0}};
    const yvo_string_t texts[] = {{"teal", 4}};
    const std::int64_t numbers[] = {second};
    const yvo_exp_batch_push_column_t columns[] = {{"c", yvo_ts_column_string, texts},
                                                   {"n", yvo_ts_column_int64, numbers}};
    yvo_exp_batch_push_table_t table{};
    table.name = "inks";
    table.data = {1, 2, stamps, columns};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1);
}

TEST(refused_push_symbols, a_push_its_nodes_refuse_leaves_its_strings_unused_and_kept_for_the_next_write)
{
    connected_cluster c{3};
    ASSERT_EQ(
        run_query(c.handle,
                  "CREATE TABLE inks ($timestamp TIMESTAMP, c SYMBOL(ink_names), n INT64) SHARD_SIZE = 1d")
            .code,
        yvo_e_ok);
    ASSERT_EQ(run_query(c.handle, "INSERT INTO inks ($timestamp, c, n) VALUES (2024-01-01, 'red', 1)").code,
              yvo_e_ok);
    const std::int64_t count_before = integer_of(c.handle, "$yvo.symbols.index.ink_names");
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.refused_push_at = 1;
    });
    const yvo_error_t refused = push_teal(c.handle, 1'704'153'600);
    c.heal();
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.refused_push_at = 0;
    });
    EXPECT_EQ(refused, yvo_e_internal_remote) << last_error(c.handle).second;

    // The string stands in the symbol table, its code unused by any row.
    const std::int64_t teal = integer_of(c.handle, "$yvo.symbols.sym.ink_names.teal");
    EXPECT_GE(teal, 0);
    EXPECT_EQ(integer_of(c.handle, "$yvo.symbols.index.ink_names"), count_before + 1);
    EXPECT_EQ(ink_rows(c.handle), (std::vector<std::string>{"red 1"}));
    const auto none = run_query(c.handle, "SELECT n FROM inks WHERE c = 'teal'");
    EXPECT_EQ(none.code, yvo_e_ok) << none.message;
    EXPECT_TRUE(none.rows.empty());

    // Written again, it keeps its code, and its row reads it back.
    ASSERT_EQ(push_teal(c.handle, 1'704'153'601), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(integer_of(c.handle, "$yvo.symbols.sym.ink_names.teal"), teal);
    EXPECT_EQ(integer_of(c.handle, "$yvo.symbols.index.ink_names"), count_before + 1);
    EXPECT_EQ(ink_rows(c.handle), (std::vector<std::string>{"red 1", "teal 1704153601"}));
}

} // namespace YVO_FILE_ID
