#include "soak/writes/probes.hpp"

#include "support/time_literal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace yvo::soak::writes {

using yvo::test::time_literal;

namespace {

constexpr std::int64_t probe_second = 1'704'067'200; // 2024-01-01
constexpr __int128 ns_per_ms = 1'000'000;
// The longest bounded shard, and the unbounded one, in milliseconds.
constexpr std::int64_t largest_shard_ms = 9'223'372'036'854;
constexpr std::int64_t infinite_shard_ms = std::numeric_limits<std::int64_t>::max();
// The stem of the symbol probe's symbol table; entry names stop at 1024
// bytes, and a symbol's entry is "$yvo.symbols.sym.<table>.<symbol>".
constexpr std::string_view symtable_stem = "wsy";
constexpr std::size_t longest_entry_name = 1024;
constexpr std::size_t symbol_entry_overhead = 18; // "$yvo.symbols.sym." and the dot after the table

std::string symtable_of(const step & s)
{
    return std::string{symtable_stem} + std::string(s.probe.symtable_padding, 'p');
}

std::size_t longest_symbol_of(const step & s)
{
    return longest_entry_name - symbol_entry_overhead - symtable_of(s).size();
}

std::string symbol_value(const step & s)
{
    // One text a length: a symbol table that already holds it is read, one
    // that does not gets it.
    return std::string(s.probe.symbol_length, static_cast<char>('a' + s.probe.symbol_length % 26));
}

// The shard size the reference gives the clause, in milliseconds; none when
// it is refused.
std::optional<std::int64_t> taken_shard_ms(const std::vector<duration_term> & terms)
{
    if (terms.empty()) return infinite_shard_ms;
    const __int128 ns = duration_nanoseconds(terms);
    if (ns < ns_per_ms || ns % ns_per_ms != 0 || ns / ns_per_ms > largest_shard_ms) return std::nullopt;
    return static_cast<std::int64_t>(ns / ns_per_ms);
}

answer mismatch(const step & s, const std::string & what, const answer & got)
{
    answer out = got;
    if (out.code == yvo_e_ok) out.code = yvo_e_internal_local;
    out.message =
        fmt::format("{}: {} (answered 0x{:08X}, \"{}\")", probe_text(s), what, got.code, got.message);
    return out;
}

bool holds(const std::string & text, const std::string & part)
{
    return text.find(part) != std::string::npos;
}

// A time of the probe rows: a second of 2024 and a part of it, so that rows
// fall apart in shards of a millisecond.
std::string probe_time(std::int64_t second, std::int64_t microseconds)
{
    return fmt::format("{}.{:06}", time_literal(second), microseconds);
}

struct probe_row
{
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t v = 0;
    auto operator<=>(const probe_row &) const = default;
};

answer run_shard_probe(yvo_handle_t handle, const step & s)
{
    const std::string table = shard_probe_table;
    if (auto dropped = timed_query(handle, "DROP TABLE IF EXISTS " + table); dropped.code != yvo_e_ok)
        return mismatch(s, "the probe's table could not be dropped first", dropped);
    const auto created = timed_query(handle, probe_text(s));
    const auto taken = taken_shard_ms(s.probe.shard);
    if (!taken) {
        // Refused before anything is sent, saying what to write.
        if (created.code != yvo_e_invalid_query || !holds(created.message, "SHARD_SIZE"))
            return mismatch(s,
                            "a shard size that is not whole milliseconds of at least 1 ms must be refused "
                            "with yvo_e_invalid_query and a message that names SHARD_SIZE",
                            created);
        yvo_ts_metadata_t * metadata = nullptr;
        if (const auto read =
                timed_call(handle, [&] { return yvo_ts_get_metadata(handle, "wshard", &metadata); });
            read.code != yvo_e_alias_not_found) {
            yvo_release(handle, metadata);
            return mismatch(s, "a refused CREATE TABLE made the table", read);
        }
        return {yvo_e_ok, {}, created.took};
    }
    if (created.code != yvo_e_ok) return mismatch(s, "the shard size must be taken", created);
    std::uint64_t shard = 0;
    const auto size = timed_call(handle, [&] { return yvo_ts_get_shard_size(handle, "wshard", &shard); });
    if (size.code != yvo_e_ok || shard != static_cast<std::uint64_t>(*taken))
        return mismatch(
            s, fmt::format("the table's shard size is {} ms, the statement's {} ms", shard, *taken), size);
    // Rows a millisecond and a half apart, and an hour later.
    const std::vector<probe_row> rows = {
        {probe_second, 0, 1}, {probe_second, 1'500'000, 2}, {probe_second + 3600, 250'000'000, 3}};
    std::string values;
    for (const auto & r : rows)
        values += fmt::format("{}({}, {})", values.empty() ? "" : ", ",
                              probe_time(r.seconds, r.nanoseconds / 1000), r.v);
    if (const auto inserted =
            timed_query(handle, fmt::format("INSERT INTO {} ($timestamp, v) VALUES {}", table, values));
        inserted.code != yvo_e_ok)
        return mismatch(s, "the table must take rows", inserted);
    std::vector<probe_row> read;
    const auto selected =
        timed_query(handle, "SELECT $timestamp, v FROM " + table, [&](const yvo_query_result_t & r) {
            for (std::size_t k = 0; k < r.row_count; ++k)
                read.push_back({static_cast<std::int64_t>(r.rows[k][0].payload[0]),
                                static_cast<std::int64_t>(r.rows[k][0].payload[1]),
                                static_cast<std::int64_t>(r.rows[k][1].payload[0])});
        });
    std::ranges::sort(read);
    if (selected.code != yvo_e_ok || read != rows)
        return mismatch(s, fmt::format("{} rows read back of the {} inserted", read.size(), rows.size()),
                        selected);
    if (const auto dropped = timed_query(handle, "DROP TABLE " + table); dropped.code != yvo_e_ok)
        return mismatch(s, "the probe's table could not be dropped", dropped);
    return created;
}

// The symbol probe's table: its one row's symbol, or the rows it holds.
std::vector<std::string> symbols_read(yvo_handle_t handle, answer & got)
{
    std::vector<std::string> out;
    got = timed_query(handle, fmt::format("SELECT y FROM {}", symbol_probe_table),
                      [&](const yvo_query_result_t & r) {
                          for (std::size_t k = 0; k < r.row_count; ++k)
                              out.emplace_back(reinterpret_cast<const char *>(r.rows[k][0].payload[0]),
                                               r.rows[k][0].payload[1]);
                      });
    return out;
}

answer push_symbol(yvo_handle_t handle, const std::string & value)
{
    const yvo_timespec_t time{probe_second + 60, 0};
    const yvo_string_t symbols[] = {{value.data(), value.size()}};
    const yvo_string_t texts[] = {{"st", 2}};
    const yvo_exp_batch_push_column_t columns[] = {{"y", yvo_ts_column_string, symbols},
                                                   {"s", yvo_ts_column_string, texts}};
    yvo_exp_batch_push_table_t table{};
    table.name = symbol_probe_table;
    table.data = {1, 2, &time, columns};
    note_call("push of a symbol into " + std::string{symbol_probe_table});
    return timed_call(handle, [&] {
        return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
    });
}

answer run_symbol_probe(yvo_handle_t handle, const step & s)
{
    const std::string table = symbol_probe_table;
    const std::string symtable = symtable_of(s);
    for (const auto & text :
         {"DROP TABLE IF EXISTS " + table,
          fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, y SYMBOL({}), s STRING) SHARD_SIZE = 1d", table,
                      symtable)})
        if (const auto made = timed_query(handle, text); made.code != yvo_e_ok)
            return mismatch(s, "the probe's table could not be made", made);
    const std::string short_symbol = "short";
    if (s.probe.road == symbol_road::update)
        if (const auto first =
                timed_query(handle, fmt::format("INSERT INTO {} ($timestamp, y, s) VALUES ({}, '{}', 'st')",
                                                table, time_literal(probe_second), short_symbol));
            first.code != yvo_e_ok)
            return mismatch(s, "a short symbol must be taken", first);

    const std::string value = symbol_value(s);
    answer written;
    switch (s.probe.road) {
    case symbol_road::insert:
        written = timed_query(handle, fmt::format("INSERT INTO {} ($timestamp, y, s) VALUES ({}, '{}', 'st')",
                                                  table, time_literal(probe_second + 60), value));
        break;
    case symbol_road::push:
        written = push_symbol(handle, value);
        break;
    case symbol_road::update:
        written = timed_query(handle, fmt::format("UPDATE {} SET y = '{}'", table, value));
        break;
    }
    const std::size_t longest = longest_symbol_of(s);
    const bool fits = value.size() <= longest;
    if (fits && written.code != yvo_e_ok)
        return mismatch(s, "a symbol its table takes must be written", written);
    if (!fits && (written.code != yvo_e_alias_too_long || !holds(written.message, "'y'") ||
                  !holds(written.message, fmt::format("{} bytes long", value.size())) ||
                  !holds(written.message, fmt::format("at most {} bytes", longest))))
        return mismatch(
            s,
            fmt::format("a symbol longer than its table takes ({} bytes) must be refused with "
                        "yvo_e_alias_too_long and a message that names the column, the length and the limit",
                        longest),
            written);
    answer read;
    const auto symbols = symbols_read(handle, read);
    std::vector<std::string> expected;
    if (s.probe.road == symbol_road::update)
        expected.push_back(fits ? value : short_symbol);
    else if (fits)
        expected.push_back(value);
    if (read.code != yvo_e_ok || symbols != expected)
        return mismatch(s, fmt::format("{} symbols read back, {} expected", symbols.size(), expected.size()),
                        read);

    if (!s.probe.refused_set.empty()) {
        const auto set = timed_query(handle, fmt::format("UPDATE {} SET {}", table, s.probe.refused_set));
        if (set.code != yvo_e_invalid_query)
            return mismatch(s, "a bare column, and a text computed for a SYMBOL column, must be refused",
                            set);
        answer again;
        if (symbols_read(handle, again) != expected)
            return mismatch(s, "a refused UPDATE changed the rows", again);
    }
    if (const auto dropped = timed_query(handle, "DROP TABLE " + table); dropped.code != yvo_e_ok)
        return mismatch(s, "the probe's table could not be dropped", dropped);
    return written.code == yvo_e_ok ? written : answer{yvo_e_ok, {}, written.took};
}

std::string bound_column(const step & s)
{
    return s.columns.empty() ? "a" : s.columns.front().name;
}

} // namespace

step draw_shard_probe(random_source & chance)
{
    step s;
    s.kind = step_kind::shard_probe;
    s.table = shard_probe_table;
    const auto roll = chance.below(100);
    const auto & units = duration_units();
    if (roll < 8) return s; // INFINITE
    if (roll < 25) {
        s.probe.shard = {{0, chance.pick(units)}};
        return s;
    }
    using terms = std::vector<duration_term>;
    static const std::vector<terms> taken = {{{1, "ms"}},
                                             {{1000, "us"}},
                                             {{1'000'000, "ns"}},
                                             {{1500, "ms"}},
                                             {{1, "s"}},
                                             {{90, "min"}},
                                             {{2, "h"}},
                                             {{1, "d"}},
                                             {{1, "w"}},
                                             {{1, "mon"}},
                                             {{1, "y"}},
                                             {{292, "years"}},
                                             {{9'223'372'036'854, "ms"}},
                                             {{9'223'372'036, "s"}},
                                             {{2, "s"}, {500, "ms"}},
                                             {{1, "ms"}, {1000, "ns"}}};
    static const std::vector<terms> refused = {{{1, "ns"}},
                                               {{999, "us"}},
                                               {{999'999, "ns"}},
                                               {{1500, "us"}},
                                               {{1, "ms"}, {1, "ns"}},
                                               {{1, "ms"}, {-1, "ns"}},
                                               {{9'223'372'036'855, "ms"}},
                                               {{-1, "h"}},
                                               {{-500, "us"}},
                                               {{300, "y"}},
                                               {{106'752, "d"}},
                                               {{9'223'372'036'854, "ms"}, {1, "us"}}};
    s.probe.shard = roll < 65 ? chance.pick(taken) : chance.pick(refused);
    return s;
}

step draw_symbol_probe(random_source & chance)
{
    step s;
    s.kind = step_kind::symbol_probe;
    s.table = symbol_probe_table;
    s.probe.symtable_padding = chance.pick(std::vector<std::size_t>{0, 300, 700, 960});
    const std::size_t longest = longest_symbol_of(s);
    s.probe.symbol_length = chance.pick(
        std::vector<std::size_t>{longest - 1, longest, longest, longest + 1, longest + 1, longest + 40, 5});
    s.probe.road = chance.pick(std::vector{symbol_road::insert, symbol_road::push, symbol_road::update});
    if (chance.chance(60))
        s.probe.refused_set = chance.pick(std::vector<std::string>{
            "y = y || 'x'", "y = 'a' || 'b'", "y = s || 'x'", "y = s", "s = y", "s = s"});
    return s;
}

step draw_bound_write(const table_state & t, const std::string & table, step_kind kind,
                      random_source & chance)
{
    struct bound
    {
        const char * text;
        std::optional<std::int64_t> result;
    };
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    static const std::vector<bound> bounds = {
        {"9223372036854775807", largest},
        {"-9223372036854775807", -largest},
        {"-9223372036854775807 - 1", std::nullopt},
        {"9223372036854775807 + 1", std::nullopt},
        {"9223372036854775807 * 2", -2},
        {"-9223372036854775807 - 2", largest},
        {"4611686018427387904 * 2", std::nullopt},
        {"4611686018427387904 * -2", std::nullopt},
        // A NULL on the way stays NULL: never a wrapped number.
        {"-4611686018427387904 * 2 + 1", std::nullopt},
        {"9223372036854775807 + 1 - 1", std::nullopt},
        {"-9223372036854775807 + 0", -largest},
    };
    step s;
    s.kind = kind;
    s.table = table;
    const auto & b = chance.pick(bounds);
    s.probe.expression = b.text;
    s.probe.result = b.result;
    s.columns = {t.columns.empty() ? column{"a", column_kind::int64} : chance.pick(t.columns)};
    s.rows = {{probe_second + chance.between(0, 23) * 600, {}}};
    if (kind == step_kind::update_bound && chance.chance(40)) {
        const auto from = probe_second + chance.between(0, 22) * 600 - 300;
        s.ranges = {{from, from + chance.between(1, 6) * 600}};
    }
    return s;
}

std::string drawn_shard_unit(random_source & chance, std::int64_t seconds)
{
    std::vector<std::string> exact;
    for (const auto & unit : duration_units())
        if (exact_term(__int128{seconds} * 1'000'000'000, unit)) exact.push_back(unit);
    return exact.empty() ? "s" : chance.pick(exact);
}

std::string shard_size_text(const step & s)
{
    const auto term = exact_term(__int128{s.shard_seconds} * 1'000'000'000, s.shard_unit);
    return term ? duration_text({*term}) : fmt::format("{}s", s.shard_seconds);
}

std::string probe_text(const step & s)
{
    switch (s.kind) {
    case step_kind::shard_probe:
        return fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = {}",
                           shard_probe_table,
                           s.probe.shard.empty() ? std::string{"INFINITE"} : duration_text(s.probe.shard));
    case step_kind::symbol_probe: {
        const char * road = s.probe.road == symbol_road::insert ? "INSERT"
                            : s.probe.road == symbol_road::push ? "push"
                                                                : "UPDATE";
        return fmt::format(
            "{} of a symbol of {} bytes into SYMBOL({}), a name of {} bytes (at most {} bytes taken){}", road,
            s.probe.symbol_length, symtable_of(s), symtable_of(s).size(), longest_symbol_of(s),
            s.probe.refused_set.empty() ? "" : "; then UPDATE ... SET " + s.probe.refused_set);
    }
    case step_kind::insert_bound:
        return fmt::format("INSERT INTO {} ($timestamp, {}) VALUES ({}, {})", quoted_name(s.table),
                           quoted_name(bound_column(s)), time_literal(s.rows.front().second),
                           s.probe.expression);
    case step_kind::update_bound:
        return fmt::format(
            "UPDATE {} SET {} = {}{}", quoted_name(s.table), quoted_name(bound_column(s)), s.probe.expression,
            s.ranges.empty() ? ""
                             : fmt::format(" IN RANGE({}, {})", time_literal(s.ranges.front().from),
                                           time_literal(s.ranges.front().to)));
    default:
        return "?";
    }
}

expectation apply_bound(table_state & t, const step & s)
{
    const int c = t.index_of(bound_column(s));
    if (c < 0) return {.accepted = false};
    const column_kind kind = t.columns[static_cast<std::size_t>(c)].kind;
    // INSERT computes the value: the smallest int64 is NULL, which every
    // column takes; another integer goes into an INT64 column and, as a
    // double, into a DOUBLE one. UPDATE types it as the nodes compute it,
    // an integer whatever it comes to, which only a number column takes.
    const bool number = kind == column_kind::int64 || kind == column_kind::double_;
    if (!number && (s.probe.result || s.kind == step_kind::update_bound)) return {.accepted = false};
    cell value;
    if (s.probe.result) value = *s.probe.result;
    if (s.kind == step_kind::insert_bound) {
        row r{s.rows.front().second, std::vector<cell>(t.columns.size())};
        r.cells[static_cast<std::size_t>(c)] =
            value && kind == column_kind::double_ ? cell{static_cast<double>(*s.probe.result)} : value;
        t.push({r}, deduplication::disabled, {});
        return {};
    }
    assignment set;
    set.column = bound_column(s);
    set.operand = value;
    t.update(s.ranges.empty() ? std::nullopt : std::optional{s.ranges.front()}, std::nullopt, {set});
    return {};
}

answer run_probe(yvo_handle_t handle, const step & s)
{
    return s.kind == step_kind::shard_probe ? run_shard_probe(handle, s) : run_symbol_probe(handle, s);
}

} // namespace yvo::soak::writes
