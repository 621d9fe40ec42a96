#pragma once

#include <chrono>
#include <cstdio>

namespace yvo::version {

inline constexpr int major = 3;
inline constexpr int minor = 14;
inline constexpr int revision = 3;
inline constexpr const char * version_tag = "3.14.3";
inline constexpr const char * build_date = "2026-09-08 13:45:12 +0200";

int major_number() noexcept;
int minor_number() noexcept;
int revision_number() noexcept;

// Writes the version banner (version, source revision, build date, target,
// compiler, build type, cpu level and allocator) to `out`.
void print_version(const char * program_name, std::FILE * out);

// Reads "YYYY-MM-DD hh:mm:ss +hhmm" as seconds since the epoch in UTC; a text
// with fewer than the seven numbers (or one too large to read) gives the epoch.
// The fields are not range-checked.
std::chrono::sys_seconds parse_build_datetime(const char * text) noexcept;

// build_date as such a time point, computed once per process.
std::chrono::sys_seconds build_utc_time_point() noexcept;

} // namespace yvo::version
