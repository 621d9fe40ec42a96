// Symbol-table imports whose answers the nodes lose or send late: the
// import answers what stands. A table its own commit made and that reads
// back whole is a success, never "already exists" from a second pass that
// met the first pass's table; a failure after an earlier table of the same
// document was written says which tables stand.

#include "client/readers/bulk_symtables.hpp"
#include "errors/result_code.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace node = yvo::test_node;
namespace symbol_table_names = yvo::symbol_table_names;

constexpr int timeout_ms = 1'000;

bool stands(connected_cluster & c, const std::string & alias)
{
    bool found = false;
    c.nodes.change_stores([&](node::stores & all) {
        for (const auto & one : all.entries)
            found = found || one.contains(alias);
    });
    return found;
}

// Every entry of table `name` holding the pairs a0 = 0 and b = 1.
std::vector<std::string> table_entries(const std::string & name)
{
    const auto sym = symbol_table_names::symbol_prefix(name);
    const auto code = symbol_table_names::code_prefix(name);
    return {symbol_table_names::index_alias(name).name, sym + "a0", sym + "b", code + "0", code + "1"};
}

std::string element(const std::string & name)
{
    return R"({"symtable":")" + name + R"(","entries":[{"code":0,"symbol":"a0"},{"code":1,"symbol":"b"}]})";
}

yvo_error_t import(connected_cluster & c, const std::string & text)
{
    return yvo_ts_bulk_symtables_import(c.handle, nullptr, text.data(), text.size());
}

// The commit's answer from the node that owns the table's index is late
// (3 s, past the 1 s time-out) at every sending, or lost at every sending:
// the node applied it, every participant had prepared, and the table reads
// back whole. The import's first pass made it: a success.
TEST(symtable_import_faults, a_table_whose_commit_answer_was_lost_reads_back_and_succeeds)
{
    struct case_t
    {
        const char * what;
        node::fault kind;
        std::chrono::milliseconds delay;
    };
    const case_t cases[] = {
        {"late", node::fault::delay, std::chrono::milliseconds{3 * timeout_ms}},
        {"dropped", node::fault::drop, std::chrono::milliseconds{0}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, timeout_ms), yvo_e_ok);
        // A time-out then waits for the ring and runs the import again, as
        // on a handle of the fault soak.
        ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, timeout_ms), yvo_e_ok);
        const std::string name = "px";
        std::set<std::size_t> owners;
        for (const auto & alias : table_entries(name))
            owners.insert(c.owner_of(alias));
        // A commit in two phases: a precommit, then the commit that is lost.
        ASSERT_GT(owners.size(), 1u);
        const auto index_owner = c.owner_of(symbol_table_names::index_alias(name).name);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(index_owner).reply = {one.kind, 1'000, one.delay,
                                             yvo::protocol::common::set_transaction_state::number, 1};
        });
        EXPECT_EQ(import(c, "[" + element(name) + "]"), yvo_e_ok) << last_error(c.handle).second;
        c.heal();
        for (const auto & alias : table_entries(name))
            EXPECT_TRUE(stands(c, alias)) << alias;
        EXPECT_EQ(import(c, "[" + element(name) + "]"), yvo_e_alias_already_exists);
    }
}

// The answer to the creation of one symbol entry is lost (the node made the
// entry, then closed the connection), once or at every sending: the import
// rolls its transaction back, and the rollback reaches that entry too, so
// nothing of the table stands. Lost once, the import then runs again on
// the ring it waited for and writes the table whole; lost every time, it
// fails and nothing of the table is left that a later import would meet
// as "already exists".
TEST(symtable_import_faults, a_creation_whose_answer_was_lost_is_rolled_back_with_the_rest)
{
    for (const std::uint32_t lost : {1u, 1'000u}) {
        SCOPED_TRACE("lost " + std::to_string(lost));
        connected_cluster c{3};
        ASSERT_EQ(yvo_option_set_timeout(c.handle, timeout_ms), yvo_e_ok);
        ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, timeout_ms), yvo_e_ok);
        const std::string name = "px";
        const auto symbol = symbol_table_names::symbol_prefix(name) + "a0";
        const auto owner = c.owner_of(symbol);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(owner).reply = {node::fault::drop, lost, {}, yvo::protocol::integer::put::number};
        });
        const auto code = import(c, "[" + element(name) + "]");
        c.heal();
        if (lost == 1) {
            EXPECT_EQ(code, yvo_e_ok) << last_error(c.handle).second;
            for (const auto & alias : table_entries(name))
                EXPECT_TRUE(stands(c, alias)) << alias;
            continue;
        }
        EXPECT_TRUE(yvo::client::is_failure(code));
        for (const auto & alias : table_entries(name))
            EXPECT_FALSE(stands(c, alias)) << alias;
        EXPECT_EQ(import(c, "[" + element(name) + "]"), yvo_e_ok) << last_error(c.handle).second;
    }
}

// Three tables of one document, the last one written (in the import's own
// order) refused: another writer made one of its symbols first. The two
// written before it stand, so the answer is a partial failure that names
// them and the table that failed, never the plain failure that says
// nothing was written.
TEST(symtable_import_faults, a_failure_after_earlier_tables_were_written_names_them)
{
    std::string text = "[" + element("s1") + "," + element("s2") + "," + element("s3") + "]";
    yvo::client::detail::symtable_groups groups;
    ASSERT_EQ(yvo::client::detail::parse_bulk_symtables_json(text, groups), yvo_e_ok);
    std::vector<std::string> order;
    for (const auto & group : groups)
        order.push_back(group.first);
    ASSERT_EQ(order.size(), 3u);

    connected_cluster c{3};
    c.nodes.change_faults([&](node::fault_switches & f) {
        for (auto & one : f.nodes)
            one.preempted_symbols[symbol_table_names::symbol_prefix(order[2]) + "b"] = 7;
    });
    EXPECT_EQ(import(c, text), yvo_e_partial_failure);
    const auto message = last_error(c.handle).second;
    EXPECT_NE(message.find("tables '" + order[0] + "', '" + order[1] + "' were written"), std::string::npos)
        << message;
    EXPECT_NE(message.find("writing table '" + order[2] + "' failed"), std::string::npos) << message;
    EXPECT_NE(message.find("Export the symbol tables and compare"), std::string::npos) << message;
    for (std::size_t i = 0; i < 2; ++i)
        for (const auto & alias : table_entries(order[i]))
            EXPECT_TRUE(stands(c, alias)) << alias;
    // The refused table was rolled back whole.
    EXPECT_FALSE(stands(c, symbol_table_names::index_alias(order[2]).name));
    EXPECT_FALSE(stands(c, symbol_table_names::symbol_prefix(order[2]) + "a0"));
}

} // namespace YVO_FILE_ID
