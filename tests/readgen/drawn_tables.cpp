#include "readgen/drawn_tables.hpp"

#include "query/executors/import_cells.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace yvo::readgen {

namespace {

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr yvo_timespec_t null_time{int64_null, int64_null};
// The last instant Arrow's nanosecond timestamps hold: 2262-04-11T23:47:16.854775807.
constexpr std::int64_t last_second = 9'223'372'036;
constexpr std::int64_t last_nanosecond = 854'775'807;
constexpr __int128 last_ns = static_cast<__int128>(last_second) * 1'000'000'000 + last_nanosecond;
// The last row time a push takes: one nanosecond before.
constexpr __int128 last_row_ns = last_ns - 1;

yvo_timespec_t from_ns(__int128 ns) noexcept
{
    __int128 seconds = ns / 1'000'000'000;
    __int128 rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        seconds -= 1;
    }
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(rest)};
}

__int128 to_ns(const yvo_timespec_t & t) noexcept
{
    return static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

template <typename T> const T & pick(std::mt19937_64 & random, const std::vector<T> & from)
{
    return from[std::uniform_int_distribution<std::size_t>{0, from.size() - 1}(random)];
}

bool chance(std::mt19937_64 & random, double p)
{
    return std::uniform_real_distribution<double>{0.0, 1.0}(random) < p;
}

// Which rows of a column are NULL: runs, with the column's own share of
// them (none, some, most, all).
std::vector<bool> draw_nulls(std::mt19937_64 & random, std::size_t rows)
{
    const double share = pick(random, std::vector<double>{0.0, 0.0, 0.1, 0.5, 0.9, 1.0});
    std::vector<bool> nulls(rows, false);
    if (share == 0.0) return nulls;
    if (share == 1.0) return std::vector<bool>(rows, true);
    // A run goes on with this chance: runs of about 1 / (1 - stay) rows.
    const double stay = pick(random, std::vector<double>{0.0, 0.5, 0.95, 0.999});
    bool null = chance(random, share);
    for (std::size_t r = 0; r < rows; ++r) {
        if (!chance(random, stay)) null = chance(random, share);
        nulls[r] = null;
    }
    return nulls;
}

double draw_double(std::mt19937_64 & random)
{
    static const std::vector<double> extremes{0.0,
                                              -0.0,
                                              1.0,
                                              -1.5,
                                              std::numeric_limits<double>::max(),
                                              std::numeric_limits<double>::lowest(),
                                              std::numeric_limits<double>::min(),
                                              -std::numeric_limits<double>::min(),
                                              std::numeric_limits<double>::denorm_min(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::epsilon()};
    if (chance(random, 0.1)) return pick(random, extremes);
    if (chance(random, 0.3)) {
        // Any bits but a NaN's.
        const double any = std::bit_cast<double>(random());
        return std::isnan(any) ? 0.25 : any;
    }
    return std::normal_distribution<double>{0.0, 1e6}(random);
}

std::int64_t draw_integer(std::mt19937_64 & random)
{
    static const std::vector<std::int64_t> extremes{
        0, 1, -1, std::numeric_limits<std::int64_t>::max(), int64_null + 1, 1LL << 53, -(1LL << 53) - 1};
    if (chance(random, 0.1)) return pick(random, extremes);
    if (chance(random, 0.5)) {
        const auto any = static_cast<std::int64_t>(random());
        return any == int64_null ? 0 : any;
    }
    return std::uniform_int_distribution<std::int64_t>{-1'000'000, 1'000'000}(random);
}

// Times of a timestamp column: anywhere in Arrow's range, before 1970 too.
yvo_timespec_t draw_time_value(std::mt19937_64 & random)
{
    static const std::vector<yvo_timespec_t> extremes{{0, 0},
                                                      {-1, 999'999'999},
                                                      {last_second, last_nanosecond},
                                                      {-last_second - 1, 145'224'192},
                                                      {1'704'067'200, 1},
                                                      {951'782'400, 999'999'999}};
    if (chance(random, 0.1)) return pick(random, extremes);
    return from_ns(std::uniform_int_distribution<std::int64_t>{
        std::numeric_limits<std::int64_t>::min() + 1, std::numeric_limits<std::int64_t>::max()}(random));
}

// UTF-8 text: ASCII, two-, three- and four-byte characters.
std::string draw_text(std::mt19937_64 & random, std::size_t length)
{
    static const std::vector<std::string> pieces{"a",  "Z", "0", " ", ",",  "\"", "'",  "\\",  "\t",
                                                 "\n", "é", "ß", "€", "字", "😀",  "x_", "\x7f"};
    std::string out;
    while (out.size() < length)
        out += pick(random, pieces);
    return out;
}

std::string draw_bytes(std::mt19937_64 & random, std::size_t length)
{
    std::string out(length, '\0');
    for (auto & byte : out)
        byte = static_cast<char>(random() & 0xFF);
    return out;
}

std::size_t draw_length(std::mt19937_64 & random)
{
    if (chance(random, 0.002)) return std::uniform_int_distribution<std::size_t>{1'000, 70'000}(random);
    if (chance(random, 0.1)) return 1;
    return std::uniform_int_distribution<std::size_t>{1, 40}(random);
}

void draw_values(std::mt19937_64 & random, drawn_column & column, std::size_t rows)
{
    const std::vector<bool> nulls = draw_nulls(random, rows);
    std::vector<std::string> symbols;
    if (column.type == yvo_ts_column_symbol) {
        const std::size_t distinct = std::uniform_int_distribution<std::size_t>{1, 60}(random);
        for (std::size_t k = 0; k < distinct; ++k)
            symbols.push_back(draw_text(random, std::uniform_int_distribution<std::size_t>{1, 12}(random)));
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const bool null = nulls[r];
        switch (column.type) {
        case yvo_ts_column_double:
            column.doubles.push_back(null ? std::numeric_limits<double>::quiet_NaN() : draw_double(random));
            break;
        case yvo_ts_column_int64:
            column.integers.push_back(null ? int64_null : draw_integer(random));
            break;
        case yvo_ts_column_timestamp:
            column.times.push_back(null ? null_time : draw_time_value(random));
            break;
        case yvo_ts_column_string:
            column.texts.push_back(null ? std::string{} : draw_text(random, draw_length(random)));
            break;
        case yvo_ts_column_blob:
            column.texts.push_back(null ? std::string{} : draw_bytes(random, draw_length(random)));
            break;
        default:
            column.texts.push_back(null ? std::string{} : pick(random, symbols));
            break;
        }
    }
    // An empty value is pushed with an address, or none, by turns: both
    // are the empty value a table stores as NULL.
    for (std::size_t r = 0; r < column.texts.size(); ++r) {
        const std::string & text = column.texts[r];
        const char * data = text.empty() && r % 2 == 1 ? nullptr : text.data();
        column.string_views.push_back({data, text.size()});
        column.blob_views.push_back({data, text.size()});
    }
}

// All different, from 1970 to the end of Arrow's range.
std::vector<yvo_timespec_t> draw_row_times(std::mt19937_64 & random, std::size_t rows, bool spread)
{
    std::vector<__int128> ns;
    ns.reserve(rows);
    if (spread) {
        std::uniform_int_distribution<std::int64_t> anywhere{0, static_cast<std::int64_t>(last_row_ns)};
        for (std::size_t r = 0; r < rows; ++r)
            ns.push_back(anywhere(random));
        if (rows > 0 && chance(random, 0.3)) ns.front() = 0;
        if (rows > 1 && chance(random, 0.3)) ns.back() = last_row_ns;
    } else {
        // Dense: steps of a nanosecond to a minute from a random start.
        const std::int64_t step_most =
            pick(random, std::vector<std::int64_t>{1, 1'000, 1'000'000'000, 60'000'000'000});
        __int128 at = std::uniform_int_distribution<std::int64_t>{0, 9'000'000'000'000'000'000}(random);
        std::uniform_int_distribution<std::int64_t> step{1, step_most};
        for (std::size_t r = 0; r < rows && at <= last_row_ns; ++r, at += step(random))
            ns.push_back(at);
    }
    std::sort(ns.begin(), ns.end());
    ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
    std::vector<yvo_timespec_t> times;
    times.reserve(ns.size());
    for (const auto t : ns)
        times.push_back(from_ns(t));
    return times;
}

std::size_t draw_row_count(std::mt19937_64 & random, std::size_t most)
{
    if (chance(random, 0.1)) return 0;
    if (chance(random, 0.1)) return 1;
    if (chance(random, 0.15)) return most;
    return std::uniform_int_distribution<std::size_t>{2, std::max<std::size_t>(most / 4, 2)}(random);
}

void draw_rows(std::mt19937_64 & random, drawn_table & table, const draw_limits & limits)
{
    // Rows spread over every century only with shards large enough to
    // hold several of them, or few rows.
    const bool spread = chance(random, 0.3);
    const std::size_t most =
        spread && table.shard_ms < 86'400'000LL * 365 ? limits.max_spread_rows : limits.max_rows;
    std::vector<yvo_timespec_t> sorted = draw_row_times(random, draw_row_count(random, most), spread);
    // Pushed in an order of their own: the push sorts them.
    std::vector<std::size_t> order(sorted.size());
    std::iota(order.begin(), order.end(), 0);
    if (chance(random, 0.5)) std::shuffle(order.begin(), order.end(), random);
    table.times.resize(sorted.size());
    table.by_time.resize(sorted.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        table.times[r] = sorted[order[r]];
        table.by_time[order[r]] = r;
    }
    for (auto & column : table.columns)
        draw_values(random, column, table.times.size());
}

} // namespace

bool earlier(const yvo_timespec_t & a, const yvo_timespec_t & b) noexcept
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool same_cell(const cell & a, const cell & b) noexcept
{
    if (a.index() != b.index()) return false;
    if (const auto * x = std::get_if<double>(&a))
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
    if (const auto * t = std::get_if<yvo_timespec_t>(&a)) {
        const auto & u = std::get<yvo_timespec_t>(b);
        return t->tv_sec == u.tv_sec && t->tv_nsec == u.tv_nsec;
    }
    if (const auto * i = std::get_if<std::int64_t>(&a)) return *i == std::get<std::int64_t>(b);
    if (const auto * text = std::get_if<std::string>(&a)) return *text == std::get<std::string>(b);
    return true;
}

std::string cell_text(const cell & c)
{
    switch (c.index()) {
    case 0:
        return "NULL";
    case 1:
        return fmt::format("double {} ({:#x})", std::get<double>(c),
                           std::bit_cast<std::uint64_t>(std::get<double>(c)));
    case 2:
        return fmt::format("int64 {}", std::get<std::int64_t>(c));
    case 3:
        return fmt::format("time {}.{:09}", std::get<yvo_timespec_t>(c).tv_sec,
                           std::get<yvo_timespec_t>(c).tv_nsec);
    default: {
        const auto & bytes = std::get<std::string>(c);
        std::string shown;
        for (std::size_t i = 0; i < bytes.size() && i < 24; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            shown += byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte))
                                                 : fmt::format("\\x{:02x}", byte);
        }
        return fmt::format("{} bytes '{}{}'", bytes.size(), shown, bytes.size() > 24 ? "..." : "");
    }
    }
}

cell drawn_column::expected(std::size_t row) const
{
    switch (type) {
    case yvo_ts_column_double:
        if (std::isnan(doubles[row])) return {};
        return doubles[row];
    case yvo_ts_column_int64:
        if (integers[row] == int64_null) return {};
        return integers[row];
    case yvo_ts_column_timestamp:
        if (times[row].tv_sec == int64_null && times[row].tv_nsec == int64_null) return {};
        return times[row];
    default:
        if (texts[row].empty()) return {};
        return texts[row];
    }
}

const void * drawn_column::push_data() const noexcept
{
    switch (type) {
    case yvo_ts_column_double:
        return doubles.data();
    case yvo_ts_column_int64:
        return integers.data();
    case yvo_ts_column_timestamp:
        return times.data();
    case yvo_ts_column_blob:
        return blob_views.data();
    default:
        return string_views.data();
    }
}

yvo_ts_range_t drawn_table::span() const
{
    if (times.empty()) return {{1'704'067'200, 0}, {1'704'153'600, 0}};
    const yvo_timespec_t first = times[by_time.front()];
    const yvo_timespec_t last = times[by_time.back()];
    return {first, from_ns(to_ns(last) + 1)};
}

drawn_table draw_table(std::mt19937_64 & random, const std::string & name, const draw_limits & limits)
{
    drawn_table table;
    table.name = name;
    table.family = name;
    table.shard_ms = pick(random, std::vector<std::int64_t>{1'000, 60'000, 3'600'000, 86'400'000,
                                                            7 * 86'400'000LL, 86'400'000LL * 365 * 30});
    if (chance(random, 0.2))
        table.shard_ms =
            std::uniform_int_distribution<std::int64_t>{1'000, 100'000'000'000}(random) / 1000 * 1000;
    static const std::array<yvo_ts_column_type_t, 6> types{yvo_ts_column_double, yvo_ts_column_blob,
                                                           yvo_ts_column_int64,  yvo_ts_column_timestamp,
                                                           yvo_ts_column_string, yvo_ts_column_symbol};
    const std::size_t count = std::uniform_int_distribution<std::size_t>{1, 12}(random);
    for (std::size_t c = 0; c < count; ++c) {
        drawn_column column;
        // Every type once in a wide table, then drawn.
        column.type = count >= types.size() && c < types.size() ? types[c] : types[random() % types.size()];
        column.name = fmt::format("c{}_{}", c, query::column_type_name(column.type));
        table.columns.push_back(std::move(column));
    }
    std::shuffle(table.columns.begin(), table.columns.end(), random);
    draw_rows(random, table, limits);
    return table;
}

drawn_table draw_twin(std::mt19937_64 & random, const drawn_table & of, const std::string & name,
                      const draw_limits & limits)
{
    drawn_table twin;
    twin.name = name;
    twin.family = of.family;
    twin.shard_ms = of.shard_ms;
    for (const auto & column : of.columns)
        twin.columns.push_back({column.name, column.type, {}, {}, {}, {}, {}, {}});
    draw_limits fewer = limits;
    fewer.max_rows = std::max<std::size_t>(limits.max_rows / 4, 1);
    fewer.max_spread_rows = std::max<std::size_t>(limits.max_spread_rows / 4, 1);
    draw_rows(random, twin, fewer);
    return twin;
}

std::vector<yvo_ts_column_info_ex_t> column_infos(const drawn_table & table,
                                                  std::vector<std::string> & symtables)
{
    symtables.clear();
    symtables.reserve(table.columns.size());
    std::vector<yvo_ts_column_info_ex_t> infos{{"$timestamp", yvo_ts_column_timestamp, nullptr}};
    for (const auto & column : table.columns) {
        symtables.push_back(fmt::format("sym_{}_{}", table.family, column.name));
        infos.push_back({column.name.c_str(), column.type,
                         column.type == yvo_ts_column_symbol ? symtables.back().c_str() : nullptr});
    }
    return infos;
}

} // namespace yvo::readgen
