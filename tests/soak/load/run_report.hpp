#pragma once

// The tables the soak prints: a block per 10 s sample (the process's RSS,
// threads and CPU, then each call kind's calls, errors and p50/p99/max), the
// resources of every sample and each kind's whole run at the end, and the
// memory and threads before and after.

#include "call_times.hpp"
#include "goals.hpp"

#include <array>
#include <string>
#include <vector>

namespace soak_load {

struct process_sample
{
    int second = 0;
    double rss_mb = 0;
    // Its split: the anonymous part, and of it the C heap's bytes in use and held.
    double anonymous_mb = 0;
    double c_heap_used_mb = 0;
    double c_heap_held_mb = 0;
    // The resident bytes of the load's own records, in mappings of their own
    // (record_allocator.hpp): part of the anonymous MB, none of the C heap's.
    double records_mb = 0;
    int threads = 0;
    double cpu_percent = 0;
    // The test node's process, which the calls wait for.
    double node_rss_mb = 0;
    double node_cpu_percent = 0;
};

class run_report
{
  public:
    // Prints the sample's block and keeps its figures.
    void add_sample(const process_sample & sample, const std::array<time_figures, call_kind_count> & times);
    const std::vector<process_sample> & samples() const { return samples_; }

    void print_whole_run(const std::array<time_figures, call_kind_count> & times) const;
    // Each kind's p50 over the run's first two minutes against its last two.
    void print_windows(const std::array<time_figures, call_kind_count> & opening,
                       const std::array<time_figures, call_kind_count> & closing) const;
    void print_memory(const memory_figures & memory, const std::vector<std::string> & names_before,
                      const std::vector<std::string> & names_after) const;
    // The kinds that never succeeded, or failed in more than 5 % of their
    // calls; the whole-table reads only in the growing load, which makes them.
    std::vector<std::string> idle_kinds(const std::array<time_figures, call_kind_count> & times,
                                        bool growing) const;

  private:
    std::vector<process_sample> samples_;
    std::vector<std::array<time_figures, call_kind_count>> sample_times_;
};

} // namespace soak_load
