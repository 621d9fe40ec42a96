// A definition change made within a transaction (a time to live, columns
// added, dropped or renamed) stands at once, and a rollback of that
// transaction sets the definition before it again unless another writer
// changed the definition since; every such transaction's end is listed.

#include "node/stores/table_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_node::table_store;

constexpr std::int64_t before = 3'600;

struct rollback_case
{
    const char * name;
    // What happens to table "t" (made with `before`) before transaction "a"
    // ends.
    std::function<void(table_store &)> changes;
    bool committed;
    std::int64_t ttl_after_the_end;
};

std::vector<rollback_case> rollback_cases()
{
    return {
        {"a rollback sets the time to live before it again", [](table_store & s) { s.set_ttl("t", 60, "a"); },
         false, before},
        {"a commit keeps it", [](table_store & s) { s.set_ttl("t", 60, "a"); }, true, 60},
        {"sent twice, the rollback sets the one before the first",
         [](table_store & s) {
             s.set_ttl("t", 60, "a");
             s.set_ttl("t", 120, "a");
         },
         false, before},
        {"a time to live set since outside every transaction stays",
         [](table_store & s) {
             s.set_ttl("t", 60, "a");
             s.set_ttl("t", 90, "");
             s.note_definition_change("t", "");
         },
         false, 90},
        {"a column another transaction changed since keeps it",
         [](table_store & s) {
             s.set_ttl("t", 60, "a");
             s.note_definition_change("t", "b");
         },
         false, 60},
        {"another transaction's time to live set since stays",
         [](table_store & s) {
             s.set_ttl("t", 60, "a");
             s.set_ttl("t", 90, "b");
             s.note_definition_change("t", "b");
         },
         false, 90},
    };
}

TEST(table_definition_rollback, a_rollback_takes_back_only_the_time_to_live_nothing_changed_since)
{
    for (const auto & one : rollback_cases()) {
        SCOPED_TRACE(one.name);
        table_store store;
        table_store::definition made;
        made.ttl = before;
        made.columns.push_back({"v", 0, {}});
        ASSERT_TRUE(store.create("t", made));
        one.changes(store);
        store.note_definition_change("t", "a");
        store.end_definition_changes("t", "a", one.committed);
        ASSERT_TRUE(store.find("t").has_value());
        EXPECT_EQ(store.find("t")->ttl, one.ttl_after_the_end);
        const auto ends = store.definition_change_ends("t");
        ASSERT_EQ(ends.size(), 1U);
        EXPECT_EQ(ends.front().transaction, "a");
        EXPECT_EQ(ends.front().committed, one.committed);
        // An end that comes again takes nothing back and is not listed twice.
        store.end_definition_changes("t", "a", false);
        EXPECT_EQ(store.find("t")->ttl, one.ttl_after_the_end);
        EXPECT_EQ(store.definition_change_ends("t").size(), 1U);
    }
}

// A transaction that ends on a table it changed nothing of leaves it as it
// stands, and is not listed.
TEST(table_definition_rollback, the_end_of_a_transaction_that_changed_nothing_there_takes_nothing_back)
{
    table_store store;
    table_store::definition made;
    made.ttl = before;
    ASSERT_TRUE(store.create("t", made));
    ASSERT_TRUE(store.set_ttl("t", 60, "b"));
    store.end_definition_changes("t", "a", false);
    EXPECT_EQ(store.find("t")->ttl, 60);
    EXPECT_TRUE(store.definition_change_ends("t").empty());
    EXPECT_FALSE(store.set_ttl("missing", 60, "a"));
}

std::vector<std::string> column_names(const table_store & store)
{
    std::vector<std::string> names;
    const auto table = store.find("t");
    for (const auto & column : table->columns)
        names.push_back(column.name);
    return names;
}

struct column_case
{
    const char * name;
    std::function<void(table_store &)> changes;
    table_store::taken_back_columns expected;
};

// Table "t" holds columns "v" and "w"; transaction "a" changes them and is
// rolled back: the columns are as before, and what the caller does to the
// rows' values is given back.
TEST(table_definition_rollback, a_rollback_takes_back_columns_added_dropped_and_renamed)
{
    const auto add = [](table_store & s, const char * name) {
        s.alter(
            "t",
            [&](table_store::definition & d) {
                d.columns.push_back({name, 1, {}});
            },
            "a");
    };
    const auto rename = [](table_store & s, const char * from, const char * to) {
        s.alter(
            "t",
            [&](table_store::definition & d) {
                for (auto & column : d.columns)
                    if (column.name == from) column.name = to;
            },
            "a");
        s.note_renamings("t", "a", {{from, to}});
    };
    const std::vector<column_case> cases{
        {"an added column goes, with its values", [&](table_store & s) { add(s, "x"); }, {{}, {"x"}}},
        {"a dropped column comes back",
         [](table_store & s) {
             s.alter(
                 "t", [](table_store::definition & d) { d.columns.pop_back(); }, "a");
         },
         {}},
        {"renamings are undone last first",
         [&](table_store & s) {
             rename(s, "v", "x");
             rename(s, "w", "v");
         },
         {{{"v", "w"}, {"x", "v"}}, {}}},
        {"a column added then renamed goes under its first name",
         [&](table_store & s) {
             add(s, "x");
             rename(s, "x", "y");
         },
         {{{"y", "x"}}, {"x"}}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.name);
        table_store store;
        table_store::definition made;
        made.ttl = 60;
        made.columns = {{"v", 0, {}}, {"w", 2, {}}};
        ASSERT_TRUE(store.create("t", made));
        one.changes(store);
        store.note_definition_change("t", "a");
        const auto taken = store.end_definition_changes("t", "a", false);
        EXPECT_EQ(taken.renamings, one.expected.renamings);
        EXPECT_EQ(taken.erased, one.expected.erased);
        EXPECT_EQ(column_names(store), (std::vector<std::string>{"v", "w"}));
        EXPECT_EQ(store.find("t")->columns.back().type, 2);
    }
}

// A commit keeps the columns, and another writer's change since keeps them
// from the rollback: nothing is given back to do.
TEST(table_definition_rollback, a_commit_or_a_later_change_keeps_the_columns)
{
    for (const bool later_change : {false, true}) {
        SCOPED_TRACE(later_change);
        table_store store;
        table_store::definition made;
        made.columns = {{"v", 0, {}}};
        ASSERT_TRUE(store.create("t", made));
        store.alter(
            "t",
            [](table_store::definition & d) {
                d.columns.push_back({"x", 1, {}});
            },
            "a");
        store.note_definition_change("t", "a");
        if (later_change) store.note_definition_change("t", "b");
        const auto taken = store.end_definition_changes("t", "a", later_change ? false : true);
        EXPECT_TRUE(taken.renamings.empty());
        EXPECT_TRUE(taken.erased.empty());
        EXPECT_EQ(column_names(store), (std::vector<std::string>{"v", "x"}));
    }
}

} // namespace YVO_FILE_ID
