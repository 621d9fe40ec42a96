// The snapshots a COINBASE replay keeps are those of the tables it replays:
// on a secured node, a user's replay of its own tables under a product
// another user replays shows neither that user's orders nor plants its own
// in that user's book, and one user's two sets of tables under one product
// each give the book of their own rows.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;

// 2024-01-01T09:00:00 and later events, a minute apart.
std::string at_minute(int minute)
{
    return fmt::format("2024-01-01T09:{:02}:00", minute);
}

struct book_event
{
    int minute;
    int sequence;
    const char * type;
    int order;
    double price;
    double size;
};

std::vector<std::string> event_tables(const std::string & name, const std::vector<book_event> & buys,
                                      const std::vector<book_event> & sells)
{
    std::vector<std::string> out;
    for (const auto & [side, events] : {std::pair{"buy", &buys}, std::pair{"sell", &sells}}) {
        const std::string table = fmt::format("{}_{}", name, side);
        out.push_back(
            fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, sequence INT64, order_id STRING, "
                        "type SYMBOL({}_types), reason SYMBOL({}_reasons), price DOUBLE, size DOUBLE, "
                        "funds DOUBLE) SHARD_SIZE = 1h",
                        table, name, name));
        std::vector<std::string> values;
        for (const auto & e : *events)
            values.push_back(
                fmt::format("({}, {}, '00000000-0000-0000-0000-{:012}', '{}', '', {:.2f}, {:.2f}, 0.0)",
                            at_minute(e.minute), e.sequence, e.order, e.type, e.price, e.size));
        if (!values.empty())
            out.push_back(
                fmt::format("INSERT INTO {} ($timestamp, sequence, order_id, type, reason, price, size, "
                            "funds) VALUES {}",
                            table, fmt::join(values, ", ")));
    }
    return out;
}

void run_all(yvo_handle_t handle, const std::vector<std::string> & statements)
{
    for (const auto & s : statements) {
        const auto out = run(handle, s);
        ASSERT_EQ(out.code, yvo_e_ok) << s << ": " << out.message;
    }
}

std::string book(const std::string & tables, const std::string & product, int minute)
{
    return fmt::format("ORDERBOOK((SELECT * FROM {0}_buy, {0}_sell), ({1}), ENGINE=COINBASE, PRODUCT='{2}', "
                       "MODE=FULL)",
                       tables, at_minute(minute), product);
}

// price, amount and side of each row of a book.
table levels(const answer & out)
{
    table rows;
    for (const auto & row : out.rows)
        rows.push_back({row.begin() + 1, row.end()});
    return rows;
}

struct book_rights : ::testing::Test
{
    secured_cluster c;

    void SetUp() override
    {
        // The administrator's orders 776, 777 and 888; bob may make tables
        // of his own, and reads nothing of the administrator's.
        run_all(c.admin, event_tables("vault", {{1, 1, "open", 776, 50, 1}, {2, 2, "open", 777, 49, 2}},
                                      {{3, 3, "open", 888, 60, 3}}));
        c.as_admin("ALTER USER 'bob' SET PRIVILEGES CREATE");
    }
};

TEST_F(book_rights, a_replay_of_ones_own_tables_reads_no_snapshot_of_another_users)
{
    const table secret{{"49", "2", "BUY"}, {"50", "1", "BUY"}, {"60", "3", "SELL"}};
    // Twice: the first run stores the snapshots the second starts from.
    for (int run_number = 0; run_number < 2; ++run_number) {
        const auto out = run(c.admin, book("vault", "SECRET-USD", 30));
        ASSERT_EQ(out.code, yvo_e_ok) << out.message;
        EXPECT_EQ(levels(out), secret);
    }
    const auto bob = c.user_handle("bob");
    EXPECT_EQ(run(*bob, "SELECT price FROM vault_buy").code, yvo_e_access_denied);
    run_all(*bob, event_tables("cbu", {{40, 10, "open", 5, 10, 1}}, {}));
    for (int run_number = 0; run_number < 2; ++run_number) {
        const auto out = run(*bob, book("cbu", "SECRET-USD", 45));
        ASSERT_EQ(out.code, yvo_e_ok) << out.message;
        EXPECT_EQ(levels(out), (table{{"10", "1", "BUY"}})) << "run " << run_number;
    }
    // Nor does a replay of the administrator's tables serve bob.
    EXPECT_EQ(run(*bob, book("vault", "SECRET-USD", 45)).code, yvo_e_access_denied);
}

TEST_F(book_rights, a_replay_of_ones_own_tables_plants_no_order_in_another_users_book)
{
    const auto bob = c.user_handle("bob");
    run_all(*bob, event_tables("cheap", {}, {{20, 100, "open", 9, 0.01, 1'000'000}}));
    ASSERT_EQ(run(*bob, book("cheap", "SHARED-USD", 25)).code, yvo_e_ok);
    run_all(c.admin, event_tables("desk", {{5, 1, "open", 1, 50, 1}},
                                  {{6, 2, "open", 2, 51, 60}, {7, 3, "open", 3, 52, 60}}));
    for (int run_number = 0; run_number < 2; ++run_number) {
        const auto out = run(c.admin, book("desk", "SHARED-USD", 30));
        ASSERT_EQ(out.code, yvo_e_ok) << out.message;
        EXPECT_EQ(levels(out), (table{{"50", "1", "BUY"}, {"51", "60", "SELL"}, {"52", "60", "SELL"}}))
            << "run " << run_number;
        const auto filled =
            run(c.admin, fmt::format("SLIPPAGE(({}), BUY, 100)", book("desk", "SHARED-USD", 30)));
        ASSERT_EQ(filled.code, yvo_e_ok) << filled.message;
        EXPECT_EQ(filled.rows, (table{{"51", "1.9607843137254901", "buy"}})) << "run " << run_number;
    }
}

// Two sets of one user's tables replayed under one product, each between
// the other's runs: each is the book of its own rows.
TEST_F(book_rights, two_sets_of_tables_under_one_product_keep_their_own_books)
{
    run_all(c.admin, event_tables("east", {{10, 5, "open", 1, 100, 1}}, {{11, 6, "open", 2, 110, 1}}));
    run_all(c.admin, event_tables("west", {{12, 7, "open", 3, 90, 2}}, {}));
    const table east{{"100", "1", "BUY"}, {"110", "1", "SELL"}};
    const table west{{"90", "2", "BUY"}};
    for (int run_number = 0; run_number < 3; ++run_number)
        for (const auto & [tables, expected] : {std::pair{"east", &east}, std::pair{"west", &west}}) {
            const auto out = run(c.admin, book(tables, "ONE-USD", 20 + run_number));
            ASSERT_EQ(out.code, yvo_e_ok) << out.message;
            EXPECT_EQ(levels(out), *expected) << tables << ", run " << run_number;
        }
}

} // namespace YVO_FILE_ID
