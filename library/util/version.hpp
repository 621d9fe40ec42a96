#pragma once

namespace yvo::version {

inline constexpr int major = 3;
inline constexpr int minor = 14;
inline constexpr int revision = 3;
inline constexpr const char * version_tag = "3.14.3";
inline constexpr const char * build_date = "2026-09-08 13:45:12 +0200";

} // namespace yvo::version
