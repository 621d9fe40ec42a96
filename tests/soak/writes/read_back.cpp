#include "soak/writes/read_back.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace yvo::soak::writes {

namespace {

std::optional<column_kind> kind_of_type(yvo_ts_column_type_t type)
{
    switch (type) {
    case yvo_ts_column_int64:
        return column_kind::int64;
    case yvo_ts_column_double:
        return column_kind::double_;
    case yvo_ts_column_string:
    case yvo_ts_column_symbol:
        return column_kind::string;
    case yvo_ts_column_timestamp:
        return column_kind::timestamp;
    default:
        return std::nullopt;
    }
}

// A result cell as the model's: a NaN double, an empty text are NULL.
cell cell_of(const yvo_point_result_t & point)
{
    switch (point.type) {
    case yvo_query_result_int64:
        return static_cast<std::int64_t>(point.payload[0]);
    case yvo_query_result_double: {
        double v = 0;
        std::memcpy(&v, &point.payload[0], sizeof v);
        if (std::isnan(v)) return std::nullopt;
        return v;
    }
    case yvo_query_result_string:
    case yvo_query_result_blob: {
        std::string text(reinterpret_cast<const char *>(point.payload[0]), point.payload[1]);
        if (text.empty()) return std::nullopt;
        return text;
    }
    case yvo_query_result_timestamp:
        return seconds_value{static_cast<std::int64_t>(point.payload[0])};
    default:
        return std::nullopt;
    }
}

bool row_less(const row & a, const row & b)
{
    if (a.second != b.second) return a.second < b.second;
    return a.cells < b.cells;
}

// The rows of one shard of each side, sorted.
using shard_rows = std::map<std::int64_t, std::vector<row>>;

shard_rows by_shard(const std::vector<row> & rows, std::int64_t shard_seconds)
{
    shard_rows out;
    for (const auto & r : rows)
        out[r.second / shard_seconds].push_back(r);
    for (auto & [shard, list] : out)
        std::ranges::sort(list, row_less);
    return out;
}

// What one side holds and the other lacks, a few lines of each.
void describe(const std::string & name, std::int64_t shard, const std::vector<row> & seen,
              const std::vector<row> & model, std::vector<std::string> & out)
{
    std::vector<row> extra, missing;
    std::ranges::set_difference(seen, model, std::back_inserter(extra), row_less);
    std::ranges::set_difference(model, seen, std::back_inserter(missing), row_less);
    out.push_back(fmt::format("table {}, shard {}: {} rows read, {} in the model", name, shard, seen.size(),
                              model.size()));
    for (std::size_t k = 0; k < std::min<std::size_t>(extra.size(), 6); ++k)
        out.push_back("  read, not in the model: " + row_text(extra[k]));
    for (std::size_t k = 0; k < std::min<std::size_t>(missing.size(), 6); ++k)
        out.push_back("  in the model, not read: " + row_text(missing[k]));
}

} // namespace

std::optional<answer> read_table(yvo_handle_t handle, const std::string & name, seen_table & seen)
{
    seen = {};
    yvo_ts_metadata_t * metadata = nullptr;
    note_call("read back: the definition of " + name);
    const auto listed =
        timed_call(handle, [&] { return yvo_ts_get_metadata(handle, name.c_str(), &metadata); });
    if (listed.code == yvo_e_alias_not_found) return std::nullopt;
    if (listed.code != yvo_e_ok) return listed;
    seen.exists = true;
    std::string selected = "$timestamp";
    // Milliseconds, whole seconds.
    seen.ttl_seconds = static_cast<std::int64_t>(metadata->ttl / 1000);
    seen.shard_ms = metadata->shard_size;
    for (std::uint64_t c = 0; c < metadata->column_count; ++c) {
        const auto & info = metadata->columns[c];
        if (std::string_view{info.name} == "$timestamp") continue;
        const auto kind = kind_of_type(info.type);
        seen.columns.push_back({info.name, kind.value_or(column_kind::int64)});
        selected += fmt::format(", {}", info.name);
    }
    yvo_release(handle, metadata);
    std::optional<answer> failed;
    const auto read = timed_query(handle, fmt::format("SELECT {} FROM {}", selected, name),
                                  [&](const yvo_query_result_t & result) {
                                      for (std::size_t r = 0; r < result.row_count; ++r) {
                                          const auto * cells = result.rows[r];
                                          row got{static_cast<std::int64_t>(cells[0].payload[0]), {}};
                                          for (std::size_t c = 1; c < result.column_count; ++c)
                                              got.cells.push_back(cell_of(cells[c]));
                                          seen.rows.push_back(std::move(got));
                                      }
                                  });
    if (read.code != yvo_e_ok) return read;
    return std::nullopt;
}

std::vector<std::string> differences(const std::string & name, const seen_table & seen,
                                     const std::vector<const table_state *> & candidates)
{
    std::vector<std::string> out;
    const auto & first = *candidates.front();
    if (std::ranges::none_of(candidates, [&](const table_state * t) { return t->exists == seen.exists; })) {
        out.push_back(fmt::format("table {}: {}, the model has it {}", name,
                                  seen.exists ? "exists" : "missing", first.exists ? "present" : "absent"));
        return out;
    }
    if (!seen.exists) return out;
    std::vector<const table_state *> fitting;
    for (const auto * t : candidates)
        if (t->exists && t->columns == seen.columns) fitting.push_back(t);
    if (fitting.empty()) {
        out.push_back(fmt::format("table {}: columns {}, the model has {}", name,
                                  "(" + columns_text(seen.columns) + ")",
                                  "(" + columns_text(first.columns) + ")"));
        return out;
    }
    std::erase_if(fitting, [&](const table_state * t) { return t->ttl_seconds != seen.ttl_seconds; });
    if (fitting.empty()) {
        out.push_back(fmt::format("table {}: a time to live of {} s, the model has {} s", name,
                                  seen.ttl_seconds, first.ttl_seconds));
        return out;
    }
    // As CREATE TABLE wrote it, in whichever unit.
    if (const auto written = static_cast<std::uint64_t>(fitting.front()->shard_seconds) * 1000;
        seen.shard_ms != written) {
        out.push_back(fmt::format("table {}: a shard size of {} ms, the model has {} ms", name, seen.shard_ms,
                                  written));
        return out;
    }
    if (std::ranges::any_of(fitting, [](const table_state * t) { return t->unsettled; })) return out;
    const auto shard_seconds = fitting.front()->shard_seconds;
    const auto read = by_shard(seen.rows, shard_seconds);
    std::vector<shard_rows> expected;
    for (const auto * t : fitting)
        expected.push_back(by_shard(t->rows, shard_seconds));
    std::set<std::int64_t> shards;
    for (const auto & [shard, rows] : read)
        shards.insert(shard);
    for (const auto & e : expected)
        for (const auto & [shard, rows] : e)
            shards.insert(shard);
    static const std::vector<row> none;
    const auto of = [](const shard_rows & rows, std::int64_t shard) -> const std::vector<row> & {
        const auto found = rows.find(shard);
        return found == rows.end() ? none : found->second;
    };
    for (const auto shard : shards) {
        const auto & got = of(read, shard);
        if (std::ranges::any_of(expected, [&](const shard_rows & e) { return of(e, shard) == got; }))
            continue;
        describe(name, shard, got, of(expected.front(), shard), out);
        if (expected.size() > 1)
            out.push_back("  (nor as the other order of the round's two steps leaves it)");
    }
    return out;
}

} // namespace yvo::soak::writes
