#include "language/grammar/data_statements.hpp"
#include "language/grammar/statement_dispatch.hpp"
#include "statement_test_support.hpp"

#include <cmath>
#include <optional>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::caret_column;
using testing::expected;
using testing::failure_of;
using testing::parse_as;

constexpr std::string_view orderbook_long_text =
    "((SELECT...), (P.I.T or RANGE...), OFFSETS=..., ENGINE=..., PRODUCT=..., MODE=..., MAX_LEVEL=...)";
constexpr std::string_view time_definition_text = "date or (start,end,interval) or (date1, date2,...)";

// An ORDERBOOK statement around the given time definition and tail (what
// follows MODE's value).
std::string orderbook(std::string_view time_definition, std::string_view after_time = "",
                      std::string_view tail = "")
{
    return "ORDERBOOK((SELECT * FROM t), " + std::string{time_definition} + std::string{after_time} +
           ", ENGINE=COINBASE, PRODUCT='BTC-USD', MODE=FULL" + std::string{tail} + ")";
}

TEST(orderbook_statement, reads_every_time_definition)
{
    const auto point = parse_as<ast::parsed_orderbook>(orderbook("2021-01-01"));
    const auto * span = std::get_if<grouped_time_interval>(&point.time_definition);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->begin, (timespec{1'609'459'200, 0}));
    EXPECT_EQ(span->end, (timespec{1'609'459'200, 1}));
    EXPECT_TRUE(span->step.is_zero());
    EXPECT_EQ(point.engine, finance::execution_engine_type::coinbase);
    EXPECT_EQ(point.product, "BTC-USD");
    EXPECT_EQ(point.mode, finance::execution_mode::full);
    EXPECT_TRUE(point.offsets.empty());
    EXPECT_EQ(point.level, ast::parsed_orderbook_level{});

    const auto one = parse_as<ast::parsed_orderbook>(orderbook("(2021-01-01)"));
    ASSERT_EQ(one.time_definition.index(), 1u);
    EXPECT_EQ(std::get<1>(one.time_definition).size(), 1u);
    const auto two = parse_as<ast::parsed_orderbook>(orderbook("(2021-01-02, 2021-01-01)"));
    ASSERT_EQ(two.time_definition.index(), 1u);
    EXPECT_EQ(std::get<1>(two.time_definition),
              (std::vector<timespec>{{1'609'545'600, 0}, {1'609'459'200, 0}}));
    const auto grouped = parse_as<ast::parsed_orderbook>(orderbook("(2021-01-01, 2021-01-02, 1h)"));
    ASSERT_EQ(grouped.time_definition.index(), 0u);
    EXPECT_EQ(std::get<0>(grouped.time_definition).step.seconds, 3600);
    EXPECT_EQ(parse_as<ast::parsed_orderbook>(orderbook("SELECT $timestamp FROM u LIMIT 10"))
                  .time_definition.index(),
              2u);
}

TEST(orderbook_statement, starts_with_the_whole_word_in_any_case)
{
    const std::string body = "((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=TOP)";
    for (std::string_view word : {"ORDERBOOK", "orderbook", "OrderBook", "oRDERbOOK"})
        EXPECT_EQ(parse_as<ast::parsed_orderbook>(std::string{word} + body).product, "p") << word;

    // Glued to a word character, the keyword is not there: the grammar gives
    // the text back untouched and the dispatcher reports its list.
    for (std::string_view word : {"ORDERBOOKS", "ORDERBOOK_1", "OrderBook9"}) {
        const std::string text = std::string{word} + body;
        std::string_view sink;
        grammar::parse_context context{text, &sink};
        ast::parsed_orderbook statement;
        EXPECT_FALSE(grammar::parse_orderbook_statement(context, statement)) << text;
        EXPECT_EQ(context.pos, context.first) << text;
        EXPECT_EQ(failure_of(text), expected(grammar::statement_list_text)) << text;
        EXPECT_EQ(caret_column(text), 0u) << text;
    }
}

// Without an expected-text slot the grammar reads the same statements and
// fails at the same places; only the texts are lost.
TEST(orderbook_statement, parses_the_same_without_a_slot)
{
    struct outcome
    {
        bool matched{false};
        std::ptrdiff_t end{0};
        std::optional<std::ptrdiff_t> failed_at;
        ast::parsed_orderbook statement;
    };
    auto run = [](const std::string & text, std::string_view * sink) {
        grammar::parse_context context{text, sink};
        outcome out;
        try {
            out.matched = grammar::parse_orderbook_statement(context, out.statement);
        } catch (const grammar::expectation_failure & failure) {
            out.failed_at = failure.where() - context.first;
        }
        out.end = context.pos - context.first;
        return out;
    };
    const std::string texts[] = {
        orderbook("2021-01-01"),
        orderbook("(2021-01-01, 2021-01-02, 1h)", ", OFFSETS = (1s, -5ms)", ", MAX_LEVEL = 3"),
        orderbook("SELECT $timestamp FROM u"),
        orderbook("(2021-01-02, 2021-01-01)", "", ", LEVEL_ABS_DELTA = 0.5"),
        "ORDERBOOK t",
        "ORDERBOOKS((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=TOP)",
        orderbook("(2021-01-01, 2021-01-02, 1h"),
        orderbook("2021-01-01", ", OFFSETS = ()"),
        "ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=FOO, PRODUCT='p', MODE=TOP)",
        orderbook("2021-01-01", "", ", MAX_LEVEL = -1"),
    };
    for (const auto & text : texts) {
        std::string_view sink;
        const auto with_slot = run(text, &sink);
        const auto without = run(text, nullptr);
        EXPECT_EQ(without.matched, with_slot.matched) << text;
        EXPECT_EQ(without.end, with_slot.end) << text;
        EXPECT_EQ(without.failed_at, with_slot.failed_at) << text;
        if (!with_slot.matched) continue;
        const auto & a = with_slot.statement;
        const auto & b = without.statement;
        EXPECT_EQ(b.time_definition.index(), a.time_definition.index()) << text;
        EXPECT_EQ(b.offsets, a.offsets) << text;
        EXPECT_EQ(b.engine, a.engine) << text;
        EXPECT_EQ(b.product, a.product) << text;
        EXPECT_EQ(b.mode, a.mode) << text;
        EXPECT_EQ(b.level, a.level) << text;
    }
}

TEST(orderbook_statement, reads_offsets_and_level_limits)
{
    const auto offsets = parse_as<ast::parsed_orderbook>(orderbook("2021-01-01", ", offsets = (1s, -5ms)"));
    EXPECT_EQ(offsets.offsets, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds{1},
                                                                      std::chrono::milliseconds{-5}}));

    struct level_case
    {
        std::string_view tail;
        ast::parsed_orderbook_level level;
    };
    const level_case cases[] = {
        {", MAX_LEVEL = 10", {10, -1.0, -1.0}},
        {", max_level=10", {10, -1.0, -1.0}},
        {", LEVEL_ABS_DELTA = 0.5, LEVEL_REL_DELTA = 1e-3", {0, 0.5, 0.001}},
        {", MAX_LEVEL = 3, LEVEL_ABS_DELTA = 2, LEVEL_REL_DELTA = .5", {3, 2.0, 0.5}},
        {", MAX_LEVEL = 0", {0, -1.0, -1.0}},
        {", LEVEL_ABS_DELTA = -2", {0, -2.0, -1.0}},
        {"\n, MAX_LEVEL\t=\n7 ", {7, -1.0, -1.0}},
    };
    for (const auto & c : cases)
        EXPECT_EQ(parse_as<ast::parsed_orderbook>(orderbook("2021-01-01", "", c.tail)).level, c.level)
            << c.tail;
}

TEST(orderbook_statement, refuses_broken_parts_with_their_texts)
{
    struct refusal
    {
        std::string text;
        std::string_view expected_text;
    };
    const refusal cases[] = {
        {"ORDERBOOK t", orderbook_long_text},
        {"ORDERBOOK(SELECT * FROM t)", "SELECT"},
        {"ORDERBOOK((DELETE FROM t)", "SELECT"},
        {"ORDERBOOK((SELECT * FROM t)", "','"},
        {orderbook("((SELECT $timestamp FROM u))"), time_definition_text},
        {orderbook("x"), time_definition_text},
        {orderbook("(2021-01-01, 2021-01-02, 1h"), "')'"},
        {orderbook("2021-01-01", ", OFFSETS = (1s,)"), "')'"},
        {orderbook("2021-01-01", ", OFFSETS (1s)"), "'='"},
        {orderbook("2021-01-01", ", OFFSETS = ()"), "'('"},
        {orderbook("2021-01-01", ", OFFSETSX = (1s)"), "ENGINE"},
        {orderbook("2021-01-01", ", OFFSETS = (1s), OFFSETS = (2s)"), "ENGINE"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, ENGINE=NASDAQ, PRODUCT='p', MODE=TOP)",
         "PRODUCT"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, OFFSETS=(1s), PRODUCT='p', MODE=TOP)",
         "PRODUCT"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE COINBASE, PRODUCT='p', MODE=TOP)", "'='"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=FOO, PRODUCT='p', MODE=TOP)",
         "engine (one of COINBASE, CURRENEX or NASDAQ)"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT=p, MODE=TOP)", "'='"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p')", "','"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, MODE=TOP)", "PRODUCT"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=FULLX)", "')'"},
        {"ORDERBOOK((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=X)",
         "mode (one of TOP, FULL, COLLAPSED or COLLAPSED_DIFF_ONLY)"},
        {orderbook("2021-01-01", "", ", LEVEL_REL_DELTA = 0.01, LEVEL_ABS_DELTA = 2"), "')'"},
        {orderbook("2021-01-01", "", ", MAX_LEVELS = 3"), "')'"},
        {orderbook("2021-01-01", "", ", MAX_LEVEL 10"), "'='"},
        {orderbook("2021-01-01", "", ", MAX_LEVEL = -1"), "positive integer"},
        {orderbook("2021-01-01", "", ", MAX_LEVEL = +1"), "positive integer"},
        {orderbook("2021-01-01", "", ", MAX_LEVEL = 99999999999999999999"), "positive integer"},
        {orderbook("2021-01-01", "", ", MAX_LEVEL = 5.5"), "')'"},
        {orderbook("2021-01-01", "", ", LEVEL_ABS_DELTA = x"), "positive float"},
        {orderbook("2021-01-01", "", ","), "')'"},
        {"ORDERBOOKS((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, PRODUCT='p', MODE=TOP)",
         grammar::statement_list_text},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), expected(c.expected_text)) << c.text;
}

TEST(slippage_statement, reads_the_book_side_and_size)
{
    const std::string book = orderbook("2021-01-01");
    const auto sell = parse_as<ast::parsed_slippage>("slippage((" + book + "), sell, 1e3)");
    EXPECT_EQ(sell.side, finance::order_side::sell);
    EXPECT_EQ(sell.size, 1000.0);
    EXPECT_EQ(sell.orderbook.product, "BTC-USD");
    const auto buy = parse_as<ast::parsed_slippage>("SLIPPAGE(\n(" + book + "),\tBUY, -5)");
    EXPECT_EQ(buy.side, finance::order_side::buy);
    EXPECT_EQ(buy.size, -5.0);
    EXPECT_TRUE(std::isnan(parse_as<ast::parsed_slippage>("SLIPPAGE((" + book + "), BUY, nan)").size));

    const testing::refusal cases[] = {
        {"SLIPPAGE(" + book + ", BUY, 10)", "'('", 9},
        {"SLIPPAGE((SELECT a FROM t), BUY, 10)", "ORDERBOOK", 10},
        {"SLIPPAGE((" + book + "), HOLD, 10)", "side (one of BUY or SELL)", book.size() + 13},
        {"SLIPPAGE((" + book + "), BUYER, 10)", "','", book.size() + 16},
        {"SLIPPAGE((" + book + "), BUY, abc)", "floating point number", book.size() + 18},
        {"SLIPPAGE((" + book + "), BUY, 10", "')'", book.size() + 20},
        {"SLIPPAGE((" + book + ") BUY, 10)", "','", book.size() + 12},
        {"SLIPPAGEX((" + book + "), BUY, 10)", grammar::statement_list_text, 0},
    };
    testing::expect_refusals(cases);
}

TEST(import_statement, reads_options_in_any_order)
{
    const auto plain = parse_as<ast::parsed_import_table>("IMPORT INTO t FILES (uris = ['a.csv'])");
    EXPECT_EQ(plain.table_name, "t");
    EXPECT_EQ(plain.uris, (ast::uri_list{"a.csv"}));
    EXPECT_EQ(plain.format, ast::file_format_args{});
    EXPECT_EQ(plain.deduplication_mode, yvo_exp_batch_deduplication_mode_disabled);
    EXPECT_EQ(plain.push_mode, yvo_exp_batch_push_fast);
    EXPECT_FALSE(plain.max_errors);

    const auto full = parse_as<ast::parsed_import_table>(
        "import into trades files (FORMAT = tsv, URIS = ['/d/t1.csv', '/d/t2.csv'], deduplicate = drop, "
        "PUSH_MODE = async, MAX_ERRORS = 100)");
    EXPECT_EQ(full.format.format, ast::file_format::tsv);
    EXPECT_EQ(full.format.delimiter, '\t');
    EXPECT_EQ(full.uris, (ast::uri_list{"/d/t1.csv", "/d/t2.csv"}));
    EXPECT_EQ(full.deduplication_mode, yvo_exp_batch_deduplication_mode_drop);
    EXPECT_EQ(full.push_mode, yvo_exp_batch_push_async);
    EXPECT_EQ(full.max_errors, 100u);

    struct option_case
    {
        std::string_view text;
        yvo_exp_batch_push_mode_t push_mode;
        yvo_exp_batch_deduplication_mode_t deduplication;
        std::optional<std::uint64_t> max_errors;
    };
    const option_case cases[] = {
        {"IMPORT INTO t FILES (MAX_ERRORS 5)", yvo_exp_batch_push_fast,
         yvo_exp_batch_deduplication_mode_disabled, 5},
        {"IMPORT INTO t FILES (uris ['a.csv'] PUSH_MODE async)", yvo_exp_batch_push_async,
         yvo_exp_batch_deduplication_mode_disabled, std::nullopt},
        {"IMPORT INTO t FILES (uris = ['a.csv'],)", yvo_exp_batch_push_fast,
         yvo_exp_batch_deduplication_mode_disabled, std::nullopt},
        {"IMPORT INTO t FILES (PUSH_MODE = TRANSACTIONAL)", yvo_exp_batch_push_transactional,
         yvo_exp_batch_deduplication_mode_disabled, std::nullopt},
        {"IMPORT INTO t FILES (PUSH_MODE = truncate, DEDUPLICATE = Upsert)", yvo_exp_batch_push_truncate,
         yvo_exp_batch_deduplication_mode_upsert, std::nullopt},
        {"IMPORT INTO t FILES (MAX_ERRORS = 0)", yvo_exp_batch_push_fast,
         yvo_exp_batch_deduplication_mode_disabled, 0},
        {"IMPORT INTO t FILES (MAX_ERRORS = 007)", yvo_exp_batch_push_fast,
         yvo_exp_batch_deduplication_mode_disabled, 7},
        {"IMPORT INTO t FILES (MAX_ERRORS = 4294967295)", yvo_exp_batch_push_fast,
         yvo_exp_batch_deduplication_mode_disabled, 4'294'967'295},
    };
    for (const auto & c : cases) {
        const auto statement = parse_as<ast::parsed_import_table>(c.text);
        EXPECT_EQ(statement.push_mode, c.push_mode) << c.text;
        EXPECT_EQ(statement.deduplication_mode, c.deduplication) << c.text;
        EXPECT_EQ(statement.max_errors, c.max_errors) << c.text;
    }
    EXPECT_EQ(parse_as<ast::parsed_import_table>("IMPORT INTO t FILES (uris = [''])").uris,
              ast::uri_list{""});
    EXPECT_EQ(parse_as<ast::parsed_import_table>("IMPORT INTO t FILES (uris = ['a\\'b', ' c '])").uris,
              (ast::uri_list{"a'b", " c "}));
}

TEST(import_statement, reads_the_format_clause)
{
    using ast::file_format;
    struct format_case
    {
        std::string_view format;
        ast::file_format_args args;
    };
    const format_case cases[] = {
        {"csv", {}},
        {"Csv", {}},
        {"tsv", {file_format::tsv, '\t', '"', '\\', true}},
        {"parquet", {file_format::parquet, ',', '"', '\\', true}},
        {"[DELIMITER = ';']", {file_format::csv, ';', '"', '\\', true}},
        {"[ delimiter ';' , Quote_Character = '\\'' , first_row_is_header = FALSE ]",
         {file_format::csv, ';', '\'', '\\', false}},
        {"[DELIMITER = ';',]", {file_format::csv, ';', '"', '\\', true}},
        {"[FIRST_ROW_IS_HEADER]", {}},
        {"[FIRST_ROW_IS_HEADER false]", {file_format::csv, ',', '"', '\\', false}},
        {"[DELIMITER = '\\t']", {file_format::csv, '\t', '"', '\\', true}},
        {"[DELIMITER = ' ']", {file_format::csv, ' ', '"', '\\', true}},
        {"[DELIMITER = '\\\\']", {file_format::csv, '\\', '"', '\\', true}},
    };
    for (const auto & c : cases) {
        const std::string text = "IMPORT INTO t FILES (format = " + std::string{c.format} + ", uris = ['a'])";
        EXPECT_EQ(parse_as<ast::parsed_import_table>(text).format, c.args) << text;
    }

    struct refusal
    {
        std::string_view format;
        std::string_view expected_text;
    };
    const refusal refused[] = {
        {"csvx", "')'"},
        {"[FIRST_ROW_IS_HEADER = 1]", "']'"},
        {"[DELIMITER = '\\']", "delimiter value"},
        {"[DELIMITER = ;]", "delimiter value"},
        {"[DELIMITER = ' ;']", "delimiter value"},
        {"[QUOTE_CHARACTER = 'ab']", "quote character value"},
        {"[]", "format"},
        {"( DELIMITER = ';' )", "format"},
        {"[DELIMITERS = ';']", "format"},
        {"[ESCAPE = ';']", "format"},
        {"[DELIMITER = ';' DELIMITER = ',']", "']'"},
    };
    for (const auto & c : refused) {
        const std::string text = "IMPORT INTO t FILES (format = " + std::string{c.format} + ")";
        EXPECT_EQ(failure_of(text), expected(c.expected_text)) << text;
    }
}

TEST(import_statement, refuses_broken_options_where_they_are)
{
    const testing::refusal cases[] = {
        {"IMPORT INTO t FILES (PUSH_MODE = fast, PUSH_MODE = async)", "')'", 39},
        {"IMPORT INTO t FILES (PUSH_MODE = fastest)", "')'", 37},
        {"IMPORT INTO t FILES (MAX_ERRORS = 4294967296)", "max error count", 34},
        {"IMPORT INTO t FILES (MAX_ERRORS = -1)", "max error count", 34},
        {"IMPORT INTO t FILES (MAX_ERRORS = 1e3)", "')'", 35},
        {"IMPORT INTO t FILES (uris = ['a.csv'],, PUSH_MODE = fast)", "')'", 38},
        {"IMPORT INTO t FILES ()", "uris", 21},
        {"IMPORT INTO t FILES uris = ['a.csv']", "'('", 20},
        {"IMPORT INTO t FILES (DEDUPLICATE = maybe)", "deduplication mode (DROP, UPSERT, DISABLED)", 35},
        {"IMPORT INTO t FILES (PUSH_MODE = asyn)", "push mode (FAST, ASYNC)", 33},
        {"IMPORT INTO t FILES (uris = 'a.csv')", "'['", 28},
        {"IMPORT INTO t FILES (uris = [])", "'uri' (, ...)", 29},
        {"IMPORT INTO t FILES (uris = ['a.csv' 'b.csv'])", "'uri' (, ...) or ]", 37},
        {"IMPORT INTO t FILES (uris = ['a.csv)", "'uri' (, ...)", 36},
        {"IMPORT t FILES (uris = ['a'])", "INTO", 6},
        {"IMPORT INTO FILES (uris = ['a.csv'])", "FILES", 17},
        {"IMPORT INTO t FILESX (uris = ['a'])", "FILES", 13},
        {"IMPORT INTO t FILES (MAX_ERRORS5)", "uris", 21},
        {"IMPORT INTO", "table_name", 11},
    };
    testing::expect_refusals(cases);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
