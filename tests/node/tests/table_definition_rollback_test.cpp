// A time to live set within a transaction stands at once, and a rollback of
// that transaction sets the one before again unless another writer changed
// the definition since; every such transaction's end is listed.

#include "node/stores/table_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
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

TEST(table_ttl_rollback, a_rollback_takes_back_only_the_time_to_live_nothing_changed_since)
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
TEST(table_ttl_rollback, the_end_of_a_transaction_that_changed_nothing_there_takes_nothing_back)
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

} // namespace YVO_FILE_ID
