#include "call_times.hpp"

#include <algorithm>
#include <cmath>

namespace soak_load {

namespace {

// Bucket b holds times up to 1 µs * 1.03^b: 800 buckets reach past 10 days.
constexpr double bucket_growth = 1.03;
constexpr double smallest_ms = 0.001;

int bucket_of(double ms)
{
    if (ms <= smallest_ms) return 0;
    return static_cast<int>(std::ceil(std::log(ms / smallest_ms) / std::log(bucket_growth)));
}

double bucket_top_ms(int bucket)
{
    return smallest_ms * std::pow(bucket_growth, bucket);
}

} // namespace

std::string_view name_of(call_kind kind)
{
    static constexpr std::array<std::string_view, call_kind_count> names{
        "push fast",    "push transact", "push shards", "INSERT",         "UPDATE",
        "DELETE",       "SELECT",        "GROUP BY",    "bulk read",      "full read",
        "count shared", "count single",  "whole count", "whole GROUP BY", "whole bulk read",
        "CREATE",       "ALTER",         "DROP",        "COPY",           "IMPORT"};
    return names[static_cast<std::size_t>(kind)];
}

void time_histogram::add(double ms, bool failed)
{
    ++buckets_[static_cast<std::size_t>(std::clamp(bucket_of(ms), 0, bucket_count - 1))];
    ++calls_;
    if (failed) ++errors_;
    max_ms_ = std::max(max_ms_, ms);
}

void time_histogram::merge(const time_histogram & other)
{
    for (std::size_t bucket = 0; bucket < buckets_.size(); ++bucket)
        buckets_[bucket] += other.buckets_[bucket];
    calls_ += other.calls_;
    errors_ += other.errors_;
    max_ms_ = std::max(max_ms_, other.max_ms_);
}

time_figures time_histogram::figures() const
{
    time_figures figures{calls_, errors_, 0, 0, max_ms_};
    if (calls_ == 0) return figures;
    const auto rank_50 = (calls_ + 1) / 2;
    const auto rank_99 = calls_ - calls_ / 100;
    std::uint64_t seen = 0;
    for (int bucket = 0; bucket < bucket_count; ++bucket) {
        const auto before = seen;
        seen += buckets_[static_cast<std::size_t>(bucket)];
        const double top = std::min(bucket_top_ms(bucket), max_ms_);
        if (before < rank_50 && seen >= rank_50) figures.p50_ms = top;
        if (before < rank_99 && seen >= rank_99) {
            figures.p99_ms = top;
            break;
        }
    }
    return figures;
}

void call_times::add(call_kind kind, double ms, bool failed)
{
    const auto index = static_cast<std::size_t>(kind);
    const std::lock_guard lock{mutex_};
    sample_[index].add(ms, failed);
    run_[index].add(ms, failed);
}

std::array<time_figures, call_kind_count> call_times::figures_of(const histograms & kinds)
{
    std::array<time_figures, call_kind_count> figures;
    for (std::size_t kind = 0; kind < figures.size(); ++kind)
        figures[kind] = kinds[kind].figures();
    return figures;
}

std::array<time_figures, call_kind_count> call_times::take_sample()
{
    const std::lock_guard lock{mutex_};
    const auto figures = figures_of(sample_);
    if (samples_taken_ < window_samples)
        for (std::size_t kind = 0; kind < sample_.size(); ++kind)
            opening_[kind].merge(sample_[kind]);
    recent_[samples_taken_ % window_samples] = sample_;
    ++samples_taken_;
    for (time_histogram & kind : sample_)
        kind.clear();
    return figures;
}

std::array<time_figures, call_kind_count> call_times::whole_run() const
{
    const std::lock_guard lock{mutex_};
    return figures_of(run_);
}

std::array<time_figures, call_kind_count> call_times::opening() const
{
    const std::lock_guard lock{mutex_};
    return figures_of(opening_);
}

std::array<time_figures, call_kind_count> call_times::closing() const
{
    histograms merged;
    const std::lock_guard lock{mutex_};
    for (const histograms & sample : recent_)
        for (std::size_t kind = 0; kind < merged.size(); ++kind)
            merged[kind].merge(sample[kind]);
    return figures_of(merged);
}

} // namespace soak_load
