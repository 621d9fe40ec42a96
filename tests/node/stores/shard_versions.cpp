#include "node/stores/shard_versions.hpp"

#include "node/stores/push_store.hpp"
#include "node/stores/stored_columns.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace yvo::test_node {

namespace {

// Rows of an older state: rows `first` to `first + count` of `from` (null:
// of the state next newer than the one being read through).
using piece = shard_versions::row_run;

// Runs of rows (first, count) in row order.
using row_runs = std::vector<std::pair<std::size_t, std::size_t>>;

// The rows of the state's sources near the ranges a read looks at, found
// once a source through the source's time blocks.
class rows_near
{
  public:
    explicit rows_near(const std::vector<shard_versions::time_span> & ranges) : ranges_{ranges} {}

    // Calls `keep(first, count)` in row order for the rows `first` to
    // `first + count` of `from` that lie near the ranges (every one inside
    // them among them).
    template <typename Keep>
    void within(const stored_shard & from, std::size_t first, std::size_t count, Keep && keep)
    {
        const auto & runs = runs_of(from);
        const auto end = first + count;
        // The first run that ends after `first`.
        auto run =
            std::ranges::upper_bound(runs, first, {}, [](const auto & r) { return r.first + r.second; });
        for (; run != runs.end() && run->first < end; ++run) {
            const auto from_row = std::max(first, run->first);
            const auto to_row = std::min(end, run->first + run->second);
            keep(from_row, to_row - from_row);
        }
    }

  private:
    const row_runs & runs_of(const stored_shard & from)
    {
        for (const auto & [source, runs] : found_)
            if (source == &from) return runs;
        auto & [source, runs] = found_.emplace_back(&from, row_runs{});
        from.visit_near(ranges_,
                        [&](std::size_t first, std::size_t count) { runs.emplace_back(first, count); });
        return runs;
    }

    const std::vector<shard_versions::time_span> & ranges_;
    // A state reads from a few sources: the entry and the kept copies.
    std::vector<std::pair<const stored_shard *, row_runs>> found_;
};

// Appends a run of rows to `runs`, joined to the last one where it goes on
// from there.
void add_row_run(row_runs & runs, std::size_t first, std::size_t count)
{
    if (count == 0) return;
    if (!runs.empty() && runs.back().first + runs.back().second == first)
        runs.back().second += count;
    else
        runs.emplace_back(first, count);
}

// Whether the state that `pieces` make holds, near the read's ranges, the
// very rows of the entry as it is near them, in the same order and with the
// same columns: the commits since changed or added rows elsewhere only (the
// writers appending later times while a read counts an earlier range), so
// that the read reads the entry itself rather than a copy made under the
// store's lock.
bool same_rows_near(const std::vector<piece> & pieces, const stored_shard & shard, const stored_shard & shape,
                    rows_near & wanted)
{
    if (shape.columns.size() != shard.columns.size()) return false;
    for (const auto & [name, column] : shape.columns) {
        const auto found = shard.columns.find(name);
        if (found == shard.columns.end() || found->second.kind != column.kind) return false;
    }
    row_runs read;
    for (const auto & p : pieces) {
        bool copied = false;
        wanted.within(p.from != nullptr ? *p.from : shard, p.first, p.count,
                      [&](std::size_t first, std::size_t count) {
                          if (p.from != nullptr) copied = true;
                          add_row_run(read, first, count);
                      });
        if (copied) return false;
    }
    row_runs latest;
    wanted.within(shard, 0, shard.size(),
                  [&](std::size_t first, std::size_t count) { add_row_run(latest, first, count); });
    return read == latest;
}

} // namespace

void shard_versions::add_run(std::vector<run> & runs, run next)
{
    if (next.count == 0) return;
    if (!runs.empty() && runs.back().own == next.own && runs.back().first + runs.back().count == next.first) {
        runs.back().count += next.count;
        return;
    }
    runs.push_back(next);
}

void shard_versions::keep(const std::string & name, const stored_shard * shard, std::uint64_t number)
{
    auto & kept = versions_[name];
    if (shard == nullptr) {
        kept.push_back({.since = 0, .until = number, .absent = true, .runs = {}, .own = nullptr});
        return;
    }
    // Until rows change, the state is the entry as it is; the state kept
    // before it reads it now instead of the entry, row for row.
    version state{.since = shard->committed_at,
                  .until = number,
                  .absent = false,
                  .runs = {},
                  .own = std::make_shared<stored_shard>(shape_of(*shard))};
    add_run(state.runs, {.own = false, .first = 0, .count = shard->size()});
    kept.push_back(std::move(state));
}

shard_versions::version * shard_versions::reading_latest(const std::string & name)
{
    const auto found = versions_.find(name);
    if (found == versions_.end() || found->second.empty()) return nullptr;
    auto & newest = found->second.back();
    if (newest.absent) return nullptr;
    return std::ranges::any_of(newest.runs, [](const run & r) { return !r.own; }) ? &newest : nullptr;
}

template <typename Moved>
void shard_versions::settle(const std::string & name, const stored_shard & shard, Moved && moved)
{
    auto * newest = reading_latest(name);
    if (newest == nullptr) return;
    const std::size_t owned_before = newest->own->size();
    std::vector<run> runs;
    runs.reserve(newest->runs.size() + 2);
    for (const auto & was : newest->runs) {
        if (was.own) {
            add_run(runs, was);
            continue;
        }
        moved(was.first, was.count, [&](bool stays, std::size_t first, std::size_t count) {
            if (stays) {
                add_run(runs, {.own = false, .first = first, .count = count});
                return;
            }
            const auto at = newest->own->size();
            append_row_range(*newest->own, shard, first, count, false);
            add_run(runs, {.own = true, .first = at, .count = count});
        });
    }
    if (newest->own->size() != owned_before) newest->own->times_changed_from(owned_before);
    newest->runs = std::move(runs);
}

void shard_versions::settle_changed(const std::string & name, const stored_shard & shard,
                                    std::span<const std::size_t> rows)
{
    settle(name, shard, [&](std::size_t row, std::size_t count, auto && keep) {
        const auto end = row + count;
        for (auto changed = std::ranges::lower_bound(rows, row); changed != rows.end() && *changed < end;
             ++changed) {
            keep(true, row, *changed - row);
            keep(false, *changed, 1);
            row = *changed + 1;
        }
        keep(true, row, end - row);
    });
}

void shard_versions::settle_removed(const std::string & name, const stored_shard & shard,
                                    std::span<const std::size_t> gone)
{
    settle(name, shard, [&](std::size_t row, std::size_t count, auto && keep) {
        const auto end = row + count;
        auto next_gone = std::ranges::lower_bound(gone, row);
        // Where a kept row moves: after the rows kept before it.
        auto kept_before = row - static_cast<std::size_t>(next_gone - gone.begin());
        while (row < end) {
            if (next_gone != gone.end() && *next_gone == row) {
                std::size_t n = 1;
                while (row + n < end && next_gone + static_cast<std::ptrdiff_t>(n) != gone.end() &&
                       next_gone[static_cast<std::ptrdiff_t>(n)] == row + n)
                    ++n;
                keep(false, row, n);
                next_gone += static_cast<std::ptrdiff_t>(n);
                row += n;
                continue;
            }
            const auto n = (next_gone != gone.end() ? std::min(end, *next_gone) : end) - row;
            keep(true, kept_before, n);
            kept_before += n;
            row += n;
        }
    });
}

void shard_versions::settle_all(const std::string & name, const stored_shard & shard)
{
    settle(name, shard, [](std::size_t row, std::size_t count, auto && keep) { keep(false, row, count); });
}

void shard_versions::forget(const std::string & name)
{
    versions_.erase(name);
}

void shard_versions::rename_columns(
    const std::string & name,
    const std::function<void(std::map<std::string, stored_column, std::less<>> &)> & rename)
{
    const auto found = versions_.find(name);
    if (found == versions_.end()) return;
    for (auto & state : found->second) {
        if (state.own == nullptr) continue;
        // A read under way may hold the state's rows: it keeps them as they
        // were, and the state takes a renamed copy.
        auto renamed = std::make_shared<stored_shard>(*state.own);
        rename(renamed->columns);
        renamed->layout.changed();
        state.own = std::move(renamed);
    }
}

shard_versions::state_rows
shard_versions::rows_of_state(const std::string & name, const stored_shard & shard, std::uint64_t seen,
                              std::vector<std::shared_ptr<const stored_shard>> * held) const
{
    state_rows out;
    if (shard.committed_at <= seen) return out;
    const auto entry = versions_.find(name);
    out.what = found::kind::lost;
    if (entry == versions_.end()) return out;
    const auto & states = entry->second;
    const auto kept =
        std::ranges::find_if(states, [&](const version & v) { return v.since <= seen && seen < v.until; });
    if (kept == states.end()) return out;
    if (kept->absent) {
        out.what = found::kind::absent;
        return out;
    }
    out.what = found::kind::older;
    out.state = &*kept;
    if (held != nullptr) held->push_back(kept->own);
    // The state's runs, read through each newer state down to the entry as
    // it is.
    auto & pieces = out.runs;
    for (const auto & r : kept->runs)
        pieces.push_back({r.own ? kept->own.get() : nullptr, r.first, r.count});
    for (auto newer = std::next(kept); newer != states.end(); ++newer) {
        if (held != nullptr && newer->own) held->push_back(newer->own);
        // Where each of the newer state's runs starts in it.
        std::vector<std::size_t> starts;
        std::size_t rows = 0;
        for (const auto & r : newer->runs) {
            starts.push_back(rows);
            rows += r.count;
        }
        std::vector<piece> through;
        for (const auto & p : pieces) {
            if (p.from != nullptr) {
                through.push_back(p);
                continue;
            }
            // A state reads no more rows than the next one has; a state
            // that would is not trusted: the read is refused.
            if (p.first + p.count > rows) return {.what = found::kind::lost, .state = nullptr, .runs = {}};
            auto index =
                static_cast<std::size_t>(std::ranges::upper_bound(starts, p.first) - starts.begin()) - 1;
            for (std::size_t row = p.first; row < p.first + p.count; ++index) {
                const auto & r = newer->runs[index];
                const auto skip = row - starts[index];
                const auto count = std::min(r.count - skip, p.first + p.count - row);
                through.push_back({r.own ? newer->own.get() : nullptr, r.first + skip, count});
                row += count;
            }
        }
        pieces = std::move(through);
    }
    return out;
}

shard_versions::found_runs shard_versions::runs_at(const std::string & name, const stored_shard & shard,
                                                   std::uint64_t seen) const
{
    found_runs out;
    auto state = rows_of_state(name, shard, seen, &out.kept);
    out.what = state.what;
    if (state.what != found::kind::older) {
        out.kept.clear();
        if (state.what == found::kind::latest) out.runs.push_back({&shard, 0, shard.size()});
        return out;
    }
    out.runs = std::move(state.runs);
    for (auto & r : out.runs)
        if (r.from == nullptr) r.from = &shard;
    return out;
}

shard_versions::found shard_versions::at(const std::string & name, const stored_shard & shard,
                                         std::uint64_t seen, const std::vector<time_span> * near) const
{
    auto state = rows_of_state(name, shard, seen, nullptr);
    if (state.what != found::kind::older)
        return {.what = state.what, .rows = nullptr, .made = nullptr, .kept = nullptr};
    const auto & kept = *state.state;
    const auto & pieces = state.runs;
    found out;
    out.what = found::kind::older;
    if (pieces.size() == 1 && pieces[0].from == kept.own.get() && pieces[0].count == kept.own->size()) {
        out.rows = kept.own.get();
        out.kept = kept.own;
        return out;
    }
    std::optional<rows_near> wanted;
    if (near != nullptr) {
        wanted.emplace(*near);
        if (same_rows_near(pieces, shard, *kept.own, *wanted)) return {};
    }
    auto made = std::make_shared<stored_shard>(shape_of(*kept.own));
    if (near == nullptr) {
        for (const auto & p : pieces)
            append_row_range(*made, p.from != nullptr ? *p.from : shard, p.first, p.count, false);
    } else {
        // Only the rows near the read's ranges are copied: the others it
        // would pass over.
        for (const auto & p : pieces) {
            const auto & from = p.from != nullptr ? *p.from : shard;
            wanted->within(from, p.first, p.count, [&](std::size_t first, std::size_t count) {
                append_row_range(*made, from, first, count, false);
            });
        }
    }
    // Its times are not described in blocks: a read visits every row of a
    // copy then, which holds only the rows near its ranges, where sorting
    // each block of them would cost more than the visit saves.
    out.rows = made.get();
    out.made = std::move(made);
    return out;
}

void shard_versions::drop_unneeded(kept_states & kept, read_snapshots & reads)
{
    // A state reads the newer ones' rows: only the oldest can go.
    const auto needed =
        std::ranges::find_if(kept, [&](const version & v) { return reads.needed(v.since, v.until); });
    kept.erase(kept.begin(), needed);
}

void shard_versions::drop_unneeded(const std::string & name, read_snapshots & reads)
{
    const auto found = versions_.find(name);
    if (found == versions_.end()) return;
    drop_unneeded(found->second, reads);
    if (found->second.empty()) versions_.erase(found);
}

void shard_versions::drop_unneeded(read_snapshots & reads)
{
    for (auto at = versions_.begin(); at != versions_.end();) {
        drop_unneeded(at->second, reads);
        at = at->second.empty() ? versions_.erase(at) : std::next(at);
    }
}

std::size_t shard_versions::size() const noexcept
{
    std::size_t count = 0;
    for (const auto & [name, kept] : versions_)
        count += kept.size();
    return count;
}

std::size_t shard_versions::copied_rows() const noexcept
{
    std::size_t rows = 0;
    for (const auto & [name, kept] : versions_)
        for (const auto & state : kept)
            if (state.own) rows += state.own->size();
    return rows;
}

} // namespace yvo::test_node
