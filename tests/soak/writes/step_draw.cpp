// How the road draws its steps. Rows lie on a grid of 24 times ten minutes
// apart, and cells take few values, so that rows at one time, and rows
// equal in some or every cell, are common: the cases deduplication and
// WHERE DUPLICATE decide. Ranges begin and end between grid times, where
// no row lies, so that no answer rests on whether a range's end is in it.

#include "soak/writes/probes.hpp"
#include "soak/writes/steps.hpp"

#include <algorithm>

namespace yvo::soak::writes {

namespace {

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01
constexpr std::int64_t grid_step = 600;
constexpr std::int64_t grid_points = 24;
// The wide truncation: 1970-01-01 to 2262-01-01.
constexpr second_range wide_range{0, 9'214'646'400};

// With the longest name the interface takes, written in full in every
// statement that names the column.
const std::vector<std::string> column_names = {"a", "b", "c", "d", "e", "f", longest_column_name()};
const std::vector<column_kind> kinds = {column_kind::int64, column_kind::double_, column_kind::string,
                                        column_kind::timestamp};
const std::vector<std::int64_t> shard_sizes = {1200, 3600, 86400};

struct drawer
{
    const table_states & tables;
    random_source & chance;
    const draw_options & options;

    bool skipped(const char * feature) const { return options.skipped.contains(feature); }

    std::int64_t grid_second() { return first_second + chance.between(0, grid_points - 1) * grid_step; }

    second_range range()
    {
        const auto from = chance.between(0, grid_points - 1);
        const auto to = chance.between(from + 1, grid_points);
        return {first_second + from * grid_step - grid_step / 2,
                first_second + to * grid_step - grid_step / 2};
    }

    // A value of the kind: few of them, so that rows repeat.
    cell value(column_kind kind, bool may_be_null)
    {
        if (may_be_null && chance.chance(15)) return std::nullopt;
        switch (kind) {
        case column_kind::int64:
            return chance.pick(std::vector<std::int64_t>{0, 1, 2, 3, -5});
        case column_kind::double_:
            return chance.pick(std::vector<double>{0.5, 1.5, 2.0, -3.25});
        case column_kind::string:
            return chance.pick(std::vector<std::string>{"a", "b", "cc", "d e"});
        case column_kind::timestamp:
            return seconds_value{grid_second()};
        }
        return std::nullopt;
    }

    // A NULL written as a value (a NULL literal, an empty cell, a push's
    // missing value): not when null-duplicates is left out, as such a NULL
    // is not taken for a duplicate of one a left-out column leaves.
    bool writes_null() const { return !skipped("null-duplicates"); }

    std::vector<row> rows(const std::vector<column> & columns, std::int64_t most)
    {
        std::vector<row> out;
        const auto count = chance.between(1, most);
        for (std::int64_t k = 0; k < count; ++k) {
            row r{grid_second(), {}};
            for (const auto & c : columns)
                r.cells.push_back(value(c.kind, writes_null()));
            out.push_back(std::move(r));
        }
        return out;
    }

    // Mostly every column, sometimes some of them (the others NULL).
    std::vector<column> written_columns(const table_state & t)
    {
        if (chance.chance(70)) return t.columns;
        std::vector<column> out;
        for (const auto & c : t.columns)
            if (chance.chance(50)) out.push_back(c);
        if (out.empty()) out.push_back(chance.pick(t.columns));
        return out;
    }

    std::string present_table()
    {
        std::vector<std::string> present;
        for (const auto & name : options.table_names)
            if (const auto found = tables.find(name); found != tables.end() && found->second.exists)
                present.push_back(name);
        // Now and then a table that may be missing: the write must be
        // refused and change nothing.
        if (present.empty() || chance.chance(4)) return chance.pick(options.table_names);
        return chance.pick(present);
    }

    const table_state & state(const std::string & name)
    {
        static const table_state missing{};
        const auto found = tables.find(name);
        return found == tables.end() ? missing : found->second;
    }

    // A column name the table lacks: one a RENAME or DROP took away, or a
    // misspelling.
    std::string absent_column(const table_state & t)
    {
        std::vector<std::string> absent;
        for (const auto & name : column_names)
            if (t.index_of(name) < 0) absent.push_back(name);
        if (absent.empty() || chance.chance(30)) return "nosuch";
        return chance.pick(absent);
    }

    condition atom(const table_state & t, bool unknown_column)
    {
        condition c;
        const auto & col = chance.pick(t.columns);
        c.column = unknown_column ? absent_column(t) : col.name;
        if (chance.chance(25)) {
            c.shape = chance.chance(50) ? condition::form::is_null : condition::form::is_not_null;
            return c;
        }
        using enum condition::form;
        const bool ordered = col.kind != column_kind::string;
        c.shape = ordered ? chance.pick(std::vector{equal, not_equal, less, greater})
                          : chance.pick(std::vector{equal, not_equal});
        c.literal = value(col.kind, false);
        return c;
    }

    condition where(const table_state & t, bool unknown_column)
    {
        const auto roll = chance.below(10);
        if (roll < 6) return atom(t, unknown_column);
        condition c;
        if (roll < 9) {
            c.shape = chance.chance(50) ? condition::form::both : condition::form::either;
            c.parts = {atom(t, unknown_column), atom(t, false)};
        } else {
            c.shape = condition::form::negated;
            c.parts = {atom(t, unknown_column)};
        }
        return c;
    }

    bool unknown_column_where() { return !skipped("unknown-column-where") && chance.chance(8); }

    // The longest a value of `name` grows to, so that a product stays far
    // from the int64 limits.
    bool small_values(const table_state & t, int c)
    {
        return std::ranges::all_of(t.rows, [&](const row & r) {
            const auto & v = r.cells[static_cast<std::size_t>(c)];
            if (!v) return true;
            if (const auto * i = std::get_if<std::int64_t>(&*v)) return *i > -(1ll << 40) && *i < (1ll << 40);
            if (const auto * d = std::get_if<double>(&*v)) return *d > -1e12 && *d < 1e12;
            if (const auto * s = std::get_if<std::string>(&*v)) return s->size() < 24;
            return true;
        });
    }

    // A literal for an UPDATE value of `shape`, of `kind`: few of them, now
    // and then NULL.
    cell operand(assignment::form shape, column_kind kind)
    {
        using enum assignment::form;
        if (chance.chance(5)) return std::nullopt;
        switch (kind) {
        case column_kind::int64:
            return shape == multiply ? chance.pick(std::vector<std::int64_t>{2, -1})
                                     : chance.pick(std::vector<std::int64_t>{1, 2, -1});
        case column_kind::double_:
            return shape == multiply ? chance.pick(std::vector<double>{2.0, -1.0})
                                     : chance.pick(std::vector<double>{0.5, -1.5});
        case column_kind::string:
            return chance.pick(std::vector<std::string>{"x", "yz"});
        case column_kind::timestamp:
            return seconds_value{grid_second()};
        }
        return std::nullopt;
    }

    // A value of every kind into a column of every kind: mostly one the
    // column takes, else a literal or a computed value of another kind (an
    // integer column times 1.5, a time plus 1, a number joined, a
    // comparison), which is refused and changes nothing. A time plus a
    // time is a time, which a time column takes.
    assignment set(const table_state & t, const column & col)
    {
        using enum assignment::form;
        assignment a;
        a.column = col.name;
        if (chance.chance(45)) {
            a.shape = literal;
            // SET c = NULL leaves a NULL that is not written as a value.
            a.operand = value(chance.chance(75) ? col.kind : chance.pick(kinds), true);
            return a;
        }
        // The column the value reads: mostly the assigned one.
        const column & source = chance.chance(60) ? col : chance.pick(t.columns);
        if (source.name != col.name) a.source = source.name;
        // A bare column, which UPDATE refuses for every type.
        if (chance.chance(8)) {
            a.shape = bare;
            return a;
        }
        // The longest a value grows to, so that a product stays far from the
        // int64 limits and a text short.
        std::vector<assignment::form> forms;
        if (small_values(t, t.index_of(source.name))) forms = {add, multiply, join};
        if (forms.empty() || chance.chance(4)) forms.push_back(greater);
        a.shape = chance.pick(forms);
        a.literal_first = !skipped("literal-first-update") && chance.chance(30);
        const bool numeric = source.kind == column_kind::int64 || source.kind == column_kind::double_;
        column_kind fitting =
            numeric ? source.kind : chance.pick(std::vector{column_kind::int64, column_kind::double_});
        if (a.shape == join) fitting = chance.chance(50) ? column_kind::string : column_kind::int64;
        a.operand = operand(a.shape, chance.chance(70) ? fitting : chance.pick(kinds));
        return a;
    }

    step rows_step(step_kind kind)
    {
        step s;
        s.kind = kind;
        s.table = present_table();
        const auto & t = state(s.table);
        if (t.columns.empty()) {
            // A table that is missing: a write of one column into it.
            s.columns = {{"a", column_kind::int64}};
        } else {
            s.columns = kind == step_kind::insert || kind == step_kind::push ? written_columns(t) : t.columns;
        }
        s.rows = rows(s.columns, kind == step_kind::import_csv || kind == step_kind::import_parquet ? 8 : 6);
        if (kind == step_kind::insert) return s;
        s.dedup =
            chance.pick(std::vector{deduplication::disabled, deduplication::drop, deduplication::upsert});
        if (kind != step_kind::push) {
            // IMPORT pushes fast unless told ASYNC.
            s.mode = chance.chance(20) ? yvo_exp_batch_push_async : yvo_exp_batch_push_fast;
            return s;
        }
        const auto roll = chance.below(100);
        s.mode = roll < 35   ? yvo_exp_batch_push_transactional
                 : roll < 65 ? yvo_exp_batch_push_fast
                 : roll < 75 ? yvo_exp_batch_push_async
                             : yvo_exp_batch_push_truncate;
        if (s.mode == yvo_exp_batch_push_truncate) {
            truncate_ranges(s, t);
            return s;
        }
        if (s.dedup == deduplication::disabled || chance.chance(30)) return s;
        std::vector<std::string> names = {"$timestamp"};
        for (const auto & c : s.columns)
            names.push_back(c.name);
        for (const auto & name : names)
            if (chance.chance(50)) s.compared.push_back(name);
        if (s.compared.empty()) s.compared.push_back(chance.pick(names));
        const bool by_time = std::ranges::find(s.compared, "$timestamp") != s.compared.end();
        if (!by_time && skipped("push-order-dedup")) std::ranges::stable_sort(s.rows, {}, &row::second);
        return s;
    }

    // Ranges that hold every pushed row: one around them all, or two, one
    // each side of a time between them; now and then 1970 to 2262, in a
    // table of daily shards (106 720 of them: in hourly ones, 2.5 million
    // requests would hold a gigabyte of the machine for a quarter of a
    // minute each time) with a short name (each shard's request carries
    // the table's name and the bucket's: with 1024 bytes of name the 106 720
    // requests hold 35 times the bytes, and time, of a short one's).
    void truncate_ranges(step & s, const table_state & t)
    {
        if (!skipped("wide-truncate") && t.shard_seconds == 86'400 && s.table != longest_table_name() &&
            chance.chance(5)) {
            s.ranges = {wide_range};
            return;
        }
        auto times = s.rows;
        std::ranges::sort(times, {}, &row::second);
        const auto low = times.front().second - grid_step / 2 - chance.between(0, 2) * grid_step;
        const auto high = times.back().second + grid_step / 2 + chance.between(0, 2) * grid_step;
        if (times.front().second != times.back().second && chance.chance(50)) {
            const auto split =
                chance.between(times.front().second / grid_step, times.back().second / grid_step - 1);
            const auto gap_from = split * grid_step + grid_step / 2;
            // The next row after the split, and the range's second part
            // starting just before it.
            const auto next =
                std::ranges::find_if(times, [&](const row & r) { return r.second > gap_from; })->second;
            s.ranges = {{low, gap_from}, {next - grid_step / 2, high}};
            return;
        }
        s.ranges = {{low, high}};
    }

    step update_step()
    {
        step s;
        s.kind = step_kind::update;
        s.table = present_table();
        const auto & t = state(s.table);
        if (t.columns.empty()) {
            assignment a;
            a.column = "a";
            a.operand = std::int64_t{1};
            s.sets = {a};
            return s;
        }
        auto columns = t.columns;
        const auto count = std::min<std::size_t>(columns.size(), chance.between(1, 2));
        for (std::size_t k = 0; k < count; ++k) {
            const auto at = chance.below(columns.size());
            s.sets.push_back(set(t, columns[at]));
            columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (chance.chance(40)) s.ranges = {range()};
        if (chance.chance(70)) s.where = where(t, unknown_column_where());
        return s;
    }

    step delete_step()
    {
        step s;
        s.table = present_table();
        const auto & t = state(s.table);
        if (chance.chance(40) && !t.columns.empty()) {
            s.kind = step_kind::delete_duplicates;
            if (chance.chance(60)) {
                s.compared = {"$timestamp"};
                for (const auto & c : t.columns)
                    if (chance.chance(50)) s.compared.push_back(c.name);
            }
            if (chance.chance(40)) s.ranges = {range()};
            return s;
        }
        s.kind = step_kind::delete_rows;
        if (chance.chance(50)) s.ranges = {range()};
        if (!t.columns.empty() && (s.ranges.empty() || chance.chance(60)))
            s.where = where(t, unknown_column_where());
        return s;
    }

    // A time to live of every sign and unit: mostly one the interface
    // takes, else negative, not whole seconds, or 0.
    std::vector<duration_term> ttl_terms()
    {
        const auto & units = duration_units();
        const auto roll = chance.below(100);
        const auto unit_from = [&](std::size_t first, std::size_t last) {
            return units[static_cast<std::size_t>(
                chance.between(static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)))];
        };
        // Seconds and longer: "s" is the 17th word.
        const std::size_t first_second_unit = 0;
        const std::size_t last_second_unit = 17;
        const std::size_t first_fraction_unit = 18;
        if (roll < 40) return {{chance.between(1, 3), unit_from(first_second_unit, last_second_unit)}};
        if (roll < 60)
            return {{chance.pick(std::vector<std::int64_t>{1500, 2000, 500, 999'999, 3'000'000'000}),
                     unit_from(first_fraction_unit, units.size() - 1)}};
        if (roll < 75) return {{-chance.between(1, 3), unit_from(first_second_unit, units.size() - 1)}};
        if (roll < 85) return {{0, unit_from(first_second_unit, units.size() - 1)}};
        // Several terms, date ones first, of either sign.
        std::vector<duration_term> terms;
        const auto count = chance.between(2, 3);
        for (std::int64_t k = 0; k < count; ++k)
            terms.push_back({chance.pick(std::vector<std::int64_t>{-1, 1, 2, 30}), chance.pick(units)});
        std::ranges::stable_partition(terms, [](const duration_term & t) { return is_date_unit(t.unit); });
        return terms;
    }

    // A new column's name: mostly one of the road's, now and then one the
    // interface refuses.
    std::string new_column_name(std::string name)
    {
        return chance.chance(5) ? chance.pick(refused_column_names()) : name;
    }

    step definition_step(step_kind kind)
    {
        step s;
        s.kind = kind;
        if (kind == step_kind::create_table) {
            std::vector<std::string> absent;
            for (const auto & name : options.table_names)
                if (!state(name).exists) absent.push_back(name);
            // Now and then one that exists, which must be refused, or a name
            // the interface refuses.
            s.table =
                absent.empty() || chance.chance(10) ? chance.pick(options.table_names) : chance.pick(absent);
            if (chance.chance(4)) s.table = chance.pick(refused_table_names());
            auto names = column_names;
            const auto count = chance.between(1, 4);
            for (std::int64_t k = 0; k < count; ++k) {
                const auto at = chance.below(names.size());
                s.columns.push_back({new_column_name(names[at]), chance.pick(kinds)});
                names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
            }
            s.shard_seconds = chance.pick(shard_sizes);
            s.shard_unit = drawn_shard_unit(chance, s.shard_seconds);
            if (chance.chance(30)) s.ttl = ttl_terms();
            return s;
        }
        if (kind == step_kind::set_ttl || kind == step_kind::set_ttl_call) {
            s.table = present_table();
            if (kind == step_kind::set_ttl)
                s.ttl = ttl_terms();
            else
                s.ttl_ms =
                    chance.pick(std::vector<std::uint64_t>{0, 1000, 1500, 60'000, 86'400'000, 3'600'500});
            // A table that holds rows keeps them in entries named by the time
            // to live they were pushed under: left out, a change it takes
            // sets the time to live it has (refused ones are drawn still).
            const auto & t = state(s.table);
            if (skipped("ttl-beside-rows") && !t.rows.empty()) {
                const auto taken =
                    kind == step_kind::set_ttl
                        ? whole_ttl_seconds(s.ttl).value_or(t.ttl_seconds)
                        : static_cast<std::int64_t>(s.ttl_ms % 1000 == 0 ? s.ttl_ms / 1000 : t.ttl_seconds);
                if (taken != t.ttl_seconds) {
                    s.ttl = {{t.ttl_seconds, "s"}};
                    s.ttl_ms = static_cast<std::uint64_t>(t.ttl_seconds) * 1000;
                }
            }
            return s;
        }
        s.table = present_table();
        const auto & t = state(s.table);
        switch (kind) {
        case step_kind::add_column:
            s.columns = {{chance.chance(90)   ? absent_column(t)
                          : t.columns.empty() ? "a"
                                              : chance.pick(t.columns).name,
                          chance.pick(kinds)}};
            if (s.columns.front().name == "nosuch") s.columns.front().name = "g";
            s.columns.front().name = new_column_name(s.columns.front().name);
            break;
        case step_kind::rename_column:
            s.column_name = t.columns.empty() ? "a" : chance.pick(t.columns).name;
            s.new_name = absent_column(t);
            if (s.new_name == "nosuch") s.new_name = "h";
            s.new_name = new_column_name(s.new_name);
            break;
        case step_kind::drop_column:
            s.column_name = t.columns.empty() ? "a" : chance.pick(t.columns).name;
            if (t.columns.size() == 1) s.kind = step_kind::trim;
            break;
        default:
            break;
        }
        return s;
    }
};

struct weighted
{
    step_kind kind;
    unsigned weight;
};

const std::vector<weighted> & weights()
{
    static const std::vector<weighted> all = {
        {step_kind::insert, 12},        {step_kind::push, 24},        {step_kind::import_csv, 6},
        {step_kind::import_parquet, 3}, {step_kind::update, 10},      {step_kind::delete_rows, 10},
        {step_kind::trim, 2},           {step_kind::add_column, 4},   {step_kind::rename_column, 3},
        {step_kind::drop_column, 3},    {step_kind::drop_table, 2},   {step_kind::create_table, 3},
        {step_kind::set_ttl, 2},        {step_kind::set_ttl_call, 1}, {step_kind::shard_probe, 2},
        {step_kind::symbol_probe, 2},   {step_kind::insert_bound, 2}, {step_kind::update_bound, 2},
    };
    return all;
}

step draw_kind(drawer & d, step_kind kind)
{
    switch (kind) {
    case step_kind::insert:
    case step_kind::push:
    case step_kind::import_csv:
    case step_kind::import_parquet:
        return d.rows_step(kind);
    case step_kind::update:
        return d.update_step();
    case step_kind::delete_rows:
    case step_kind::delete_duplicates:
        return d.delete_step();
    case step_kind::trim: {
        step s;
        s.kind = step_kind::trim;
        s.table = d.present_table();
        if (d.chance.chance(50)) s.ranges = {d.range()};
        return s;
    }
    case step_kind::drop_table: {
        step s;
        s.kind = step_kind::drop_table;
        s.table = d.present_table();
        return s;
    }
    case step_kind::shard_probe:
        return draw_shard_probe(d.chance);
    case step_kind::symbol_probe:
        return draw_symbol_probe(d.chance);
    case step_kind::insert_bound:
    case step_kind::update_bound: {
        const auto table = d.present_table();
        return draw_bound_write(d.state(table), table, kind, d.chance);
    }
    default:
        return d.definition_step(kind);
    }
}

step_kind drawn_kind(random_source & chance, const std::vector<step_kind> & among)
{
    unsigned total = 0;
    for (const auto & w : weights())
        if (std::ranges::find(among, w.kind) != among.end()) total += w.weight;
    auto roll = static_cast<unsigned>(chance.below(total));
    for (const auto & w : weights()) {
        if (std::ranges::find(among, w.kind) == among.end()) continue;
        if (roll < w.weight) return w.kind;
        roll -= w.weight;
    }
    return among.front();
}

bool row_write(step_kind kind)
{
    return kind == step_kind::insert || kind == step_kind::push || kind == step_kind::import_csv ||
           kind == step_kind::update || kind == step_kind::delete_rows ||
           kind == step_kind::delete_duplicates || kind == step_kind::trim ||
           kind == step_kind::insert_bound || kind == step_kind::update_bound;
}

} // namespace

const std::string & longest_table_name()
{
    static const std::string name = "w3" + std::string(1022, 'n');
    return name;
}

const std::vector<std::string> & refused_table_names()
{
    static const std::vector<std::string> names = {"w4" + std::string(1023, 'n'), "..w5"};
    return names;
}

const std::string & longest_column_name()
{
    static const std::string name = "g" + std::string(1023, 'l');
    return name;
}

const std::vector<std::string> & refused_column_names()
{
    static const std::vector<std::string> names = {"h" + std::string(1024, 'l'), "..i"};
    return names;
}

const std::vector<std::string> & skippable_features()
{
    static const std::vector<std::string> features = {
        "unknown-column-where", "null-duplicates",     "push-order-dedup", "literal-first-update",
        "wide-truncate",        "update-beside-write", "ttl-beside-rows"};
    return features;
}

step draw_step(const table_states & tables, random_source & chance, const draw_options & options)
{
    drawer d{tables, chance, options};
    std::vector<step_kind> all;
    for (const auto & w : weights())
        all.push_back(w.kind);
    return draw_kind(d, drawn_kind(chance, all));
}

step draw_creation(random_source & chance, const std::string & table)
{
    const table_states none;
    const draw_options options{{}, {table}};
    drawer d{none, chance, options};
    return d.definition_step(step_kind::create_table);
}

bool may_race(const step & a, const step & b)
{
    // An async push writes later, and a Parquet file is staged in several
    // statements: neither runs beside another step.
    const auto alone = [](const step & s) {
        return s.kind == step_kind::import_parquet || s.mode == yvo_exp_batch_push_async;
    };
    if (alone(a) || alone(b)) return false;
    if (a.table != b.table) return true;
    return row_write(a.kind) && row_write(b.kind);
}

step draw_partner(const table_states & tables, random_source & chance, const draw_options & options,
                  const step & first)
{
    const auto update_beside_write = [](const step & a, const step & b) {
        return a.table == b.table && (a.kind == step_kind::update || b.kind == step_kind::update);
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto s = draw_step(tables, chance, options);
        if (options.skipped.contains("update-beside-write") && update_beside_write(first, s)) continue;
        if (may_race(first, s)) return s;
    }
    step s;
    s.kind = step_kind::trim;
    s.table = first.table;
    return s;
}

} // namespace yvo::soak::writes
