#include "util/version.hpp"

#include "util/build_facts.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cstdint>
#include <string_view>

namespace yvo::version {

int major_number() noexcept
{
    return major;
}

int minor_number() noexcept
{
    return minor;
}

int revision_number() noexcept
{
    return revision;
}

void print_version(const char * program_name, std::FILE * out)
{
    const build_facts & facts = this_build();
    fmt::print(out, "\n{} version: {}\nbuild: {}\ndate: {}\n\n", program_name, version_tag,
               facts.source_revision, build_date);
    fmt::print(out, "target: {}-{}-{}\ncompiler: {} ({})\n\n", facts.processor, facts.system,
               facts.kernel_release, facts.compiler, facts.compiler_version);
    fmt::print(out, "build type: {}\ncpu: {}\nmemory allocator: {}\n\n", facts.build_type, facts.cpu,
               facts.memory_allocator);
    fmt::print(out, "Kestrune client library. All rights reserved.\n");
}

namespace {

bool is_space(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads the fields of "%d-%d-%d %d:%d:%d %d" the way scanf does (blanks before
// a number skipped, optional sign, a blank in the pattern matching any run of
// blanks), but a number too large for an int stops the reading instead of
// being undefined.
int scan_fields(std::string_view text, std::int64_t (&fields)[7]) noexcept
{
    constexpr std::string_view separators[] = {"-", "-", " ", ":", ":", " "};
    int count = 0;
    for (;;) {
        while (!text.empty() && is_space(text.front()))
            text.remove_prefix(1);
        bool negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        int magnitude = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
        if (error != std::errc{}) return count;
        fields[count] = negative ? -std::int64_t{magnitude} : magnitude;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        if (++count == 7) return count;

        const std::string_view separator = separators[count - 1];
        if (separator == " ") {
            while (!text.empty() && is_space(text.front()))
                text.remove_prefix(1);
        } else {
            if (!text.starts_with(separator)) return count;
            text.remove_prefix(separator.size());
        }
    }
}

// Days from 1970-01-01 to the proleptic Gregorian date; fields out of their
// ranges roll over instead of failing. All in 64 bits, so nothing overflows.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

} // namespace

std::chrono::sys_seconds parse_build_datetime(const char * text) noexcept
{
    std::int64_t f[7] = {};
    if (text == nullptr || scan_fields(text, f) < 7) return std::chrono::sys_seconds{};
    const std::int64_t zone = f[6];
    const std::int64_t seconds = days_from_civil(f[0], f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5] -
                                 (zone / 100 * 3600 + zone % 100 * 60);
    return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
}

std::chrono::sys_seconds build_utc_time_point() noexcept
{
    static const std::chrono::sys_seconds point = parse_build_datetime(build_date);
    return point;
}

} // namespace yvo::version
