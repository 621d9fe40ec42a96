// Query text parsing speed beside SQLite's statement preparation of a text of
// similar length, measured in the same loop so the ratio is of one run.
//
//   bench_parse --benchmark_counters_tabular=true
//
// Counters: parses_per_s (ours), prepares_per_s (sqlite3_prepare_v2 plus
// finalize on an in-memory database) and speedup (how many of our parses fit
// in the time of one prepare); for the chain lowerings, subject_ms (10 000
// terms), baseline_ms (1 000 terms) and their ratio.

#include "language/conditions/lower_condition.hpp"
#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/range_clause.hpp"
#include "language/parse/ast_builders.hpp"
#include "language/parse/ast_node_parser.hpp"
#include "language/parse/lower_expression.hpp"
#include "language/parse/parse_find.hpp"
#include "language/parse/parse_query.hpp"
#include "language/parse/parse_where.hpp"

#include "side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;

class prepared_baseline
{
  public:
    explicit prepared_baseline(const char * schema =
                                   "CREATE TABLE t(ts INTEGER, tag TEXT, kind TEXT, name TEXT);"
                                   "CREATE TABLE u(price REAL, qty INTEGER, name TEXT)")
    {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error{"sqlite3_open"};
        if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error{sqlite3_errmsg(db_)};
    }
    ~prepared_baseline() { sqlite3_close(db_); }
    prepared_baseline(const prepared_baseline &) = delete;
    prepared_baseline & operator=(const prepared_baseline &) = delete;

    void prepare(std::string_view sql) const
    {
        sqlite3_stmt * statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error{sqlite3_errmsg(db_)};
        sqlite3_finalize(statement);
    }

  private:
    sqlite3 * db_ = nullptr;
};

template <typename Parse>
void compare(benchmark::State & state, Parse parse, std::string_view sql,
             const prepared_baseline & baseline = prepared_baseline{})
{
    clock_type::duration ours{};
    clock_type::duration theirs{};
    for (auto _ : state) {
        const auto start = clock_type::now();
        parse();
        const auto middle = clock_type::now();
        baseline.prepare(sql);
        const auto end = clock_type::now();
        ours += middle - start;
        theirs += end - middle;
    }
    const double n = static_cast<double>(state.iterations());
    const double ours_s = std::chrono::duration<double>(ours).count();
    const double theirs_s = std::chrono::duration<double>(theirs).count();
    state.counters["parses_per_s"] = n / ours_s;
    state.counters["prepares_per_s"] = n / theirs_s;
    state.counters["speedup"] = theirs_s / ours_s;
}

void find_statement(benchmark::State & state)
{
    constexpr std::string_view text =
        "FIND(TAG='sensors' AND NOT TAG='retired' AND TYPE=TS, RECURSIVE=FALSE)";
    constexpr std::string_view sql =
        "SELECT name FROM t WHERE tag = 'sensors' AND kind = 'ts' AND tag <> 'x'";
    compare(
        state, [&] { benchmark::DoNotOptimize(yvo::query::parse_find(text)); }, sql);
}

void range_clause(benchmark::State & state)
{
    constexpr std::string_view text =
        "[RANGE(2021-01-01, +1d), RANGE(2021-03-04T10:15:00Z, 2021-03-05)] WITH DAYS IN (mon, fri)";
    constexpr std::string_view sql =
        "SELECT ts FROM t WHERE ts BETWEEN 1609459200 AND 1609545600 OR ts > 161485290";
    compare(
        state,
        [&] {
            yvo::query::grammar::parse_context context{text, nullptr};
            yvo::query::time_ranges_spec out;
            benchmark::DoNotOptimize(yvo::query::grammar::parse_time_ranges_spec(context, out));
            benchmark::DoNotOptimize(out);
        },
        sql);
}

void duration_and_timestamp(benchmark::State & state)
{
    constexpr std::string_view duration = "1y 2mon 3w 4d 5h 6min 7s 8ms";
    constexpr std::string_view timestamp = "TIMESTAMP '2020-01-01 23:59:59.123456789'";
    constexpr std::string_view sql = "SELECT ts FROM t WHERE ts > 1577923199 LIMIT 10";
    compare(
        state,
        [&] {
            yvo::query::grammar::parse_context first{duration, nullptr};
            yvo::time::duration d;
            benchmark::DoNotOptimize(yvo::query::grammar::parse_datetime_duration(first, d));
            yvo::query::grammar::parse_context second{timestamp, nullptr};
            yvo::timespec t;
            benchmark::DoNotOptimize(yvo::query::grammar::parse_datetime(second, t));
            benchmark::DoNotOptimize(d);
            benchmark::DoNotOptimize(t);
        },
        sql);
}

// A SELECT with ten clauses after its select list (FROM with a join, IN,
// PREWHERE, WHERE, GROUP BY, INTERPOLATE, HAVING, ORDER BY, LIMIT, OFFSET)
// through the whole parse entry, beside the SQL that says the same.
constexpr std::string_view select_text =
    "SELECT sym, max(price), min(price), sum(volume), count(volume) FROM trades LEFT ASOF JOIN quotes "
    "IN RANGE(2021-01-01, +1d) PREWHERE volume > 0 WHERE sym = 'AAPL' AND price > 10.5 GROUP BY 1h, sym "
    "INTERPOLATE(method=LINEAR) HAVING max(price) > 20 ORDER BY sym DESC LIMIT 100 OFFSET 10";

constexpr std::string_view select_sql =
    "SELECT trades.sym, max(price), min(price), sum(volume), count(volume) FROM trades LEFT JOIN quotes "
    "ON quotes.ts <= trades.ts WHERE trades.ts BETWEEN 1609459200 AND 1609545600 AND volume > 0 AND "
    "trades.sym = 'AAPL' AND price > 10.5 GROUP BY trades.ts / 3600, trades.sym HAVING max(price) > 20 "
    "ORDER BY trades.sym DESC LIMIT 100 OFFSET 10";

void select_statement(benchmark::State & state)
{
    constexpr std::string_view text = select_text;
    constexpr std::string_view sql = select_sql;
    const prepared_baseline baseline{"CREATE TABLE trades(ts INTEGER, sym TEXT, price REAL, volume INTEGER);"
                                     "CREATE TABLE quotes(ts INTEGER, sym TEXT, bid REAL, ask REAL)"};
    {
        yvo::query::ast::parsed_statement statement;
        std::string message;
        if (yvo::query::parse_query(yvo::slice{text}, statement, message)) throw std::runtime_error{message};
    }
    compare(
        state,
        [&] {
            yvo::query::ast::parsed_statement statement;
            std::string message;
            benchmark::DoNotOptimize(yvo::query::parse_query(yvo::slice{text}, statement, message));
            benchmark::DoNotOptimize(statement);
        },
        sql, baseline);
}

BENCHMARK(select_statement);

// A select item: read into the parse tree, then lowered into the expression
// tree; the baseline prepares a statement around the same expression.
void expression(benchmark::State & state)
{
    constexpr std::string_view text = "price * 1.5 + abs(qty - 3) / 2 - coalesce(qty, 0) * (price + 0.25)";
    constexpr std::string_view sql =
        "SELECT price * 1.5 + abs(qty - 3) / 2 - coalesce(qty, 0) * (price + 0.25) FROM u";
    const yvo::query::ast_node_parser parser{nullptr};
    compare(
        state,
        [&] {
            const char * first = text.data();
            yvo::query::ast::node node;
            if (!parser.parse(first, text.data() + text.size(), node)) throw std::runtime_error{"expression"};
            benchmark::DoNotOptimize(yvo::query::lower_ast_node(node));
        },
        sql);
}

// A table reader's row filter, lowered into a condition.
void where_filter(benchmark::State & state)
{
    constexpr std::string_view text =
        "WHERE price > 10.5 AND qty IN (1, 2, 3) OR name = 'abc' AND NOT (qty BETWEEN 5 AND 9)";
    constexpr std::string_view sql = "SELECT name FROM u WHERE price > 10.5 AND qty IN (1, 2, 3) OR name = "
                                     "'abc' AND NOT (qty BETWEEN 5 AND 9)";
    compare(
        state,
        [&] {
            auto parsed = yvo::query::parse_where(text);
            if (!std::get<0>(parsed)) throw std::runtime_error{"where"};
            benchmark::DoNotOptimize(parsed);
        },
        sql);
}

// Operator chains as the expression grammar leaves them: one spine of
// operators folded to the left in the order of the text, which the lowering
// regroups by priority. A WHERE of ANDed comparisons ("a = 1 AND a = 2 ...")
// and a sum ("a + b + ..."), `terms` terms long.
yvo::query::ast::node condition_chain(int terms)
{
    using namespace yvo::query::ast;
    node chain = make_binary_node("=", make_identifier_node("a"), make_uint_literal(0));
    for (int i = 1; i < terms; ++i) {
        chain = make_binary_node("and", std::move(chain), make_identifier_node("a"));
        chain = make_binary_node("=", std::move(chain), make_uint_literal(static_cast<std::uint64_t>(i)));
    }
    return chain;
}

yvo::query::ast::node sum_chain(int terms)
{
    using namespace yvo::query::ast;
    node chain = make_identifier_node("c0");
    for (int i = 1; i < terms; ++i)
        chain = make_binary_node("+", std::move(chain), make_identifier_node("c" + std::to_string(i)));
    return chain;
}

// Lowering a chain of 10 000 terms beside one of 1 000, in the same
// iteration: the counter "ratio" is their time ratio, 10 when lowering is
// linear in the chain (a fold that rescans the chain per level gives 100).
// The chains are longer than a statement may write (its expressions are at
// most 2 500 levels deep), so they are built here as the grammar builds them.
template <typename Lower>
void chain_lowering(benchmark::State & state, yvo::query::ast::node (*chain)(int), Lower lower)
{
    const auto long_chain = chain(10'000);
    const auto short_chain = chain(1'000);
    if (!lower(long_chain) || !lower(short_chain)) throw std::runtime_error{"the chain does not lower"};
    yvo::bench::side_by_side(
        state, [&] { return lower(long_chain); }, [&] { return lower(short_chain); });
}

void where_chain_lowering(benchmark::State & state)
{
    chain_lowering(state, condition_chain, [](const yvo::query::ast::node & node) {
        return yvo::query::to_conditional_expression(node);
    });
}

// `parses` times the SELECT of select_statement beside the baseline's
// prepare of its SQL, as that case runs them: what a program that has run
// queries before leaves in the heap.
void parse_selects(std::int64_t parses)
{
    const prepared_baseline baseline{"CREATE TABLE trades(ts INTEGER, sym TEXT, price REAL, volume INTEGER);"
                                     "CREATE TABLE quotes(ts INTEGER, sym TEXT, bid REAL, ask REAL)"};
    for (std::int64_t i = 0; i < parses; ++i) {
        yvo::query::ast::parsed_statement statement;
        std::string message;
        if (yvo::query::parse_query(yvo::slice{select_text}, statement, message))
            throw std::runtime_error{message};
        baseline.prepare(select_sql);
    }
}

// The same after other parses: the lowering's memory must not depend on the
// heap they left behind (the ratio stays near 10).
void where_chain_lowering_after_parses(benchmark::State & state)
{
    parse_selects(state.range(0));
    where_chain_lowering(state);
}

void expression_chain_lowering(benchmark::State & state)
{
    chain_lowering(state, sum_chain,
                   [](const yvo::query::ast::node & node) { return yvo::query::to_expression(node); });
}

void expression_chain_lowering_after_parses(benchmark::State & state)
{
    parse_selects(state.range(0));
    expression_chain_lowering(state);
}

BENCHMARK(where_chain_lowering)->Unit(benchmark::kMillisecond);
BENCHMARK(where_chain_lowering_after_parses)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(expression_chain_lowering)->Unit(benchmark::kMillisecond);
BENCHMARK(expression_chain_lowering_after_parses)->Arg(1'000)->Unit(benchmark::kMillisecond);

BENCHMARK(find_statement);
BENCHMARK(expression);
BENCHMARK(where_filter);
BENCHMARK(range_clause);
BENCHMARK(duration_and_timestamp);

} // namespace YVO_FILE_ID
