#pragma once

// A statement timed against `yvo-test-node` in a process of its own beside a
// baseline that reads the same rows plainly, the two in turn in each
// iteration. Reported: the p50 of the statement ("p50_ms") and of its
// baseline ("baseline_p50_ms"), their ratio ("ratio"), the rows of the
// statement's result ("result_rows"), the points the statement and its
// baseline read ("scanned", "baseline_scanned"), and where their time goes:
// the client's CPU time a run ("client_cpu_ms", "baseline_client_cpu_ms") and
// the node process's ("node_cpu_ms", "baseline_node_cpu_ms").

#include "node_statements.hpp"
#include "support/node_process.hpp"
#include "support/process_figures.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace yvo::bench {

// What a run of a statement read and gave back.
struct statement_outcome
{
    bool ok = false;
    std::size_t rows = 0;
    std::size_t scanned = 0;
};

// The times of the runs of one side, and their CPU seconds.
struct timed_runs
{
    std::vector<double> seconds;
    double client_cpu = 0;
    double node_cpu = 0;
    statement_outcome last;
};

inline statement_outcome run_counted(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, text.c_str(), &result);
    statement_outcome outcome{error == yvo_e_ok, 0, 0};
    if (result != nullptr) {
        outcome.rows = result->row_count;
        outcome.scanned = result->scanned_point_count;
    }
    yvo_release(handle, result);
    if (!outcome.ok) std::fprintf(stderr, "%s: %s\n", text.c_str(), yvo_error(error));
    return outcome;
}

// Times `statement` and its baseline (the statements run one after the
// other) in turn through `handle`, connected to `nodes`; the statement must
// give `rows` rows.
inline void time_beside_baseline(benchmark::State & state, const yvo::test::node_process & nodes,
                                 yvo_handle_t handle, const std::string & statement,
                                 const std::vector<std::string> & baseline, std::size_t rows)
{
    using clock_type = std::chrono::steady_clock;
    const auto run = [&](const std::vector<std::string> & texts, timed_runs & runs) {
        const double client_before = yvo::test::cpu_seconds();
        const double node_before = yvo::test::cpu_seconds_of(nodes.id());
        const auto start = clock_type::now();
        statement_outcome outcome{true, 0, 0};
        for (const std::string & text : texts) {
            const statement_outcome one = run_counted(handle, text);
            outcome = {outcome.ok && one.ok, outcome.rows + one.rows, outcome.scanned + one.scanned};
        }
        runs.seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        runs.client_cpu += yvo::test::cpu_seconds() - client_before;
        runs.node_cpu += yvo::test::cpu_seconds_of(nodes.id()) - node_before;
        runs.last = outcome;
        return outcome.ok;
    };
    // The first runs make the connections and learn the tables.
    for (int warm = 0; warm < 2; ++warm) {
        timed_runs ignored;
        if (!run({statement}, ignored) || !run(baseline, ignored))
            return state.SkipWithError("a statement failed");
        if (ignored.last.rows == 0 || !ignored.last.ok)
            return state.SkipWithError("the baseline read nothing");
    }
    timed_runs subject;
    timed_runs plain;
    for (auto _ : state)
        if (!run({statement}, subject) || !run(baseline, plain))
            return state.SkipWithError("a statement failed");
    if (subject.last.rows != rows) return state.SkipWithError("the statement gave another number of rows");
    const double subject_p50 = p50(subject.seconds);
    const double baseline_p50 = p50(plain.seconds);
    const double runs = static_cast<double>(subject.seconds.size());
    state.counters["p50_ms"] = subject_p50 * 1e3;
    state.counters["baseline_p50_ms"] = baseline_p50 * 1e3;
    state.counters["ratio"] = baseline_p50 > 0 ? subject_p50 / baseline_p50 : 0.0;
    state.counters["result_rows"] = static_cast<double>(subject.last.rows);
    state.counters["scanned"] = static_cast<double>(subject.last.scanned);
    state.counters["baseline_scanned"] = static_cast<double>(plain.last.scanned);
    state.counters["client_cpu_ms"] = subject.client_cpu * 1e3 / runs;
    state.counters["node_cpu_ms"] = subject.node_cpu * 1e3 / runs;
    state.counters["baseline_client_cpu_ms"] = plain.client_cpu * 1e3 / runs;
    state.counters["baseline_node_cpu_ms"] = plain.node_cpu * 1e3 / runs;
}

} // namespace yvo::bench
