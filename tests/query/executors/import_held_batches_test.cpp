#include "query/executors/import_held_batches.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;

// Holds one batch per entry of `errors`, each with that many cell errors
// (rows numbered on from batch to batch), each counted once held.
void hold_batches(held_batches & held, const error_sink & statement,
                  const std::vector<std::uint64_t> & errors)
{
    std::uint64_t row = 1;
    for (const std::uint64_t count : errors) {
        batch_outcome & outcome = held.hold(statement);
        for (std::uint64_t e = 0; e < count; ++e)
            (void)outcome.sink.add_cell_error(2, row++, "x");
        outcome.trace.push_back("batch of " + std::to_string(count));
        held.count(outcome);
    }
}

// The answer of a commit is the statement's: true when the held errors take
// it past MAX_ERRORS, and then only the errors up to the first one past the
// limit are reported, and the batches after it add nothing.
TEST(held_batches, a_commit_answers_whether_the_errors_exceed_the_limit)
{
    const struct
    {
        const char * name;
        std::uint64_t limit;
        std::uint64_t already; // errors the statement has before the commit
        std::vector<std::uint64_t> batches;
        bool over;
        std::vector<std::string> messages;
    } cases[] = {
        {"nothing held", 0, 0, {}, false, {}},
        {"no errors", 0, 0, {0, 0}, false, {"batch of 0", "batch of 0"}},
        {"up to the limit",
         3,
         1,
         {1, 1},
         false,
         {"batch of 1", "batch of 1", "[column 2, row 1] Failed to parse cell 'x'.",
          "[column 2, row 2] Failed to parse cell 'x'.", "[column 2, row 9] Failed to parse cell 'x'."}},
        {"one past the limit",
         2,
         1,
         {1, 1},
         true,
         {"batch of 1", "batch of 1", "[column 2, row 1] Failed to parse cell 'x'.",
          "[column 2, row 2] Failed to parse cell 'x'.", "[column 2, row 9] Failed to parse cell 'x'."}},
        {"past the limit in the first batch",
         1,
         0,
         {3, 1},
         true,
         {"batch of 3", "[column 2, row 1] Failed to parse cell 'x'.",
          "[column 2, row 2] Failed to parse cell 'x'."}},
    };
    for (const auto & c : cases) {
        std::vector<std::string> messages;
        {
            error_sink statement{c.limit, messages};
            for (std::uint64_t e = 0; e < c.already; ++e)
                (void)statement.add_cell_error(2, 9, "x");
            held_batches held;
            hold_batches(held, statement, c.batches);
            EXPECT_EQ(held.commit(statement, messages), c.over) << c.name;
            // Nothing is held after a commit.
            EXPECT_FALSE(held.commit(statement, messages)) << c.name;
        }
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

// Each batch held may take what the statement's limit leaves after the
// errors of the batches held before it, and none once they took it all.
TEST(held_batches, a_held_batch_takes_what_the_limit_leaves)
{
    std::vector<std::string> messages;
    error_sink statement{5, messages};
    (void)statement.add_cell_error(3, 1, "x");
    held_batches held;
    hold_batches(held, statement, {3});
    batch_outcome & next = held.hold(statement);
    EXPECT_EQ(next.sink.remaining(), 1u);
    (void)next.sink.add_cell_error(2, 10, "x");
    held.count(next);
    EXPECT_EQ(held.hold(statement).sink.remaining(), 0u);
    EXPECT_FALSE(held.commit(statement, messages));
    EXPECT_EQ(statement.remaining(), 0u);
    // After a commit the limit is the statement's own.
    EXPECT_EQ(held.hold(statement).sink.remaining(), 0u);
}

} // namespace YVO_FILE_ID
