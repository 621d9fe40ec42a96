#include "time/tzif_footer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::util;

void put_big_endian(std::string & out, std::uint64_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

// A header: magic, version, 15 reserved bytes, then the six counts.
std::string header(char version, std::uint32_t transitions, std::uint32_t types, std::uint32_t characters,
                   std::uint32_t leap_seconds = 0)
{
    std::string out = "TZif";
    out += version;
    out.append(15, '\0');
    for (const std::uint32_t count : {types, types, leap_seconds, transitions, types, characters})
        put_big_endian(out, count, 4);
    return out;
}

// A data block of `times` (4 or 8 bytes wide) alternating between two
// types, with the abbreviations "EST" and "EDT" and no leap second.
std::string data_block(const std::vector<std::int64_t> & transitions, int width,
                       std::uint32_t leap_seconds = 0)
{
    std::string out;
    for (const std::int64_t t : transitions)
        put_big_endian(out, static_cast<std::uint64_t>(t), width);
    for (std::size_t i = 0; i < transitions.size(); ++i)
        out += static_cast<char>(i % 2);
    const auto type = [&](std::int32_t offset, bool summer, std::uint8_t abbreviation) {
        put_big_endian(out, static_cast<std::uint32_t>(offset), 4);
        out += static_cast<char>(summer);
        out += static_cast<char>(abbreviation);
    };
    type(-18000, false, 0);
    type(-14400, true, 4);
    out += std::string{"EST\0EDT\0", 8};
    for (std::uint32_t i = 0; i < leap_seconds; ++i) {
        put_big_endian(out, 78796800 + i, width);
        put_big_endian(out, i + 1, 4);
    }
    out += std::string{"\0\0\0\0", 4}; // standard/wall and UT/local indicators
    return out;
}

std::string zone_file(char version, const std::vector<std::int64_t> & transitions, const std::string & footer,
                      std::uint32_t leap_seconds = 0)
{
    const auto count = static_cast<std::uint32_t>(transitions.size());
    std::vector<std::int64_t> narrow;
    for (const std::int64_t t : transitions)
        if (t >= INT32_MIN && t <= INT32_MAX) narrow.push_back(t);
    std::string out = header(version, static_cast<std::uint32_t>(narrow.size()), 2, 8, leap_seconds) +
                      data_block(narrow, 4, leap_seconds);
    if (version == '\0') return out;
    return out + header(version, count, 2, 8, leap_seconds) + data_block(transitions, 8, leap_seconds) +
           "\n" + footer + "\n";
}

TEST(tzif_footer, the_last_transition_and_the_rule)
{
    const std::vector<std::int64_t> transitions = {-1633280400, 2140668000, 4102444800};
    for (const char version : {'2', '3', '4'}) {
        const auto footer = parse_tzif_footer(zone_file(version, transitions, "EST5EDT,M3.2.0,M11.1.0"));
        ASSERT_TRUE(footer.has_value()) << version;
        // The 64-bit block's last time, beyond what 32 bits hold.
        EXPECT_EQ(footer->last_transition, std::optional<std::int64_t>{4102444800});
        EXPECT_EQ(footer->rule_text, "EST5EDT,M3.2.0,M11.1.0");
    }
    // Leap-second records are skipped with their own width.
    EXPECT_EQ(parse_tzif_footer(zone_file('2', transitions, "EST5", 3)), (tzif_footer{4102444800, "EST5"}));
    // No transition: the rule holds throughout; an empty footer says nothing.
    EXPECT_EQ(parse_tzif_footer(zone_file('2', {}, "UTC0")), (tzif_footer{std::nullopt, "UTC0"}));
    EXPECT_EQ(parse_tzif_footer(zone_file('2', {0}, "")), (tzif_footer{0, ""}));
}

TEST(tzif_footer, bytes_that_are_not_a_whole_zone_file)
{
    const std::string whole = zone_file('2', {0, 100}, "EST5EDT,M3.2.0,M11.1.0");
    // Version 1 has no footer.
    EXPECT_FALSE(parse_tzif_footer(zone_file('\0', {0, 100}, "")).has_value());
    // Cut anywhere, even right before the closing line feed.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(parse_tzif_footer(whole.substr(0, size)).has_value()) << size;
    std::string bad_magic = whole;
    bad_magic[0] = 't';
    EXPECT_FALSE(parse_tzif_footer(bad_magic).has_value());
    std::string bad_second_magic = whole;
    bad_second_magic[header('2', 2, 2, 8).size() + data_block({0, 100}, 4).size()] = 'x';
    EXPECT_FALSE(parse_tzif_footer(bad_second_magic).has_value());
    // Counts far beyond the bytes: refused, not read past the end.
    std::string huge = whole;
    huge.replace(20 + 3 * 4, 4, "\xff\xff\xff\xff");
    EXPECT_FALSE(parse_tzif_footer(huge).has_value());
    std::string huge_second = whole;
    huge_second.replace(header('2', 2, 2, 8).size() + data_block({0, 100}, 4).size() + 20 + 5 * 4, 4,
                        "\xff\xff\xff\xff");
    EXPECT_FALSE(parse_tzif_footer(huge_second).has_value());
    // The footer must open with a line feed.
    std::string no_line_feed = whole;
    no_line_feed[whole.size() - std::string{"EST5EDT,M3.2.0,M11.1.0"}.size() - 2] = ' ';
    EXPECT_FALSE(parse_tzif_footer(no_line_feed).has_value());
}

TEST(tzif_footer, read_from_the_zone_folder)
{
    const auto new_york = read_tzif_footer("America/New_York");
    ASSERT_TRUE(new_york.has_value());
    EXPECT_EQ(new_york->rule_text, "EST5EDT,M3.2.0,M11.1.0");
    // The database lists the transitions up to 2037: the last, 2037-11-01T06:00Z.
    EXPECT_EQ(new_york->last_transition, std::optional<std::int64_t>{2140668000});
    EXPECT_EQ(read_tzif_footer("Asia/Tokyo")->rule_text, "JST-9");
    for (const char * name : {"", "/etc/passwd", "../zoneinfo/America/New_York", "America/../Asia/Tokyo",
                              "Nowhere/Atlantis", "America"})
        EXPECT_FALSE(read_tzif_footer(name).has_value()) << name;
}

} // namespace YVO_FILE_ID
