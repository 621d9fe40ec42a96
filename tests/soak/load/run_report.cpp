#include "run_report.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace soak_load {

namespace {

void print_times(const std::array<time_figures, call_kind_count> & times)
{
    std::printf("  %-14s %8s %6s %10s %10s %10s\n", "call", "calls", "errors", "p50 ms", "p99 ms", "max ms");
    for (int kind = 0; kind < call_kind_count; ++kind) {
        const time_figures & figures = times[static_cast<std::size_t>(kind)];
        std::printf("  %-14s %8llu %6llu %10.2f %10.2f %10.2f\n",
                    std::string{name_of(static_cast<call_kind>(kind))}.c_str(),
                    static_cast<unsigned long long>(figures.calls),
                    static_cast<unsigned long long>(figures.errors), figures.p50_ms, figures.p99_ms,
                    figures.max_ms);
    }
}

const time_figures & of(const std::array<time_figures, call_kind_count> & times, call_kind kind)
{
    return times[static_cast<std::size_t>(kind)];
}

// The names as "name xN, ...".
std::string counted_names(const std::vector<std::string> & names)
{
    std::map<std::string, int> counts;
    for (const std::string & name : names)
        ++counts[name];
    std::string text;
    for (const auto & [name, count] : counts)
        text += (text.empty() ? "" : ", ") + name + (count > 1 ? " x" + std::to_string(count) : "");
    return text;
}

// The client's CPU time per call of the sample, in ms.
double cpu_ms_a_call(const process_sample & sample, const std::array<time_figures, call_kind_count> & times,
                     int sample_seconds)
{
    std::uint64_t calls = 0;
    for (const time_figures & figures : times)
        calls += figures.calls;
    return calls == 0 ? 0 : sample.cpu_percent * 10.0 * sample_seconds / static_cast<double>(calls);
}

} // namespace

void run_report::add_sample(const process_sample & sample,
                            const std::array<time_figures, call_kind_count> & times)
{
    const int seconds = sample.second - (samples_.empty() ? 0 : samples_.back().second);
    samples_.push_back(sample);
    sample_times_.push_back(times);
    std::printf("[%5d s] rss %.1f MB (anonymous %.1f, C heap %.1f used of %.1f held; the load's records %.2f "
                "beside them), threads %d, cpu %.0f %% (%.3f ms a call); node: rss %.1f MB, cpu %.0f %%\n",
                sample.second, sample.rss_mb, sample.anonymous_mb, sample.c_heap_used_mb,
                sample.c_heap_held_mb, sample.records_mb, sample.threads, sample.cpu_percent,
                cpu_ms_a_call(sample, times, seconds), sample.node_rss_mb, sample.node_cpu_percent);
    print_times(times);
    const auto & shared = of(times, call_kind::count_shared);
    const auto & single = of(times, call_kind::count_single);
    if (single.p99_ms > 0)
        std::printf("  range count p99, shared / one-writer table: %.2f\n", shared.p99_ms / single.p99_ms);
    std::fflush(stdout);
}

void run_report::print_whole_run(const std::array<time_figures, call_kind_count> & times) const
{
    std::printf("\nresources per sample\n  %7s %10s %8s %9s %9s %9s %8s %6s %10s %13s %10s\n", "second",
                "rss MB", "anon MB", "heap used", "heap held", "records", "threads", "cpu %", "ms a call",
                "node rss MB", "node cpu %");
    for (std::size_t s = 0; s < samples_.size(); ++s) {
        const process_sample & sample = samples_[s];
        const int seconds = sample.second - (s == 0 ? 0 : samples_[s - 1].second);
        std::printf("  %7d %10.1f %8.1f %9.1f %9.1f %9.2f %8d %6.0f %10.3f %13.1f %10.0f\n", sample.second,
                    sample.rss_mb, sample.anonymous_mb, sample.c_heap_used_mb, sample.c_heap_held_mb,
                    sample.records_mb, sample.threads, sample.cpu_percent,
                    cpu_ms_a_call(sample, sample_times_[s], seconds), sample.node_rss_mb,
                    sample.node_cpu_percent);
    }
    std::printf("\nwhole run\n");
    print_times(times);
    const auto & shared = of(times, call_kind::count_shared);
    const auto & single = of(times, call_kind::count_single);
    if (single.p99_ms > 0)
        std::printf("  range count p99, shared / one-writer table: %.2f (goal: at most 3)\n",
                    shared.p99_ms / single.p99_ms);
}

void run_report::print_windows(const std::array<time_figures, call_kind_count> & opening,
                               const std::array<time_figures, call_kind_count> & closing) const
{
    std::printf("\np50 ms, the first two minutes and the last two (%d s; goal: a ratio of at most %.1f, "
                "checked in the release tree, but where the work grows)\n  %-14s %10s %10s %7s\n",
                samples_.empty() ? 0 : samples_.back().second, p50_growth_limit, "call", "first", "last",
                "ratio");
    for (int index = 0; index < call_kind_count; ++index) {
        const auto kind = static_cast<call_kind>(index);
        const double first = of(opening, kind).p50_ms;
        const double last = of(closing, kind).p50_ms;
        std::printf("  %-14s %10.2f %10.2f %7.2f%s\n", std::string{name_of(kind)}.c_str(), first, last,
                    first > 0 ? last / first : 0.0, work_grows(kind) ? "  (its work grows)" : "");
    }
}

void run_report::print_memory(const memory_figures & memory, const std::vector<std::string> & names_before,
                              const std::vector<std::string> & names_after) const
{
    std::printf(
        "\nrss MB: start %.1f, one handle connected %.1f, first sample %.1f, peak %.1f, half %.1f, end %.1f, "
        "10 s after the load with a handle open %.1f, after the end check's reads and 5 s idle %.1f, after "
        "close %.1f\n",
        memory.start, memory.connected, memory.warm, memory.peak, memory.half, memory.end, memory.after_load,
        memory.after_check, memory.after_close);
    std::printf(
        "10 s after the load less the load's records: %.1f MB above the handle just connected (goal: at "
        "most 64), %.1f MB above the first sample's\n",
        memory.after_load - memory.records_after_load - memory.connected,
        (memory.after_load - memory.records_after_load) - (memory.warm - memory.records_warm));
    std::printf("growth MB: first half %.1f, second half %.1f; less the load's records (the goals): %.1f and "
                "%.1f\n",
                memory.half - memory.start, memory.end - memory.half,
                memory.half - memory.records_half - memory.start,
                (memory.end - memory.records_end) - (memory.half - memory.records_half));
    if (!samples_.empty()) {
        const process_sample & first = samples_.front();
        const process_sample & last = samples_.back();
        std::printf(
            "C heap MB in use: first sample %.1f, end %.1f, after close %.1f; the load's records beside it: "
            "%.2f, %.2f, %.2f\n",
            first.c_heap_used_mb, last.c_heap_used_mb, memory.c_heap_after_close, first.records_mb,
            last.records_mb, memory.records_after_close);
    }
    if (!samples_.empty())
        std::printf("node rss MB: first sample %.1f, half %.1f, end %.1f\n", samples_.front().node_rss_mb,
                    samples_[(samples_.size() - 1) / 2].node_rss_mb, samples_.back().node_rss_mb);
    std::printf("threads: before the first handle %d (%s), after the last close %d (%s)\n",
                memory.threads_start, counted_names(names_before).c_str(), memory.threads_after_close,
                counted_names(names_after).c_str());
}

std::vector<std::string> run_report::idle_kinds(const std::array<time_figures, call_kind_count> & times,
                                                bool growing) const
{
    std::vector<std::string> idle;
    for (int kind = 0; kind < call_kind_count; ++kind) {
        if (!growing && reads_whole_table(static_cast<call_kind>(kind))) continue;
        const time_figures & figures = times[static_cast<std::size_t>(kind)];
        if (figures.calls == figures.errors || figures.errors * 20 > figures.calls)
            idle.emplace_back(name_of(static_cast<call_kind>(kind)));
    }
    return idle;
}

} // namespace soak_load
