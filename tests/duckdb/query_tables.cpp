#include "query_tables.hpp"

#include "probe_json.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>

namespace yvo::duckdb_probe {
namespace {

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr yvo_timespec_t null_stamp{int64_null, int64_null};

std::int64_t day_seconds(int year, unsigned month, unsigned day)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
               .time_since_epoch()
               .count() *
           86'400;
}

// Adds columns to a table row by row, from one seeded generator.
class table_builder
{
  public:
    table_builder(std::string name, std::string shard_size, std::uint64_t seed) : random_{seed}
    {
        table_.name = std::move(name);
        table_.shard_size = std::move(shard_size);
    }

    std::uint64_t next() { return random_(); }
    // A whole number in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        return low + static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool one_in(std::uint64_t n) { return random_() % n == 0; }
    template <std::size_t N> const char * pick(const std::array<const char *, N> & words)
    {
        return words[random_() % N];
    }

    probe_column & column(const std::string & name, column_kind kind)
    {
        for (auto & c : table_.columns)
            if (c.name == name) return c;
        table_.columns.push_back({name, kind, {}, {}, {}, {}, {}, {}});
        return table_.columns.back();
    }
    void time(yvo_timespec_t t) { table_.times.push_back(t); }
    void real(const std::string & name, double v) { column(name, column_kind::real).reals.push_back(v); }
    void integer(const std::string & name, std::int64_t v)
    {
        column(name, column_kind::integer).integers.push_back(v);
    }
    void stamp(const std::string & name, yvo_timespec_t v)
    {
        column(name, column_kind::stamp).stamps.push_back(v);
    }
    void text(const std::string & name, const char * v, column_kind kind = column_kind::text)
    {
        probe_column & c = column(name, kind);
        c.texts.emplace_back(v == nullptr ? "" : v);
        c.text_present.push_back(v != nullptr);
    }

    probe_table take() { return std::move(table_); }

  private:
    std::mt19937_64 random_;
    probe_table table_;
};

// A dense day: one row a second through 2024-03-10, in hourly shards.
probe_table dense_day(const std::string & name)
{
    table_builder b{name, "1h", 1};
    const std::int64_t first = day_seconds(2024, 3, 10);
    for (std::int64_t s = 0; s < 86'400; ++s) {
        b.time({first + s, 0});
        b.real("x", static_cast<double>(b.between(-100'000, 100'000)) / 1000);
        b.integer("n", b.between(-1000, 1000));
        b.text("k", b.pick(std::array{"alpha", "beta", "gamma"}));
        b.integer("g", b.between(0, 3));
    }
    return b.take();
}

// Sparse years: random instants from 1970 to the end of 2030, and the edges
// of the calendar (the epoch, a new millennium, leap days, every month of
// 1973) that buckets of months and years must place right.
probe_table sparse_years(const std::string & name)
{
    table_builder b{name, "1d", 2};
    std::set<std::pair<std::int64_t, std::int64_t>> times;
    const std::int64_t begin = 0;
    const std::int64_t end = day_seconds(2031, 1, 1);
    while (times.size() < 1500)
        times.insert({b.between(begin, end - 1), b.between(0, 999'999'999)});
    for (unsigned m = 1; m <= 12; ++m)
        times.insert({day_seconds(1973, m, 1), 0});
    for (const auto & [s, ns] : std::initializer_list<std::pair<std::int64_t, std::int64_t>>{
             {0, 0},
             {day_seconds(2000, 1, 1) - 1, 999'999'999},
             {day_seconds(2000, 1, 1), 0},
             {day_seconds(2000, 2, 29) + 43'200, 0},
             {day_seconds(2024, 2, 29) + 86'399, 0},
             {day_seconds(2024, 3, 1), 0},
             {day_seconds(2030, 12, 31) + 86'399, 999'999'999}})
        times.insert({s, ns});
    for (const auto & [s, ns] : times) {
        b.time({s, ns});
        b.real("x", static_cast<double>(b.between(-5'000'000, 5'000'000)) / 100);
        b.integer("n", b.between(-1'000'000, 1'000'000));
        b.text("k", b.pick(std::array{"north", "south", "east", "west"}));
    }
    return b.take();
}

// NULLs in every kind of column at different rates, one row every 20 s of
// 2024-05-01 in hourly shards.
probe_table nulls_mixed(const std::string & name)
{
    table_builder b{name, "1h", 3};
    const std::int64_t first = day_seconds(2024, 5, 1);
    const std::int64_t stamp_base = day_seconds(2024, 1, 1);
    for (std::int64_t r = 0; r < 3000; ++r) {
        b.time({first + r * 20, 0});
        b.real("d", b.between(0, 9) < 3 ? std::nan("") : static_cast<double>(b.between(-5000, 5000)) / 100);
        b.integer("i", b.one_in(5) ? int64_null : b.between(-500, 500));
        b.stamp("t", b.one_in(4) ? null_stamp
                                 : yvo_timespec_t{stamp_base + b.between(0, 120 * 86'400),
                                                  b.between(0, 999'999'999)});
        b.text("s", b.one_in(2) ? nullptr
                                : b.pick(std::array{"apple", "apricot", "banana", "blueberry", "cherry",
                                                    "Cranberry", "date", "fig.tree"}));
        b.text("k", b.pick(std::array{"red", "green", "blue"}));
    }
    return b.take();
}

// Numbers at the edges of exactness: int64 values around 2^53, where
// doubles skip integers; around the square root of INT64_MAX, whose squares
// overflow; doubles near 1e9 that differ only in their last digits.
probe_table exact_edges(const std::string & name)
{
    table_builder b{name, "1d", 4};
    const std::int64_t first = day_seconds(2024, 2, 1);
    for (std::int64_t r = 0; r < 500; ++r) {
        b.time({first + r * 600, 0});
        b.integer("big", (std::int64_t{1} << 53) + b.between(-20, 20));
        b.integer("root", 3'037'000'499 + b.between(-3, 3));
        b.real("x", 1e9 + static_cast<double>(b.between(0, 999)) * 1e-6);
        b.text("k", b.pick(std::array{"p", "q"}));
    }
    return b.take();
}

// Quotes and trades at irregular times of one morning, for ASOF joins.
probe_table quotes(const std::string & name)
{
    table_builder b{name, "1h", 5};
    std::int64_t t = day_seconds(2024, 6, 3) + 9 * 3600;
    double mid = 100;
    for (int r = 0; r < 600; ++r) {
        t += b.between(1, 20);
        mid += static_cast<double>(b.between(-50, 50)) / 100;
        b.time({t, 0});
        b.real("bid", std::round((mid - 0.05) * 100) / 100);
        b.real("ask", std::round((mid + 0.05) * 100) / 100);
    }
    return b.take();
}

probe_table trades(const std::string & name)
{
    table_builder b{name, "1h", 6};
    std::int64_t t = day_seconds(2024, 6, 3) + 9 * 3600 + 30;
    for (int r = 0; r < 300; ++r) {
        t += b.between(1, 40);
        b.time({t, b.between(0, 999) * 1'000'000});
        b.real("price", static_cast<double>(b.between(9500, 10500)) / 100);
        b.integer("qty", b.between(1, 100) * 10);
    }
    return b.take();
}

// Prices a few cents about their level at irregular seconds of two hours,
// whose power sums cannot hold their moments: p about 101.5 throughout, with
// more and farther cents above than below; v price-like (about 250.25)
// under key "calm" beside values spread over a hundred under "busy"; w 1e9
// plus some millionths in the first hour and spread over two hundred in
// the second.
probe_table ticks(const std::string & name, std::uint64_t seed)
{
    table_builder b{name, "1h", seed};
    std::int64_t t = day_seconds(2024, 6, 4) + 9 * 3600;
    constexpr std::array<int, 10> cents{0, 0, 0, -1, -1, 1, 1, 2, 3, -2};
    for (int r = 0; r < 480; ++r) {
        t += b.between(1, 29);
        const bool calm = b.one_in(3);
        const bool first_hour = t < day_seconds(2024, 6, 4) + 10 * 3600;
        b.time({t, 0});
        b.real("p", static_cast<double>(10'150 + cents[b.next() % cents.size()]) / 100);
        b.real("v", calm ? static_cast<double>(25'025 + cents[b.next() % cents.size()]) / 100
                         : static_cast<double>(b.between(-5'000, 5'000)) / 100);
        b.real("w", first_hour ? 1e9 + static_cast<double>(b.between(0, 999)) * 1e-6
                               : static_cast<double>(b.between(-10'000, 10'000)) / 100);
        b.text("k", calm ? "calm" : "busy");
    }
    return b.take();
}

// The rows of examples/query.c: one a minute from 2024-01-01, x = 0.5, 1.0,
// ... and k = a, b, c, a, ...
probe_table example_rows(const std::string & name)
{
    table_builder b{name, "1d", 7};
    for (int i = 0; i < 1000; ++i) {
        b.time({day_seconds(2024, 1, 1) + 60 * i, 0});
        b.real("x", 0.5 * (i + 1));
        b.text("k", std::array{"a", "b", "c"}[static_cast<std::size_t>(i % 3)]);
    }
    return b.take();
}

// Rows every 15 minutes around the changes of offset of the zones the cases
// read, in 2024 and in years after the last change their zone files list
// (2038, 2040, 2100), and hourly rows of summer and winter days: `v` counts
// the rows, `t` repeats the row's time (NULL every fifth row) for conditions
// that the client cannot turn into time ranges.
probe_table zone_changes(const std::string & name)
{
    table_builder b{name, "1d", 8};
    struct window
    {
        int year;
        unsigned month;
        unsigned day;
        std::int64_t first_hour;
        std::int64_t hours;
        std::int64_t step;
    };
    constexpr std::int64_t quarter = 900;
    constexpr std::int64_t hour = 3600;
    const window windows[] = {
        {2024, 3, 10, 5, 5, quarter},  // New York, spring: 07:00Z
        {2024, 10, 27, 0, 3, quarter}, // Paris, autumn: 01:00Z
        {2024, 11, 3, 4, 4, quarter},  // New York, autumn: 06:00Z
        {2038, 3, 14, 5, 5, quarter},  // New York, spring: 07:00Z
        {2038, 7, 1, 0, 24, hour},     // a whole day
        {2038, 11, 7, 4, 4, quarter},  // New York, autumn: 06:00Z
        {2040, 1, 1, 0, 24, hour},     // a whole day
        {2040, 3, 25, 0, 3, quarter},  // Paris, spring: 01:00Z
        {2040, 3, 31, 14, 4, quarter}, // Sydney, autumn: 16:00Z
        {2040, 4, 8, 1, 4, quarter},   // Santiago, autumn: 03:00Z
        {2040, 7, 1, 0, 24, hour},     // a whole day
        {2040, 9, 2, 2, 4, quarter},   // Santiago, spring: 04:00Z
        {2040, 10, 6, 14, 4, quarter}, // Sydney, spring: 16:00Z
        {2040, 10, 28, 0, 3, quarter}, // Paris, autumn: 01:00Z
        {2100, 1, 1, 0, 24, hour},     // a whole day
        {2100, 3, 14, 5, 5, quarter},  // New York, spring: 07:00Z
        {2100, 7, 1, 0, 24, hour},     // a whole day
        {2100, 10, 31, 0, 3, quarter}, // Paris, autumn: 01:00Z
    };
    std::int64_t row = 0;
    for (const window & w : windows) {
        const std::int64_t first = day_seconds(w.year, w.month, w.day) + w.first_hour * hour;
        for (std::int64_t s = 0; s < w.hours * hour; s += w.step, ++row) {
            b.time({first + s, 0});
            b.integer("v", row);
            b.stamp("t", row % 5 == 4 ? null_stamp : yvo_timespec_t{first + s, 0});
        }
    }
    return b.take();
}

// Words whose letters take one to four bytes in UTF-8, beside ASCII words
// of as many letters or bytes, one row a minute of 2024-07-01 from
// midnight, in hourly shards.
probe_table utf8_words(const std::string & name)
{
    table_builder b{name, "1h", 10};
    const std::int64_t first = day_seconds(2024, 7, 1);
    for (std::int64_t r = 0; r < 600; ++r) {
        b.time({first + r * 60, 0});
        b.text("w", b.one_in(8)
                        ? nullptr
                        : b.pick(std::array{"naïve", "naive", "na__ve", "café", "cafe", "日本", "日本語",
                                            "über", "uber", "Zoë", "ñ", "n", "😀", "x😀y", "ab", "a", "€100"}));
        b.integer("n", b.between(0, 9));
    }
    return b.take();
}

// Three tables of one afternoon that share some columns and not others, in
// shards of different sizes: mix_a (g, k, x, z), mix_b (k, y), mix_c (g, k,
// x, w). Their keys overlap in part (green and blue in a and b, red in a
// and c, violet in b and c); z and w hold NULLs.
probe_table mixed_columns(const std::string & name)
{
    struct shape
    {
        std::uint64_t seed;
        const char * shard;
        std::int64_t start_minute;
        std::int64_t step_minutes;
        int rows;
        std::array<const char *, 3> keys;
    };
    const shape s = name == "mix_a"   ? shape{8, "1h", 0, 7, 200, {"red", "green", "blue"}}
                    : name == "mix_b" ? shape{9, "1d", 120, 11, 150, {"green", "blue", "violet"}}
                                      : shape{10, "30min", 300, 13, 100, {"red", "violet", "cyan"}};
    table_builder b{name, s.shard, s.seed};
    const std::int64_t first = day_seconds(2024, 7, 1) + 12 * 3600 + s.start_minute * 60;
    for (int r = 0; r < s.rows; ++r) {
        b.time({first + r * s.step_minutes * 60 + b.between(0, 59), 0});
        if (name != "mix_b") b.integer("g", b.between(0, 2));
        b.text("k", b.pick(s.keys));
        if (name == "mix_b") {
            b.integer("y", b.between(-500, 500));
            continue;
        }
        b.integer("x", b.between(-1000, 1000));
        b.real(name == "mix_a" ? "z" : "w",
               b.one_in(6) ? std::nan("") : static_cast<double>(b.between(0, 100'000)) / 8);
    }
    return b.take();
}

// A symbol column s beside a string column k of the same words (some
// differing only in case, and NULL one row in seven), one row a minute of
// 2024-09-01 from midnight, in shards of 2 h; n int64 in [0, 9].
probe_table symbol_words(const std::string & name)
{
    table_builder b{name, "2h", 12};
    const std::int64_t first = day_seconds(2024, 9, 1);
    const std::array words{"red", "Red", "blue", "green", "rust", "amber", "b", "zinc", "café"};
    for (std::int64_t r = 0; r < 300; ++r) {
        b.time({first + r * 60, 0});
        b.text("s", b.one_in(7) ? nullptr : b.pick(words), column_kind::symbol);
        b.text("k", b.one_in(7) ? nullptr : b.pick(words));
        b.integer("n", b.between(0, 9));
    }
    return b.take();
}

// The columns of `symbols` over fewer rows, half a minute after its own, for
// statements over several tables: s a symbol column of the symbol table
// `s_table` names (the table's own when empty, whose codes other rows give
// in another order), k a symbol column of the table's own symbol table where
// `k_symbol`, else a string column.
probe_table more_symbol_words(const std::string & name, std::uint64_t seed, const std::string & s_table,
                              bool k_symbol)
{
    table_builder b{name, "1h", seed};
    const std::int64_t first = day_seconds(2024, 9, 1) + 30;
    const std::array words{"café", "zinc", "b", "amber", "rust", "green", "blue", "Red", "red", "teal"};
    for (std::int64_t r = 0; r < 120; ++r) {
        b.time({first + r * 60, 0});
        b.text("s", b.one_in(7) ? nullptr : b.pick(words), column_kind::symbol);
        b.text("k", b.one_in(7) ? nullptr : b.pick(words),
               k_symbol ? column_kind::symbol : column_kind::text);
        b.integer("n", b.between(0, 9));
    }
    auto table = b.take();
    table.columns.front().symbol_table = s_table;
    return table;
}

// s and k over the table's own symbol table.
probe_table own_symbols(const std::string & name)
{
    return more_symbol_words(name, 13, "", true);
}

// s over the symbol table of `symbols`, k a string.
probe_table shared_symbols(const std::string & name)
{
    return more_symbol_words(name, 14, "symbols_symbols", false);
}

// Three rows whose int64 x is 0, 3 and NULL: one on each side of a
// comparison with 2 and one that leaves it unknown, for conditions that mix
// a NULL into NOT, AND and OR.
probe_table three_truths(const std::string & name)
{
    table_builder b{name, "1d", 11};
    const std::int64_t first = day_seconds(2024, 8, 1);
    const std::array<std::int64_t, 3> values{0, 3, int64_null};
    for (std::size_t r = 0; r < values.size(); ++r) {
        b.time({first + static_cast<std::int64_t>(r) * 60, 0});
        b.integer("x", values[r]);
    }
    return b.take();
}

// Six rows of 2024-09-01 over three hourly shards whose int64 n sums past the
// int64 range, within a shard and across them: 2^62 and 2^62 + 40 in the
// first hour, 10 and 2^62 in the second, -5 and 4e18 in the third.
probe_table wrapping_means(const std::string & name)
{
    table_builder b{name, "1h", 17};
    const std::int64_t first = day_seconds(2024, 9, 1);
    constexpr std::int64_t two_62 = std::int64_t{1} << 62;
    const std::array<std::pair<std::int64_t, std::int64_t>, 6> rows{{{10, two_62},
                                                                     {20, two_62 + 40},
                                                                     {65, 10},
                                                                     {90, two_62},
                                                                     {120, -5},
                                                                     {160, 4'000'000'000'000'000'000}}};
    for (const auto & [minute, n] : rows) {
        b.time({first + minute * 60, 0});
        b.integer("n", n);
    }
    return b.take();
}

// 110 rows from 2019 to 2026 in shards of 30 days, d a double: +inf at three
// rows, and -inf once, one hour after the second +inf, so that one shard's
// sum is NaN (inf + -inf) and the others' sums are finite or +inf. k is a
// for the first and last +inf, b for the pair.
probe_table infinities(const std::string & name)
{
    table_builder b{name, "30d", 12};
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::int64_t first = day_seconds(2019, 1, 1);
    std::int64_t at = first;
    for (int r = 0; r < 110; ++r) {
        at = r == 56 ? at + 3600 : first + r * 24 * 86'400 + b.between(0, 86'399);
        b.time({at, 0});
        const bool pair = r == 55 || r == 56;
        const bool lone = r == 10 || r == 90;
        b.text("k", pair ? "b" : lone ? "a" : b.pick(std::array<const char *, 2>{"a", "b"}));
        const double value = b.one_in(10) ? std::nan("") : static_cast<double>(b.between(-4000, 4000)) / 4;
        b.real("d", r == 10 || r == 55 || r == 90 ? inf : r == 56 ? -inf : value);
    }
    return b.take();
}

// Rows for window frames: 900 rows of 2024-08-05 from 10:00, 0 to 3 s apart
// (a quarter share the time of the row before), in hourly shards. seq is
// the row's number; d a double of 3 decimals in (0, 50], NULL one row in
// six; c the same values but 1e15 at rows 300 and 600 and -1e15 at rows 315
// and 615, so that frames hold a large value, both, or the small ones it
// left; i int64 of either sign within 2^20 of 2^62 (NULL one row in eight),
// whose sums over a few rows wrap; v int64 in [-100, 100]; k a or b.
probe_table window_rows(const std::string & name)
{
    table_builder b{name, "1h", 13};
    std::int64_t at = day_seconds(2024, 8, 5) + 10 * 3600;
    for (std::int64_t r = 0; r < 900; ++r) {
        at += r == 0 ? 0 : b.between(0, 3);
        b.time({at, 0});
        b.integer("seq", r);
        const double d = b.one_in(6) ? std::nan("") : static_cast<double>(b.between(1, 50'000)) / 1000;
        b.real("d", d);
        b.real("c", r == 300 || r == 600 ? 1e15 : r == 315 || r == 615 ? -1e15 : d);
        const std::int64_t near = (std::int64_t{1} << 62) + b.between(-(1 << 20), 1 << 20);
        b.integer("i", b.one_in(8) ? int64_null : b.one_in(2) ? near : -near);
        b.integer("v", b.between(-100, 100));
        b.text("k", b.pick(std::array{"a", "b"}));
    }
    return b.take();
}

const char * type_word(column_kind kind)
{
    switch (kind) {
    case column_kind::real:
        return "DOUBLE";
    case column_kind::integer:
        return "INT64";
    case column_kind::text:
        return "STRING";
    case column_kind::stamp:
        return "TIMESTAMP";
    case column_kind::symbol:
        // DuckDB reads a symbol as the text it stands for.
        return "STRING";
    }
    return "";
}

std::string column_definition(const probe_table & table, const probe_column & c)
{
    if (c.kind == column_kind::symbol)
        return fmt::format("{} SYMBOL({})", c.name,
                           c.symbol_table.empty() ? table.name + "_symbols" : c.symbol_table);
    return fmt::format("{} {}", c.name, type_word(c.kind));
}

std::string nanoseconds_text(yvo_timespec_t t)
{
    return fmt::format("{}", static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
}

std::string csv_cell(const probe_column & c, std::size_t row)
{
    switch (c.kind) {
    case column_kind::real:
        return std::isnan(c.reals[row]) ? "" : fmt::format("{}", c.reals[row]);
    case column_kind::integer:
        return c.integers[row] == int64_null ? "" : fmt::format("{}", c.integers[row]);
    case column_kind::stamp:
        return c.stamps[row].tv_sec == int64_null ? "" : nanoseconds_text(c.stamps[row]);
    case column_kind::text:
    case column_kind::symbol: {
        if (!c.text_present[row]) return "";
        std::string out = "\"";
        for (const char ch : c.texts[row])
            out += ch == '"' ? std::string{"\"\""} : std::string{ch};
        return out + "\"";
    }
    }
    return "";
}

} // namespace

std::vector<probe_table> make_probe_tables()
{
    return {dense_day("dense"),
            sparse_years("sparse"),
            nulls_mixed("nulls"),
            exact_edges("edges"),
            quotes("quotes"),
            trades("trades"),
            example_rows("example"),
            sparse_years("sparse_cut"),
            nulls_mixed("nulls_cut"),
            nulls_mixed("nulls_set"),
            dense_day("dense_cut"),
            zone_changes("zones"),
            ticks("ticks", 8),
            ticks("ticks_b", 9),
            utf8_words("words"),
            mixed_columns("mix_a"),
            mixed_columns("mix_b"),
            mixed_columns("mix_c"),
            three_truths("truths"),
            symbol_words("symbols"),
            infinities("infinities"),
            own_symbols("symbols_b"),
            shared_symbols("symbols_c"),
            window_rows("frames"),
            wrapping_means("means_wrap")};
}

std::string create_statement(const probe_table & table)
{
    std::string columns = "$timestamp TIMESTAMP";
    for (const auto & c : table.columns)
        columns += ", " + column_definition(table, c);
    return fmt::format("CREATE TABLE {} ({}) SHARD_SIZE = {}", table.name, columns, table.shard_size);
}

void write_csv(const probe_table & table, const std::string & path)
{
    std::ofstream out{path, std::ios::trunc};
    out << "$timestamp";
    for (const auto & c : table.columns)
        out << "," << c.name;
    out << "\n";
    for (std::size_t r = 0; r < table.times.size(); ++r) {
        out << nanoseconds_text(table.times[r]);
        for (const auto & c : table.columns)
            out << "," << csv_cell(c, r);
        out << "\n";
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string tables_json(const std::vector<probe_table> & tables)
{
    std::string out = "[";
    for (const auto & t : tables) {
        if (out.size() > 1) out += ",";
        out += fmt::format("{{\"name\":{},\"file\":{},\"columns\":[", json_text(t.name),
                           json_text(t.name + ".csv"));
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            out += fmt::format("{}{{\"name\":{},\"type\":\"{}\"}}", c ? "," : "",
                               json_text(t.columns[c].name), type_word(t.columns[c].kind));
        out += "]}";
    }
    return out + "]";
}

} // namespace yvo::duckdb_probe
