#pragma once

// The time each call kind takes, in fixed memory whatever the run's length:
// a histogram of logarithmic buckets (3 % apart) per kind, one for the
// current sample, one for the whole run, one for the run's opening two
// minutes and one per sample of the last two, and the exact maximum.

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace soak_load {

enum class call_kind : int
{
    push_fast,
    push_transactional,
    // A transactional push of one row into each of many hourly shards.
    push_shards,
    insert,
    update,
    remove,
    select,
    group_by,
    bulk_read,
    // The bulk reader over the whole of a table that grows all along.
    full_read,
    count_shared,
    count_single,
    // Over the whole of a table the pushers write (the growing load): a
    // count and sum, a GROUP BY, the bulk reader.
    whole_count,
    whole_group_by,
    whole_bulk_read,
    create_table,
    alter_table,
    drop_table,
    copy,
    import,
    count
};

inline constexpr int call_kind_count = static_cast<int>(call_kind::count);

std::string_view name_of(call_kind kind);

struct time_figures
{
    std::uint64_t calls = 0;
    std::uint64_t errors = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
};

class time_histogram
{
  public:
    void add(double ms, bool failed);
    time_figures figures() const;
    void clear() { *this = time_histogram{}; }
    void merge(const time_histogram & other);

  private:
    static constexpr int bucket_count = 800;
    std::array<std::uint32_t, bucket_count> buckets_{};
    std::uint64_t calls_ = 0;
    std::uint64_t errors_ = 0;
    double max_ms_ = 0;
};

class call_times
{
  public:
    void add(call_kind kind, double ms, bool failed);
    // The figures of the sample that ends now, per kind; starts the next one.
    std::array<time_figures, call_kind_count> take_sample();
    std::array<time_figures, call_kind_count> whole_run() const;
    // Over the samples of the run's first two minutes, and over its last
    // samples of two minutes (the same ones in a run of two minutes or less).
    std::array<time_figures, call_kind_count> opening() const;
    std::array<time_figures, call_kind_count> closing() const;

    // The samples a window of two minutes holds.
    static constexpr std::size_t window_samples = 12;

  private:
    using histograms = std::array<time_histogram, call_kind_count>;
    static std::array<time_figures, call_kind_count> figures_of(const histograms & kinds);

    mutable std::mutex mutex_;
    histograms sample_;
    histograms run_;
    histograms opening_;
    // The last samples, the oldest at `samples_taken_ % window_samples`.
    std::array<histograms, window_samples> recent_;
    std::size_t samples_taken_ = 0;
};

} // namespace soak_load
