#include "query/finance/coinbase_replay.hpp"

#include "errors/error_string.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query/finance/coinbase_book_rows.hpp"
#include "query/finance/coinbase_snapshots.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace yvo::finance::coinbase {

namespace {

constexpr std::int64_t look_back_seconds = 10;
constexpr std::int64_t day_seconds = 86'400;

time::interval replay_interval(const time_spec & timeline)
{
    if (const auto * range = std::get_if<query::grouped_time_interval>(&timeline))
        return {range->begin, range->end};
    const auto & points = std::get<std::vector<yvo::timespec>>(timeline);
    if (points.empty()) return {};
    return {points.front(), one_ns_after(points.back())};
}

std::int64_t whole_milliseconds(__int128 nanoseconds) noexcept
{
    return static_cast<std::int64_t>(std::clamp<__int128>(nanoseconds / 1'000'000, 0, INT64_MAX));
}

std::size_t expected_points(const time_spec & timeline)
{
    constexpr std::size_t default_points = 100'000;
    constexpr std::size_t most_points = 1'000'000;
    const auto * range = std::get_if<query::grouped_time_interval>(&timeline);
    if (range == nullptr) return default_points;
    const std::int64_t step_ms = step_nanoseconds(range->step) / 1'000'000;
    if (step_ms < 1) return default_points;
    const std::int64_t length_ms =
        whole_milliseconds(to_nanoseconds(range->end) - to_nanoseconds(range->begin));
    return std::min<std::size_t>(static_cast<std::size_t>(length_ms / step_ms) + 1, most_points);
}

// The timespec minus a span, never below {0, 0}.
yvo::timespec minus_seconds(yvo::timespec t, std::int64_t seconds) noexcept
{
    const yvo::timespec moved = add_nanoseconds(t, -static_cast<__int128>(seconds) * 1'000'000'000);
    return moved < yvo::timespec{0, 0} ? yvo::timespec{0, 0} : moved;
}

} // namespace

step_result orderbook_executor::fetch_and_run(const time::interval & interval)
{
    // Each table's events are tallied once: from where what the engine
    // holds ends.
    const bool first = held_.tallies.empty();
    fetch_result fetched = fetcher_.fetch(interval, first ? interval.begin : held_.events.end);
    if (client::is_failure(fetched.error)) return {fetched.error, {0, 0}};
    if (first) {
        held_.tables = tables_;
        held_.events = {interval.begin, interval.begin};
        held_.tallies.assign(fetched.tallies.size(), {});
    }
    if (held_.events.end < interval.begin || held_.tallies.size() != fetched.tallies.size()) {
        // Events between the two were never read: no snapshot of this book
        // may claim them.
        stem_.clear();
    } else {
        for (std::size_t k = 0; k < fetched.tallies.size(); ++k) {
            held_.tallies[k].count += fetched.tallies[k].count;
            held_.tallies[k].sequence_sum += fetched.tallies[k].sequence_sum;
        }
        held_.events.end = std::max(held_.events.end, interval.end);
    }
    try {
        const run_orders_result run = engine_.run_orders(fetched.columns);
        return {yvo_e_ok, run.last_timestamp};
    } catch (const bad_order_id & bad) {
        std::vector<std::string_view> names;
        for (const auto & table : fetcher_.tables())
            names.push_back(table.name);
        log::emit(log::level::error, "the order id of sequence {} in {} is not a UUID", bad.sequence,
                  fmt::join(names, ", "));
        return {yvo_e_invalid_argument, {0, 0}};
    }
}

bool orderbook_executor::restore(const snapshot_map::value_type & snapshot)
{
    const auto & [t, name] = snapshot;
    read_snapshot_result read = read_snapshot(*source_, name);
    std::string why = read.error ? read.error.message() : std::string{};
    if (why.empty())
        why = snapshot_mismatch(*source_, fetcher_.tables(), tables_, name.name, read.record, read.seal,
                                read.state);
    if (why.empty())
        if (const auto ec = engine_.deserialize_state(read.state)) why = ec.message();
    if (!why.empty()) {
        log::emit(log::level::error, "could not restore snapshot {}: {}", name.name, why);
        passed_over_.insert(t);
        return false;
    }
    held_ = std::move(read.record);
    return true;
}

void orderbook_executor::store(const std::string & product, yvo::timespec t, const snapshot_map & snapshots)
{
    if (stem_.empty()) return;
    // One passed over holds another book: this one replaces it.
    const bool replace = passed_over_.contains(t);
    if (snapshots.contains(t) && !replace) return;
    if (const std::string why = take_figures(*source_, fetcher_.tables(), held_); !why.empty()) {
        log::emit(log::level::error, "could not store snapshot for {} at {}: {}", product, describe_time(t),
                  why);
        return;
    }
    const auto ec = store_snapshot(*source_, engine_, stem_, t, replace, held_);
    if (ec && ec != kernel::make_error_code(kernel::error::already_exists))
        log::emit(log::level::error, "could not store snapshot for {} at {}: {}", product, describe_time(t),
                  ec.message());
}

step_result orderbook_executor::make_snapshot(execution_mode mode, const std::string & product,
                                              const snapshot_map & snapshots,
                                              snapshot_map::const_iterator & best,
                                              const order_level_limit & limit, time::interval step,
                                              yvo::timespec & next_snapshot_time, query::row_results & rows)
{
    // Only a snapshot at or before the point's own instant: one stored 1 ns
    // later holds an event the point's book must not show yet.
    const yvo::timespec point = add_nanoseconds(step.end, -1);
    const auto better = find_better_snapshot(snapshots, best, point);
    if (better != snapshots.end() && (best == snapshots.end() || better > best)) {
        best = better;
        // One passed over leaves the replay going on from its own book.
        if (restore(*better)) step.begin = better->first;
    }
    step.begin = minus_seconds(step.begin, look_back_seconds);

    const step_result run = fetch_and_run(step);
    if (client::is_failure(run.error)) return run;
    if (engine_.last_sequence() == 0) return {yvo_e_ok, {0, 0}};

    if (run.last_timestamp != yvo::timespec{0, 0} && !fetcher_.filters_rows()) {
        const yvo::timespec quantum = quantize_snapshot_timestamp(run.last_timestamp);
        if (next_snapshot_time < quantum) {
            store(product, run.last_timestamp, snapshots);
            next_snapshot_time = quantum;
        }
    }

    switch (mode) {
    case execution_mode::top:
        append_top_rows(engine_, point, rows);
        break;
    case execution_mode::full:
        append_full_rows(engine_, point, limit, rows);
        break;
    case execution_mode::collapsed:
        append_collapsed_rows(engine_, point, limit, rows);
        break;
    case execution_mode::collapsed_diff_only:
        log::emit(log::level::error, "execution mode COLLAPSED_DIFF_ONLY is not implemented");
        break;
    }
    return {yvo_e_ok, run.last_timestamp};
}

orderbook_result orderbook_executor::make_orderbook(execution_mode mode, const std::string & product,
                                                    const time::interval &, const time_spec & timeline,
                                                    const order_level_limit & limit)
{
    const auto * range = std::get_if<query::grouped_time_interval>(&timeline);
    // A zero step over more than one instant would take a replay point per
    // nanosecond: refused. A single point ([t, t + 1 ns)) is fine.
    if (range != nullptr && step_nanoseconds(range->step) == 0 &&
        to_nanoseconds(range->end) - to_nanoseconds(range->begin) > 1)
        return failed_orderbook(yvo_e_invalid_argument);
    if (range != nullptr && step_nanoseconds(range->step) < 0)
        return failed_orderbook(yvo_e_invalid_argument);

    time::interval interval = replay_interval(timeline);
    const auto [asks_held, bids_held] = engine_.size();

    if (const auto [code, found] = fetcher_.data_range(interval); client::is_failure(code)) {
        log::emit(log::level::error,
                  "could not update the orderbook query range, potential performance hit: {}",
                  client::error_string(code));
    } else if (found != time::interval{}) {
        interval = {found.begin, one_ns_after(found.end)};
    }

    const std::int64_t length_ms =
        whole_milliseconds(to_nanoseconds(interval.end) - to_nanoseconds(interval.begin));
    const std::size_t extra = std::min<std::size_t>(
        (static_cast<std::size_t>(length_ms) / 86'400'000 + 1) * 1'000'000, 100'000'000);
    engine_.reserve(bids_held + extra, asks_held + extra);

    // The book's snapshots hold the book of all its tables' events: a replay
    // of the events a WHERE selects neither reads nor stores them.
    const bool filtered = fetcher_.filters_rows();
    if (!filtered) {
        tables_ = describe_tables(*source_, fetcher_.tables());
        if (!tables_.empty()) stem_ = make_snapshot_stem(product, tables_);
    }
    const snapshot_map snapshots = stem_.empty() ? snapshot_map{} : find_snapshots(*source_, stem_, interval);
    auto best = find_best_snapshot(snapshots, interval.begin);
    yvo::timespec start{0, 0};
    if (filtered) {
        log::emit(log::level::warning,
                  "the sub-query of {} selects some of its events: the replay starts a day before {} without "
                  "a snapshot - results may be inaccurate",
                  product, describe_time(interval.begin));
        start = minus_seconds(interval.begin, day_seconds);
    } else if (best != snapshots.end() && restore(*best)) {
        start = best->first;
    }
    if (start == yvo::timespec{0, 0} && !filtered) {
        log::emit(log::level::warning, "can't find a valid snapshot for {} at {} - results may be inaccurate",
                  product, describe_time(interval.begin));
        start = minus_seconds(interval.begin, day_seconds);
    }

    query::row_results rows = make_book_results();
    rows.rows.reserve(expected_points(timeline));
    const auto * points = std::get_if<std::vector<yvo::timespec>>(&timeline);
    const std::int64_t step = range != nullptr ? step_nanoseconds(range->step) : 0;

    yvo::timespec cur = start;
    yvo::timespec p = interval.begin;
    yvo::timespec next_snapshot_time = quantize_snapshot_timestamp(start);
    std::size_t i = 0;
    // The first point is always stepped to, as it is from a day before it
    // without a snapshot: a snapshot restored at the range's end (a range
    // whose begin is its end, where a run stored one) must not leave it out.
    const bool has_points = points == nullptr || !points->empty();
    while ((i == 0 && has_points) || cur < interval.end) {
        const step_result r = make_snapshot(mode, product, snapshots, best, limit, {cur, one_ns_after(p)},
                                            next_snapshot_time, rows);
        if (client::is_failure(r.error)) return failed_orderbook(r.error);
        ++i;
        cur = one_ns_after(p);
        if (points != nullptr) {
            // A point at or before the one just written (the narrowing moved
            // the first point past it) would rewind the book: skipped.
            while (i < points->size() && (*points)[i] <= p)
                ++i;
            if (i >= points->size()) break;
            p = (*points)[i];
        } else if (step != 0) {
            p = add_nanoseconds(p, step);
        } else {
            p = std::max(one_ns_after(p), r.last_timestamp);
        }
    }
    return {std::move(rows), yvo_e_ok};
}

} // namespace yvo::finance::coinbase
