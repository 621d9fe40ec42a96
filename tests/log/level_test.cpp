#include "log/level.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace YVO_FILE_ID {

using yvo::log::level;

TEST(level, names_of_every_value)
{
    const std::pair<int, const char *> cases[] = {{0, "detailed"}, {1, "debug"},   {2, "info"},
                                                  {3, "warning"},  {4, "error"},   {5, "panic"},
                                                  {6, "unknown"},  {9, "unknown"}, {255, "unknown"}};
    for (const auto & [value, name] : cases) {
        std::ostringstream out;
        out << static_cast<level>(value);
        EXPECT_EQ(out.str(), name) << value;
        EXPECT_EQ(yvo::log::level_name(static_cast<level>(value)), name) << value;
    }
}

TEST(level, reading_words_and_numbers)
{
    const std::pair<const char *, int> cases[] = {
        {"detailed", 0}, {"debug", 1}, {"info", 2}, {"warning", 3},
        {"error", 4},    {"panic", 5}, {"12", 12},  {"+3", 3},
        {"-1", 255},     {"258", 2},   {"7abc", 7}, {"99999999999999999999", 255},
    };
    for (const auto & [text, value] : cases) {
        std::istringstream in{text};
        level lvl = level::panic;
        in >> lvl;
        EXPECT_FALSE(in.fail()) << text;
        EXPECT_EQ(static_cast<int>(lvl), value) << text;
    }
}

TEST(level, a_number_read_back_is_written_as_unknown)
{
    std::istringstream in{"12"};
    level lvl = level::info;
    in >> lvl;
    std::ostringstream out;
    out << lvl;
    EXPECT_EQ(out.str(), "unknown");
}

TEST(level, a_word_without_digits_fails_and_keeps_the_level)
{
    for (const char * text : {"Warning", "abc", "-", "+x", ""}) {
        std::istringstream in{text};
        level lvl = level::warning;
        in >> lvl;
        EXPECT_TRUE(in.fail()) << text;
        EXPECT_EQ(lvl, level::warning) << text;
    }
}

TEST(level, reads_one_word_at_a_time)
{
    std::istringstream in{"  error\tdebug"};
    level first{}, second{};
    in >> first >> second;
    EXPECT_EQ(first, level::error);
    EXPECT_EQ(second, level::debug);
}

} // namespace YVO_FILE_ID
