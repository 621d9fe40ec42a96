#include "client/node_admin/config/column_options.hpp"
#include "client/node_admin/config/from_json.hpp"
#include "client/node_admin/config/program_options.hpp"
#include "client/node_admin/config/tiered_path.hpp"

#include <boost/json.hpp>
#include <boost/program_options.hpp>
#include <gtest/gtest.h>

namespace yvo::config {
namespace YVO_FILE_ID {

using json::detail::conversion_error;

TEST(tiered_path, reads_path_and_size)
{
    tiered_path tier;
    const auto [error, message] = from_json(R"({"path":"/data/hot","size":4096.0,"other":1})", tier);
    EXPECT_FALSE(error) << message;
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(tier, (tiered_path{"/data/hot", 4096}));
}

TEST(tiered_path, absent_members_keep_their_values)
{
    tiered_path tier{"/kept", 0};
    EXPECT_FALSE(from_json(R"({"size":7})", tier).first);
    EXPECT_EQ(tier, (tiered_path{"/kept", 7}));
    tiered_path fresh;
    EXPECT_FALSE(from_json(R"({"path":"/x"})", fresh).first);
    EXPECT_EQ(fresh.size, 0u);
}

TEST(tiered_path, path_of_the_wrong_kind)
{
    tiered_path tier;
    const auto [error, message] = from_json(R"({"path":5})", tier);
    EXPECT_EQ(error, conversion_error::expected_string);
    EXPECT_EQ(message, "At key 'path': Expected a string.\n<number>: 5");
}

TEST(tiered_path, size_rules)
{
    struct size_case
    {
        const char * text;
        bool fails;
        std::uint64_t size;
    };
    const size_case cases[] = {
        {R"({"size":-1})", true, 0},
        {R"({"size":2.5})", true, 0},
        {R"({"size":1e30})", true, 0},
        {R"({"size":"7"})", true, 99},
        {R"({"size":null})", true, 99},
        {R"({"size":18446744073709551615})", false, 18446744073709551615u},
        {R"({"size":4096.0})", false, 4096},
    };
    for (const auto & [text, fails, size] : cases) {
        tiered_path tier{"", 99};
        const auto [error, message] = from_json(text, tier);
        EXPECT_EQ(error == conversion_error::expected_number, fails) << text;
        EXPECT_EQ(tier.size, size) << text;
        if (fails) {
            EXPECT_TRUE(message.starts_with("At key 'size': Expected a number.\n<")) << message;
        }
    }
}

TEST(tiered_path, equality_compares_path_elements)
{
    EXPECT_EQ((tiered_path{"/a/b", 1}), (tiered_path{"/a//b", 1}));
    EXPECT_NE((tiered_path{"/a/b", 1}), (tiered_path{"/a/b", 2}));
    EXPECT_NE((tiered_path{"/a/b", 1}), (tiered_path{"/a/c", 1}));
}

TEST(from_json, document_that_is_not_an_object)
{
    tiered_path tier;
    const auto [error, message] = from_json("[1]", tier);
    EXPECT_EQ(error, conversion_error::expected_object);
    EXPECT_EQ(message, "At key '': Expected a JSON object.\n<null>: null");
}

TEST(from_json, parse_error_points_at_its_column)
{
    tiered_path tier;
    const auto [error, message] = from_json("{\"path\":\"/x\",\n\"s\" 1}", tier);
    EXPECT_TRUE(error);
    EXPECT_EQ(message, "At line 2: " + error.message() + ".\n\"s\" 1}\n    ^");

    const auto [third_error, third] = from_json("{\n\"a\":1,\nxy}", tier);
    EXPECT_TRUE(third.starts_with("At line 3: "));
    EXPECT_TRUE(third.ends_with("\nxy}\n^"));

    const auto [empty_error, empty] = from_json("", tier);
    EXPECT_EQ(empty, "At line 1: " + empty_error.message() + ".\n\n^");
}

TEST(from_json, parse_error_on_the_third_character_of_the_second_line)
{
    tiered_path tier;
    const auto [error, message] = from_json("{\"a\":1,\n\"b\"x}", tier);
    EXPECT_TRUE(message.starts_with("At line 2"));
    EXPECT_TRUE(message.ends_with("\n   ^")) << message;
}

TEST(column_options, map_entries_start_from_defaults)
{
    column_options_map options;
    options["kept"].block_size = 1;
    const auto [error, message] =
        from_json(R"({"zeta":{"block_size":4096,"additional_options":"x=1"},"alpha":{}})", options);
    ASSERT_FALSE(error) << message;
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options.begin()->first, "alpha");
    EXPECT_EQ(options.at("alpha"), column_options{});
    EXPECT_EQ(options.at("zeta").block_size, 4096u);
    EXPECT_EQ(options.at("zeta").additional_options, "x=1");
    EXPECT_EQ(options.at("zeta").table_mem_budget, 1'073'741'824u);
    EXPECT_EQ(options.at("kept").block_size, 1u);

    EXPECT_FALSE(from_json(R"({"zeta":{}})", options).first);
    EXPECT_EQ(options.at("zeta").block_size, 65'536u);
}

TEST(column_options, failures_name_the_entry_and_member)
{
    column_options_map options;
    auto [error, message] = from_json(R"({"cf":{"block_size":"big"}})", options);
    EXPECT_EQ(error, conversion_error::expected_number);
    EXPECT_EQ(message, "At key 'cf.block_size': Expected a number.\n<string>: \"big\"");

    std::tie(error, message) = from_json(R"({"cf":{"level_compaction_dynamic_level_bytes":1}})", options);
    EXPECT_EQ(error, conversion_error::expected_boolean);

    std::tie(error, message) = from_json(R"({"cf":3})", options);
    EXPECT_EQ(error, conversion_error::expected_object);
    EXPECT_EQ(message, "At key 'cf': Expected a JSON object.\n<number>: 3");

    std::tie(error, message) = from_json(R"([])", options);
    EXPECT_EQ(error, conversion_error::expected_object);
}

TEST(column_options, map_converter_as_a_member)
{
    // Failures inside are left to the caller, which reports them at the map's own key.
    const boost::json::value document = {{"cf", {{"block_size", "big"}}}};
    column_options_map options;
    EXPECT_EQ(json::detail::converter<column_options_map>::from_json_tree(document, options),
              conversion_error::expected_number);

    column_options_map untouched{{"x", {}}};
    EXPECT_FALSE(json::detail::converter<column_options_map>::from_json_tree(nullptr, untouched));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(number_rules, widths_and_signs)
{
    // A number wider than its member is refused like any out-of-range number,
    // never cut to its low bits.
    std::uint16_t narrow = 9;
    EXPECT_EQ(json::detail::converter<std::uint16_t>::from_json_tree(70000, narrow),
              conversion_error::expected_number);
    EXPECT_EQ(narrow, 0);
    EXPECT_FALSE(json::detail::converter<std::uint16_t>::from_json_tree(65535, narrow));
    EXPECT_EQ(narrow, 65535);
    std::uint32_t middle = 9;
    EXPECT_EQ(json::detail::converter<std::uint32_t>::from_json_tree(std::int64_t{4294967297}, middle),
              conversion_error::expected_number);
    EXPECT_EQ(middle, 0u);
    EXPECT_EQ(json::detail::converter<std::uint32_t>::from_json_tree(4294967296.0, middle),
              conversion_error::expected_number);
    std::int32_t signed_value = 9;
    EXPECT_EQ(json::detail::converter<std::int32_t>::from_json_tree(std::int64_t{2147483648}, signed_value),
              conversion_error::expected_integer);
    EXPECT_EQ(signed_value, 0);
    EXPECT_FALSE(
        json::detail::converter<std::int32_t>::from_json_tree(std::int64_t{-2147483648}, signed_value));
    EXPECT_EQ(signed_value, -2147483648);
    EXPECT_EQ(json::detail::converter<std::int32_t>::from_json_tree(std::uint64_t{9223372036854775808u},
                                                                    signed_value),
              conversion_error::expected_integer);
    EXPECT_EQ(signed_value, 0);
    std::int64_t wide = 5;
    EXPECT_EQ(json::detail::converter<std::int64_t>::from_json_tree(1.5, wide),
              conversion_error::expected_integer);
    EXPECT_FALSE(json::detail::converter<std::int64_t>::from_json_tree(-3.0, wide));
    EXPECT_EQ(wide, -3);
    std::uint64_t unsigned_value = 9;
    EXPECT_EQ(json::detail::converter<std::uint64_t>::from_json_tree(7.5, unsigned_value),
              conversion_error::expected_number);
    EXPECT_EQ(unsigned_value, 0u);
    EXPECT_FALSE(
        json::detail::converter<std::uint64_t>::from_json_tree(18446744073709549568.0, unsigned_value));
    EXPECT_EQ(unsigned_value, 18446744073709549568u);
}

TEST(program_options, option_text_is_read_as_json)
{
    namespace po = boost::program_options;
    po::options_description options;
    options.add_options()("tier", po::value<tiered_path>())("columns", po::value<column_options_map>());

    const char * good[] = {"program", "--tier", R"({"path":"/t","size":5})", "--columns", R"({"cf":{}})"};
    po::variables_map values;
    po::store(po::parse_command_line(5, good, options), values);
    EXPECT_EQ(values["tier"].as<tiered_path>(), (tiered_path{"/t", 5}));
    EXPECT_EQ(values["columns"].as<column_options_map>().count("cf"), 1u);

    const char * bad[] = {"program", "--tier", R"({"path":5})"};
    po::variables_map refused;
    EXPECT_THROW(po::store(po::parse_command_line(3, bad, options), refused), po::validation_error);

    const char * twice[] = {"program", "--tier", "{}", "--tier", "{}"};
    po::variables_map repeated;
    EXPECT_THROW(po::store(po::parse_command_line(5, twice, options), repeated), po::multiple_occurrences);
}

} // namespace YVO_FILE_ID
} // namespace yvo::config
