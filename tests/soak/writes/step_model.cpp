// What each step does to the model (table_state.hpp), and whether the
// header or the reference has it refused on the tables as they are.

#include "soak/writes/probes.hpp"
#include "soak/writes/steps.hpp"

#include <algorithm>

namespace yvo::soak::writes {

namespace {

// Whether every literal of the condition suits the column it is compared
// with; nullopt when a column is missing.
std::optional<bool> condition_fits(const table_state & t, const condition & c)
{
    std::vector<std::string> names;
    named_columns(c, names);
    for (const auto & name : names)
        if (t.index_of(name) < 0) return std::nullopt;
    bool fits = true;
    const auto walk = [&](const auto & self, const condition & part) -> void {
        if (!part.column.empty() && part.literal &&
            kind_of(part.literal) != t.columns[static_cast<std::size_t>(t.index_of(part.column))].kind)
            fits = false;
        for (const auto & p : part.parts)
            self(self, p);
    };
    walk(walk, c);
    return fits;
}

// The compared names as the table's indexes; nullopt when one is missing.
std::optional<std::vector<int>> compared_indexes(const table_state & t,
                                                 const std::vector<std::string> & names)
{
    std::vector<int> out;
    for (const auto & name : names) {
        if (name == "$timestamp") {
            out.push_back(time_column);
            continue;
        }
        const int c = t.index_of(name);
        if (c < 0) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// A name a created column may take: not past 1024 bytes, not beginning
// with "$" or "..".
bool column_name_taken(const std::string & name)
{
    return !name.empty() && name.size() <= 1024 && !name.starts_with("..") && !name.starts_with('$');
}

constexpr expectation refused{.accepted = false};
constexpr expectation unclear{.accepted = false, .certain = false};

// The rows of a write of `s.columns` as full rows of the table; nullopt
// with the expectation when the columns do not fit it.
std::optional<std::vector<row>> full_rows(const table_state & t, const step & s, expectation & out)
{
    std::vector<int> at;
    for (const auto & c : s.columns) {
        const int index = t.index_of(c.name);
        if (index < 0) {
            out = refused;
            return std::nullopt;
        }
        if (t.columns[static_cast<std::size_t>(index)].kind != c.kind) {
            // The push refuses a column of another type before anything is
            // written; what a statement makes of a literal or a file's
            // cell of another kind the road does not model.
            out = s.kind == step_kind::push ? refused : unclear;
            return std::nullopt;
        }
        at.push_back(index);
    }
    std::vector<row> out_rows;
    for (const auto & r : s.rows) {
        row full{r.second, std::vector<cell>(t.columns.size())};
        for (std::size_t c = 0; c < at.size(); ++c)
            full.cells[static_cast<std::size_t>(at[c])] = r.cells[c];
        out_rows.push_back(std::move(full));
    }
    return out_rows;
}

expectation apply_rows(table_state & t, const step & s)
{
    expectation out;
    const bool whole_file = s.kind == step_kind::import_csv || s.kind == step_kind::import_parquet;
    if (whole_file && s.columns.size() != t.columns.size()) {
        // A Parquet file must hold every column of the table; whether a CSV
        // file must, the reference does not say, and the road writes every
        // one.
        bool covers = std::ranges::all_of(
            t.columns, [&](const column & c) { return std::ranges::find(s.columns, c) != s.columns.end(); });
        if (s.kind == step_kind::import_parquet || !covers)
            return s.kind == step_kind::import_parquet ? refused : unclear;
    }
    auto rows = full_rows(t, s, out);
    if (!rows) return out;
    if (s.kind == step_kind::push && s.mode == yvo_exp_batch_push_truncate) {
        t.truncate(s.ranges, *rows);
        return out;
    }
    std::vector<int> compared;
    auto mode = deduplication::disabled;
    if (s.kind != step_kind::insert) mode = s.dedup;
    if (s.kind == step_kind::push && mode != deduplication::disabled) {
        const auto indexes = compared_indexes(t, s.compared);
        if (!indexes) return refused;
        compared = *indexes;
    }
    t.push(*rows, mode, compared);
    out.later = s.kind != step_kind::insert && s.mode == yvo_exp_batch_push_async;
    return out;
}

} // namespace

expectation apply(table_states & tables, const step & s)
{
    if (s.kind == step_kind::create_table) {
        // The interface's names: a table not past 1024 bytes nor beginning
        // with "..", columns not past 1024 bytes nor reserved.
        if (s.table.size() > 1024 || s.table.starts_with("..")) return refused;
        if (std::ranges::any_of(s.columns, [](const column & c) { return !column_name_taken(c.name); }))
            return refused;
        std::int64_t ttl = 0;
        if (!s.ttl.empty()) {
            const auto seconds = whole_ttl_seconds(s.ttl);
            if (!seconds) return refused;
            ttl = *seconds;
        }
        auto & t = tables[s.table];
        if (t.exists) return refused;
        t = table_state{};
        t.exists = true;
        t.shard_seconds = s.shard_seconds;
        t.columns = s.columns;
        t.ttl_seconds = ttl;
        return {};
    }
    // A probe checks its own answers on a table of its own.
    if (s.kind == step_kind::shard_probe || s.kind == step_kind::symbol_probe) return {};
    auto & t = tables[s.table];
    if (!t.exists) return refused;
    switch (s.kind) {
    case step_kind::insert:
    case step_kind::push:
    case step_kind::import_csv:
    case step_kind::import_parquet:
        return apply_rows(t, s);
    case step_kind::update: {
        // A value of another kind than its column's is refused before
        // anything is sent, a literal's as a computed one's.
        for (const auto & a : s.sets) {
            const int c = t.index_of(a.column);
            const int read = t.index_of(a.read_column());
            if (c < 0 || read < 0) return refused;
            if (!column_takes(t.columns[static_cast<std::size_t>(c)].kind,
                              kind_of_value(a, t.columns[static_cast<std::size_t>(read)].kind)))
                return refused;
        }
        if (s.where) {
            const auto fits = condition_fits(t, *s.where);
            if (!fits) return refused;
            if (!*fits) return unclear;
        }
        t.update(s.ranges.empty() ? std::nullopt : std::optional{s.ranges.front()}, s.where, s.sets);
        return {};
    }
    case step_kind::delete_rows: {
        if (s.where) {
            const auto fits = condition_fits(t, *s.where);
            if (!fits) return refused;
            if (!*fits) return unclear;
        }
        t.remove(s.ranges.empty() ? std::nullopt : std::optional{s.ranges.front()}, s.where);
        return {};
    }
    case step_kind::delete_duplicates: {
        const auto indexes = compared_indexes(t, s.compared);
        if (!indexes ||
            (!s.compared.empty() && std::ranges::find(s.compared, "$timestamp") == s.compared.end()))
            return refused;
        t.remove_duplicates(s.ranges.empty() ? std::nullopt : std::optional{s.ranges.front()}, *indexes);
        return {};
    }
    case step_kind::trim:
        return {};
    case step_kind::add_column:
        if (!column_name_taken(s.columns.front().name) || t.index_of(s.columns.front().name) >= 0)
            return refused;
        t.add_column(s.columns.front());
        return {};
    case step_kind::rename_column:
        if (!column_name_taken(s.new_name) || t.index_of(s.column_name) < 0 || t.index_of(s.new_name) >= 0)
            return refused;
        t.rename_column(s.column_name, s.new_name);
        return {};
    case step_kind::drop_column:
        if (t.index_of(s.column_name) < 0) return refused;
        // A table's last column: the reference does not say.
        if (t.columns.size() == 1) return unclear;
        t.drop_column(s.column_name);
        return {};
    case step_kind::drop_table:
        t = table_state{};
        return {};
    case step_kind::set_ttl: {
        // 0 is no change ALTER TABLE makes (the C call removes a TTL).
        const auto seconds = whole_ttl_seconds(s.ttl);
        if (!seconds || *seconds == 0) return refused;
        t.ttl_seconds = *seconds;
        return {};
    }
    case step_kind::set_ttl_call:
        if (s.ttl_ms % 1000 != 0) return refused;
        t.ttl_seconds = static_cast<std::int64_t>(s.ttl_ms / 1000);
        return {};
    case step_kind::insert_bound:
    case step_kind::update_bound:
        return apply_bound(t, s);
    case step_kind::create_table:
    case step_kind::shard_probe:
    case step_kind::symbol_probe:
        break;
    }
    return {};
}

} // namespace yvo::soak::writes
