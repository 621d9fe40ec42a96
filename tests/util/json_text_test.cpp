#include "util/json/error.hpp"
#include "util/json/text.hpp"
#include "util/text_location.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace yvo::json {
namespace YVO_FILE_ID {

TEST(json_parse, whole_text_or_an_error_with_its_offset)
{
    boost::json::value value = 1;
    auto [error, offset] = parse("", value);
    EXPECT_TRUE(error);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(value, boost::json::object{});

    std::tie(error, offset) = parse(R"({"a":1} x)", value);
    EXPECT_TRUE(error);
    EXPECT_EQ(value, boost::json::object{});

    std::tie(error, offset) = parse(R"({"a" 1})", value);
    EXPECT_TRUE(error);
    EXPECT_EQ(offset, 5u);

    std::tie(error, offset) = parse(R"({"a":[1,2.5,"x"]})", value);
    EXPECT_FALSE(error);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(value.at("a").as_array().size(), 3u);
}

TEST(json_parse, default_limits)
{
    boost::json::value value;
    for (const char * refused : {"[1,]", "// c\n1", "NaN", "\"\xff\"",
                                 "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
        EXPECT_TRUE(parse(refused, value).first) << refused;
    }
    EXPECT_FALSE(parse("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", value).first);
}

TEST(json_generate, compact_and_string_forms)
{
    const boost::json::value object = {{"a", 1}, {"b", "x y"}};
    EXPECT_EQ(generate(object), R"({"a":1,"b":"x y"})");
    EXPECT_EQ(generate_string(boost::json::string{"abc"}), "abc");
    EXPECT_EQ(generate_string(boost::json::string{"a\"b"}), R"(a\"b)");
    EXPECT_EQ(generate_string(42), "42");
    EXPECT_EQ(generate_string(boost::json::string{}), "");

    const auto null_bytes = generate_as_buffer(nullptr);
    ASSERT_EQ(null_bytes->size(), 5u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(null_bytes->data()), 5),
              std::string_view("null\0", 5));

    const auto string_bytes = generate_string_as_buffer(boost::json::string{"abc"});
    EXPECT_EQ(string_bytes->view().as_string_view(), "abc");
}

TEST(json_generate, pretty_layout)
{
    const boost::json::value document = {{"a", {1, 2}}, {"b", boost::json::object{}}};
    EXPECT_EQ(generate_pretty(document, 4), "{\n"
                                            "    \"a\": [\n"
                                            "        1,\n"
                                            "        2\n"
                                            "    ],\n"
                                            "    \"b\": {}\n"
                                            "}");
    EXPECT_EQ(generate_pretty(3.5, 4), "3.5E0");
    EXPECT_EQ(generate_pretty(boost::json::array{}, 8), "[]");
    boost::json::array nested;
    nested.emplace_back(boost::json::array{1});
    EXPECT_EQ(generate_pretty(nested, 2), "[\n  [\n    1\n  ]\n]");
    EXPECT_EQ(generate_pretty(boost::json::value{{"k\"", nullptr}}, 0), "{\n\"k\\\"\": null\n}");
    EXPECT_THROW(generate_pretty(1, -1), std::length_error);
}

TEST(json_type_names, by_kind)
{
    EXPECT_EQ(get_type_name(nullptr), "null");
    EXPECT_EQ(get_type_name(true), "boolean");
    EXPECT_EQ(get_type_name(-1), "number");
    EXPECT_EQ(get_type_name(std::uint64_t{1}), "number");
    EXPECT_EQ(get_type_name(1.5), "number");
    EXPECT_EQ(get_type_name(boost::json::string{}), "string");
    EXPECT_EQ(get_type_name(boost::json::array{}), "JSON array");
    EXPECT_EQ(get_type_name(boost::json::object{}), "JSON object");
}

TEST(json_category, messages)
{
    const auto & category = json_category();
    EXPECT_STREQ(category.name(), "json");
    const std::pair<int, const char *> cases[] = {
        {0, "No error"},
        {0x10001, "Expected null"},
        {0x10002, "Expected a JSON object"},
        {0x10004, "Expected a string"},
        {0x10006, "Expected a number"},
        {0x10007, "Expected an integer number"},
        {0x1000B, "Expected a log level"},
        {0x1000C, "Unknown error code"},
        {1, "Unknown error code"},
    };
    for (const auto & [value, text] : cases)
        EXPECT_EQ(category.message(value), text) << value;
    EXPECT_TRUE(make_error_code(detail::conversion_error::expected_id).failed());
    EXPECT_FALSE(boost::system::error_code(0, category).failed());
}

TEST(get_line, locates_the_line_of_a_position)
{
    const std::string_view text = "first\r\nsecond line\nthird";
    const char * begin = text.data();
    const char * end = begin + text.size();
    EXPECT_EQ(get_line(begin, end, begin + 2), std::make_pair(std::size_t{1}, std::string_view{"first"}));
    EXPECT_EQ(get_line(begin, end, begin + 9),
              std::make_pair(std::size_t{2}, std::string_view{"second line"}));
    EXPECT_EQ(get_line(begin, end, end), std::make_pair(std::size_t{3}, std::string_view{"third"}));
    EXPECT_EQ(get_line(begin, end, begin + 9).second.data(), begin + 7);
    EXPECT_EQ(get_line(begin + 1, end, begin).first, 0u);
    EXPECT_TRUE(get_line(begin, end - 1, end).second.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::json
