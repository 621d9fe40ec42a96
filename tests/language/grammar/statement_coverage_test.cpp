#include "language/grammar/statement_dispatch.hpp"
#include "statement_test_support.hpp"

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::expected;
using testing::failure_of;

// One statement of every kind: a text it reads (with the variant index it
// must land on) and a text it refuses, with the expected text of the report.
struct statement_case
{
    std::size_t index;
    std::string_view accepted;
    std::string_view refused;
    std::string_view expected_text;
};

constexpr std::string_view orderbook_example =
    "ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='BTC-USD', MODE=TOP)";

const statement_case statement_cases[] = {
    {0, "ALTER TABLE t DROP COLUMN a", "ALTER TABLE t DROP a", "COLUMN"},
    {1, "ALTER USER 'a' SUPERUSER = TRUE", "ALTER USER 'a' SUPERUSER TRUE", "'='"},
    {2, "ANALYZE * FROM t", "ANALYZE * FROM", "table_name or FIND(...), ..."},
    {3, "ATTACH TAGS 'x' TO t", "ATTACH TAGS 'x' FROM t", "TO"},
    {4, "COPY (SELECT a FROM t) INTO 'p' FORMAT CSV", "COPY (SELECT a FROM t) TO 'p' FORMAT CSV", "'INTO'"},
    {5, "CREATE AGGREGATED TABLE t (a DOUBLE) TUMBLINGWINDOW(1h) AS SELECT count(a) OVER $window AS c",
     "CREATE AGGREGATED TABLEX t", "TABLE"},
    {6, "CREATE TABLE t (a DOUBLE)", "CREATE TABLE t", "TTL"},
    {7, "CREATE USER 'a' USER_SECURITY_FILE 'f'", "CREATE USER 'a'", "USER_SECURITY_FILE"},
    {8, "DELETE FROM t", "DELETE t", "FROM"},
    {9, "DETACH TAGS 'x' FROM t", "DETACH TAGS 'x' TO t", "FROM"},
    {10, "DROP TABLE t", "DROP TABLES t", "TABLE, USER or USER_PROPERTY"},
    {11, "DROP USER 'a'", "DROP USER a", "quoted_user_name, ..."},
    {12, "DROP USER_PROPERTY k", "DROP USER_PROPERTY", "key, ..."},
    {13, "GET TAGS FROM t", "GET TAGS t", "FROM"},
    {14, "GRANT SELECT ON t TO u", "GRANT SELECT ON t", "TO or ','"},
    {15, "IMPORT INTO t FILES (uris = ['a.csv'])", "IMPORT INTO t FILES ()", "uris"},
    {16, "INSERT INTO t (a) VALUES (1)", "INSERT INTO t", "VALUES"},
    {17, "NUKE BUCKET WITH ID 'b'", "NUKE BUCKET ID 'b'", "WITH"},
    {18, orderbook_example, "ORDERBOOK t",
     "((SELECT...), (P.I.T or RANGE...), OFFSETS=..., ENGINE=..., PRODUCT=..., "
     "MODE=..., MAX_LEVEL=...)"},
    {19, "PUT BLOB b 'x'", "PUT BLOB b", "content"},
    {20, "RELOAD USER CONFIG", "RELOAD USERS CONFIG", "USER CONFIG"},
    {21, "REPAIR TABLE t", "REPAIR INDEX t", "TABLE"},
    {22, "REVOKE SELECT ON t FROM u", "REVOKE SELECT ON t TO u", "FROM or ','"},
    {23, "SELECT a FROM t", "SELECT a FROM t LIMIT x", "max_rows_count"},
    {24, "SET USER_PROPERTY k = 'v'", "SET USER_PROPERTY k 'v'", "'='"},
    {25, "SHOW DISK_USAGE ON t", "SHOW DISK_USAGE t",
     "DISK_USAGE ON, GRANTS ON, TABLE or TABLES, USER, USERS or "
     "USER_PROPERTY"},
    {26, "SHOW GRANTS ON t", "SHOW GRANTS ON", "table_name or FIND(...), ..."},
    {27, "SHOW TABLE t", "SHOW TABLE", "table_name or FIND(...), ..."},
    {28, "SHOW TABLES LIMIT 3", "SHOW TABLES LIMIT", "max_count"},
    {29, "SHOW USER_PROPERTY k", "SHOW USER_PROPERTY", "key, ..."},
    {30, "SHOW USERS", "SHOW USER", "quoted_user_name, ..."},
    {31,
     "SLIPPAGE((ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=TOP)), BUY, 10)",
     "SLIPPAGE((ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=TOP)), HOLD, 10)",
     "side (one of BUY or SELL)"},
    {32, "TRIM TABLE t", "TRIM t", "TABLE"},
    {33, "UPDATE t SET a = 1", "UPDATE t SET", "column = value, ..."},
};

TEST(statement_coverage, every_statement_reads_its_form_and_refuses_a_broken_one)
{
    std::array<bool, 34> seen{};
    for (const auto & c : statement_cases) {
        ast::parsed_statement statement;
        std::string message;
        const auto code = parse_query(slice{c.accepted}, statement, message);
        EXPECT_FALSE(code) << c.accepted << ": " << message;
        EXPECT_EQ(statement.index(), c.index) << c.accepted;
        EXPECT_EQ(failure_of(c.refused), expected(c.expected_text)) << c.refused;
        seen[c.index] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "no case for index " << i;
}

TEST(statement_coverage, keywords_ignore_case_and_first_words_must_be_whole)
{
    for (const auto & c : statement_cases) {
        std::string lowered{c.accepted};
        for (char & ch : lowered)
            ch = grammar::to_lower(ch);
        ast::parsed_statement statement;
        std::string message;
        // Quoted texts lowered too: every case here reads the same.
        EXPECT_FALSE(parse_query(slice{lowered}, statement, message)) << lowered << ": " << message;
        EXPECT_EQ(statement.index(), c.index) << lowered;

        const std::string glued = std::string{c.accepted.substr(0, c.accepted.find_first_of(" (("))} + "X";
        EXPECT_EQ(failure_of(glued), expected(grammar::statement_list_text)) << glued;
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
