#include "column_test_support.hpp"

#include "query_results/columns/column_json_index.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace column_test;
using namespace yvo::query;
using namespace std::string_view_literals;

struct json_case
{
    const char * name;
    std::string_view text;
    json_path path;
    std::string expected;
};

TEST(column_json_index, selections)
{
    const json_case cases[] = {
        {"compact", R"({ "a" : [1 , 2] })", {}, R"({"a":[1,2]})"},
        {"nested string", R"({"a":{"b":"x"}})", {"a", "b"}, "x"},
        {"nested object", R"({"a":{"b":"x"}})", {"a"}, R"({"b":"x"})"},
        {"index", R"({"a":[10,20,30]})", {"a", 2}, "30"},
        {"index past end", R"({"a":[10,20,30]})", {"a", 3}, ""},
        {"negative index", R"({"a":[10,20,30]})", {"a", -1}, ""},
        {"key on array", R"([1])", {"a"}, ""},
        {"index on object", R"({"a":1})", {0}, ""},
        {"escaped quote kept", R"({"a":"say \"hi\""})", {"a"}, R"(say \"hi\")"},
        {"lone string", R"("abc")", {}, "abc"},
        {"lone quote", R"(")", {}, ""},
        {"not json", R"({a:1})", {}, ""},
        {"terminating zero byte", "{\"a\":[10,20,30]}\0"sv, {"a", 2}, "30"},
    };
    for (const auto & c : cases) {
        const auto result = apply_json_index(strings({c.text}), c.path);
        EXPECT_EQ(result->value_type, yvo_query_result_string);
        EXPECT_EQ(texts_of(result), std::vector<std::string>{c.expected}) << c.name;
    }
}

TEST(column_json_index, rows_and_kinds)
{
    const auto column = strings({"", R"({"a":1})", "{a"});
    const auto result = apply_json_index(column, {"a"});
    EXPECT_EQ(texts_of(result), (std::vector<std::string>{"", "1", ""}));
    EXPECT_EQ(values_of<yvo::shared_buffer>(result)[0].get(), values_of<yvo::shared_buffer>(column)[0].get());
    const auto numbers = apply_json_index(ints({1, 2}), {});
    EXPECT_EQ(texts_of(numbers), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(seconds_of(numbers), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(apply_json_index(nullptr, {})->size(), 0u);
}

} // namespace YVO_FILE_ID
