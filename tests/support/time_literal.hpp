#pragma once

// The query language's form of a second since the epoch (UTC, whole
// seconds), for tests that write statements about the times they stored.

#include <cstdint>
#include <ctime>
#include <string>

namespace yvo::test {

inline std::string time_literal(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

} // namespace yvo::test
