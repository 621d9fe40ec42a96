#pragma once

// What the programs that measure the library through its public interface
// alone share: a statement run for its outcome, a push of one row into each
// of many hourly shards, the process's CPU time and its memory figures from
// /proc.

#include <yvo/yvo.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace yvo::bench {

// Runs `text`; a failure is printed with its message.
inline bool run_statement(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, text.c_str(), &result);
    yvo_release(handle, result);
    if (error == yvo_e_ok) return true;
    std::fprintf(stderr, "%s: %s\n", text.c_str(), yvo_error(error));
    return false;
}

// One row into each of `shards` hours from `first_hour_s` on, its v seven
// times the hour's number; a failure is printed with its message.
inline bool push_hourly_shards(yvo_handle_t handle, const char * table_name, std::size_t shards,
                               std::int64_t first_hour_s, yvo_exp_batch_push_mode_t mode)
{
    constexpr std::int64_t hour_s = 3600;
    std::vector<yvo_timespec_t> times(shards);
    std::vector<std::int64_t> values(shards);
    for (std::size_t i = 0; i < shards; ++i) {
        times[i] = {first_hour_s + static_cast<std::int64_t>(i) * hour_s, 0};
        values[i] = static_cast<std::int64_t>(i) * 7;
    }
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = table_name;
    table.data = {shards, 1, times.data(), columns};
    const yvo_error_t error = yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
    if (error != yvo_e_ok) std::fprintf(stderr, "push: %s\n", yvo_error(error));
    return error == yvo_e_ok;
}

// The process's CPU time (user and system) in seconds.
inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes.
inline std::uint64_t status_bytes(const std::string & field)
{
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    return 0;
}

} // namespace yvo::bench
