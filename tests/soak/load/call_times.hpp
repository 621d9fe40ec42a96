#pragma once

// The time each call kind takes, in fixed memory whatever the run's length:
// a histogram of logarithmic buckets (3 % apart) per kind, one for the
// current sample and one for the whole run, and the exact maximum.

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace soak_load {

enum class call_kind : int
{
    push_fast,
    push_transactional,
    insert,
    update,
    remove,
    select,
    group_by,
    bulk_read,
    count_shared,
    count_single,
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

  private:
    mutable std::mutex mutex_;
    std::array<time_histogram, call_kind_count> sample_;
    std::array<time_histogram, call_kind_count> run_;
};

} // namespace soak_load
