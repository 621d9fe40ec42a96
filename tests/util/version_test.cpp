#include "util/version.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

namespace yvo::version {
namespace YVO_FILE_ID {

TEST(version, numbers_and_tag)
{
    EXPECT_EQ(std::string_view{version_tag}, "3.14.3");
    EXPECT_EQ(major_number(), 3);
    EXPECT_EQ(minor_number(), 14);
    EXPECT_EQ(revision_number(), 3);
}

TEST(version, parse_build_datetime)
{
    const std::pair<const char *, std::int64_t> cases[] = {
        {"2026-09-08 13:45:12 +0200", 1788867912},
        {"2026-09-08 13:45:12 -0330", 1788887712},
        {"2026-09-08 13:45:12", 0},
        {"1970-01-01 00:00:00 +0000", 0},
        {"2000-02-29 00:00:00 +0000", 951782400},
        {"", 0},
        {"99999999999-01-01 00:00:00 +0000", 0},
    };
    for (const auto & [text, seconds] : cases) {
        EXPECT_EQ(parse_build_datetime(text).time_since_epoch().count(), seconds) << text;
    }
    EXPECT_EQ(parse_build_datetime(nullptr).time_since_epoch().count(), 0);
}

TEST(version, extreme_fields_do_not_overflow)
{
    // Every field at the largest int: computed in 64 bits, never wrapping.
    const auto point =
        parse_build_datetime("2147483647-2147483647-2147483647 2147483647:2147483647:2147483647 "
                             "-2147483647");
    EXPECT_GT(point.time_since_epoch().count(), 0);
}

TEST(version, build_time_point_is_the_build_date)
{
    EXPECT_EQ(build_utc_time_point().time_since_epoch().count(), 1788867912);
}

TEST(version, banner)
{
    char * text = nullptr;
    std::size_t size = 0;
    std::FILE * stream = ::open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    print_version("yvo", stream);
    std::fclose(stream);
    const std::unique_ptr<char, decltype(&std::free)> owned{text, &std::free};
    const std::string banner{text, size};

    const std::regex layout{"\nyvo version: 3\\.14\\.3\n"
                            "build: [0-9a-f]{40}\n"
                            "date: 2026-09-08 13:45:12 \\+0200\n\n"
                            "target: [^\n]+-[^\n]+-[^\n]*\n"
                            "compiler: [^\n]+ \\([^\n]+\\)\n\n"
                            "build type: [^\n]*\n"
                            "cpu: [^\n]+\n"
                            "memory allocator: tbb\n\n"
                            "[^\n]+\n"};
    EXPECT_TRUE(std::regex_match(banner, layout)) << banner;
}

} // namespace YVO_FILE_ID
} // namespace yvo::version
