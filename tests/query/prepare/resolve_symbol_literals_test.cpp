#include "query/prepare/resolve_symbol_literals.hpp"

#include "client/readers/symbol_table_remote.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "records/aggregation/null_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

struct symbols_on_three_nodes
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    test_node::connected_handle writer{nodes};
    client::sym::symbol_code_map codes;

    symbols_on_three_nodes()
    {
        EXPECT_EQ(client::sym::remote{*writer}.lookup_or_insert_syms("symbols", {"a", "b"}, codes), yvo_e_ok);
    }

    // t (x INT64, s STRING, sym SYMBOL over "symbols").
    static void add_t(prerequest & prepared)
    {
        merge_table(prepared.tables, make_alias("t"), table_origin::from, make_alias("t"));
        auto & columns = prepared.tables.at(make_alias("t")).table_columns.columns;
        columns.emplace("x", kernel::column_info{column_type::int64, 0, {}});
        columns.emplace("s", kernel::column_info{column_type::string, 1, {}});
        columns.emplace("sym", kernel::column_info{column_type::symbol, 2, "symbols"});
    }
};

conditional_expression sym()
{
    return identifier{"sym"};
}
conditional_expression texts(std::vector<std::string> values)
{
    return condition_set<std::string>{ordered_set<std::string>::from(std::move(values))};
}

TEST(resolve_symbol_literals, texts_become_codes_and_the_symbol_table_is_loaded)
{
    symbols_on_three_nodes cluster;
    const std::int64_t a = cluster.codes.at("a");
    const std::int64_t b = cluster.codes.at("b");
    prerequest prepared;
    symbols_on_three_nodes::add_t(prepared);
    prepared.where = make_condition(and_{}, make_condition(in_{}, sym(), texts({"b", "a", "b", "zz"})),
                                    make_condition(and_{}, make_condition(equal{}, sym(), std::string{}),
                                                   make_condition(not_equal{}, sym(), std::string{"zz"})));
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, prepared}.execute()), yvo_e_ok);
    const auto in_codes = condition_set<std::int64_t>{ordered_set<std::int64_t>::from({a, b})};
    EXPECT_EQ(prepared.where,
              make_condition(and_{}, make_condition(in_{}, sym(), in_codes),
                             make_condition(and_{}, make_condition(equal{}, sym(), null_int64),
                                            make_condition(not_equal{}, sym(), std::int64_t{-1}))));
    ASSERT_TRUE(prepared.symbol_cache.contains("symbols"));
    EXPECT_EQ(prepared.symbol_cache.at("symbols").at(a), "a");
    EXPECT_EQ(prepared.symbol_cache.at("symbols").at(b), "b");
}

TEST(resolve_symbol_literals, absent_texts_only_and_statements_without_symbols)
{
    symbols_on_three_nodes cluster;
    prerequest prepared;
    symbols_on_three_nodes::add_t(prepared);
    prepared.where = make_condition(in_{}, sym(), texts({"zz", "yy"}));
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(prepared.where,
              make_condition(in_{}, sym(), condition_set<std::int64_t>{ordered_set<std::int64_t>{}}));

    prerequest plain;
    symbols_on_three_nodes::add_t(plain);
    plain.where = make_condition(equal{}, identifier{"x"}, std::int64_t{1});
    plain.symbol_cache["kept"];
    const std::size_t before = cluster.nodes.requests().size();
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, plain}.execute()), yvo_e_ok);
    EXPECT_TRUE(plain.symbol_cache.contains("kept"));
    EXPECT_EQ(cluster.nodes.requests().size(), before);
}

// Each table is asked only for the symbol tables of its own part of the
// conditions: u's symbol column of the same name is never loaded (its
// table does not even exist), since WHERE names t's column only.
TEST(resolve_symbol_literals, each_table_sees_only_its_own_part_of_the_conditions)
{
    symbols_on_three_nodes cluster;
    prerequest prepared;
    symbols_on_three_nodes::add_t(prepared);
    merge_table(prepared.tables, make_alias("u"), table_origin::from, make_alias("u"));
    prepared.tables.at(make_alias("u"))
        .table_columns.columns.emplace("sym", kernel::column_info{column_type::symbol, 0, "no such symbols"});
    prepared.where = make_condition(
        and_{}, make_condition(equal{}, identifier{"t", "sym"}, std::string{"a"}),
        make_condition(not_{}, make_condition(equal{}, identifier{"u", "x"}, std::int64_t{1})));
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, prepared}.execute()), yvo_e_ok);
    EXPECT_TRUE(prepared.symbol_cache.contains("symbols"));
    EXPECT_FALSE(prepared.symbol_cache.contains("no such symbols"));
}

// FROM t, u where u's sym reads another symbol table than t's: no one code
// stands for a text in both, and a copy per table joined by AND would find
// the other table's column NULL in each table's rows, keeping none. The
// texts stay texts, which the nodes read through the symbol tables sent.
// Over one symbol table, the codes serve both tables; an ASOF join, whose
// tables read only their own shares, takes a code per copy.
TEST(resolve_symbol_literals, a_column_of_several_tables_takes_codes_only_where_they_serve_all)
{
    symbols_on_three_nodes cluster;
    client::sym::symbol_code_map other;
    ASSERT_EQ(client::sym::remote{*cluster.writer}.lookup_or_insert_syms("other", {"z", "b", "a"}, other),
              yvo_e_ok);
    ASSERT_NE(other.at("a"), cluster.codes.at("a"));
    const auto with_u = [](prerequest & prepared, const char * symtable, join_type join) {
        symbols_on_three_nodes::add_t(prepared);
        merge_table(prepared.tables, make_alias("u"), table_origin::from, make_alias("u"));
        prepared.tables.at(make_alias("u"))
            .table_columns.columns.emplace("sym", kernel::column_info{column_type::symbol, 0, symtable});
        prepared.join_kind = join;
        prepared.where = make_condition(or_{}, make_condition(in_{}, sym(), texts({"a", "b"})),
                                        make_condition(equal{}, sym(), std::string{"b"}));
    };

    prerequest apart;
    with_u(apart, "other", join_type::none);
    const auto texts_kept = clone(apart.where);
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, apart}.execute()), yvo_e_ok);
    EXPECT_EQ(apart.where, texts_kept);
    EXPECT_TRUE(apart.symbol_cache.contains("symbols"));
    EXPECT_TRUE(apart.symbol_cache.contains("other"));

    const auto a = cluster.codes.at("a");
    const auto b = cluster.codes.at("b");
    const auto codes = [](std::int64_t x, std::int64_t y) {
        return condition_set<std::int64_t>{ordered_set<std::int64_t>::from({x, y})};
    };
    prerequest shared;
    with_u(shared, "symbols", join_type::none);
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, shared}.execute()), yvo_e_ok);
    EXPECT_EQ(shared.where, make_condition(or_{}, make_condition(in_{}, sym(), codes(a, b)),
                                           make_condition(equal{}, sym(), b)));

    prerequest joined;
    with_u(joined, "other", join_type::left);
    ASSERT_EQ((resolve_symbol_literals{*cluster.handle, joined}.execute()), yvo_e_ok);
    const auto copies = [](conditional_expression t_copy, conditional_expression u_copy) {
        return make_condition(and_{}, std::move(t_copy), std::move(u_copy));
    };
    EXPECT_EQ(joined.where.print(),
              make_condition(
                  or_{},
                  copies(make_condition(in_{}, identifier{"t", "sym"}, codes(a, b)),
                         make_condition(in_{}, identifier{"u", "sym"}, codes(other.at("a"), other.at("b")))),
                  copies(make_condition(equal{}, identifier{"t", "sym"}, b),
                         make_condition(equal{}, identifier{"u", "sym"}, other.at("b"))))
                  .print());
}

} // namespace YVO_FILE_ID
