// Column records turned into descriptions, renamings and name buffers, with
// the checks' codes and messages.

#include "client/tables/column_descriptions.hpp"
#include "records/aggregation/final_result.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::client;
using yvo::kernel::column_type;

std::string_view text(boost::asio::const_buffer bytes)
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

yvo_ts_column_type_t type(int value)
{
    return static_cast<yvo_ts_column_type_t>(value);
}

struct flat_case
{
    std::vector<yvo_ts_column_info_ex_t> columns;
    yvo_error_t code;
    std::vector<std::string> messages;
};

class flat_descriptions : public ::testing::TestWithParam<flat_case>
{
};

TEST_P(flat_descriptions, refused_with_code_and_message)
{
    const auto & param = GetParam();
    error_trace trace;
    const auto result =
        make_column_descriptions(std::span<const yvo_ts_column_info_ex_t>{param.columns}, trace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), param.code);
    EXPECT_EQ(trace, param.messages);
}

INSTANTIATE_TEST_SUITE_P(
    column_descriptions, flat_descriptions,
    ::testing::Values(
        // The reserved column of another type, even alone.
        flat_case{{{"$timestamp", yvo_ts_column_int64, nullptr}},
                  yvo_e_invalid_argument,
                  {"The type of the reserved column '$timestamp' must be TIMESTAMP."}},
        flat_case{{{"$timestamp", yvo_ts_column_timestamp, nullptr},
                   {"$timestamp", yvo_ts_column_timestamp, nullptr}},
                  yvo_e_invalid_argument,
                  {"The reserved column '$timestamp' must be unique."}},
        flat_case{
            {{"$x", yvo_ts_column_double, nullptr}}, yvo_e_reserved_alias, {"Got reserved column '$x'."}},
        flat_case{
            {{"..x", yvo_ts_column_double, nullptr}}, yvo_e_reserved_alias, {"Got reserved column '..x'."}},
        flat_case{{{"s", yvo_ts_column_symbol, "$t"}}, yvo_e_reserved_alias, {"Got reserved column '$t'."}},
        flat_case{{{"s", yvo_ts_column_symbol, ""}},
                  yvo_e_invalid_argument,
                  {"Expected symbol table name for column 's'."}},
        // No message for these.
        flat_case{{{"", yvo_ts_column_double, nullptr}}, yvo_e_invalid_argument, {}},
        flat_case{{{nullptr, yvo_ts_column_double, nullptr}}, yvo_e_invalid_argument, {}},
        flat_case{{{"a", yvo_ts_column_uninitialized, nullptr}}, yvo_e_invalid_argument, {}},
        flat_case{{{"a", type(6), nullptr}}, yvo_e_invalid_argument, {}},
        flat_case{{{"a", yvo_ts_column_double, "t"}}, yvo_e_invalid_argument, {}},
        flat_case{{{"a", yvo_ts_column_double, nullptr},
                   {"b", yvo_ts_column_int64, nullptr},
                   {"a", yvo_ts_column_blob, nullptr}},
                  yvo_e_invalid_argument,
                  {}}));

TEST(column_descriptions, the_reserved_column_is_left_out)
{
    const yvo_ts_column_info_t columns[] = {{"a", yvo_ts_column_double},
                                            {"$timestamp", yvo_ts_column_timestamp}};
    error_trace trace;
    const auto result = make_column_descriptions(std::span<const yvo_ts_column_info_t>{columns}, trace);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(text((*result)[0].name), std::string_view("a\0", 2));
    EXPECT_EQ((*result)[0].type, column_type::double_);
    EXPECT_EQ((*result)[0].symtable.size(), 0u);
    EXPECT_TRUE(trace.empty());
}

TEST(column_descriptions, names_that_are_not_reserved)
{
    // "$" further on, a single leading dot, and names that differ by case.
    const yvo_ts_column_info_ex_t columns[] = {{"a$b", yvo_ts_column_double, ""},
                                               {".a", yvo_ts_column_int64, nullptr},
                                               {"A", yvo_ts_column_string, nullptr},
                                               {"s", yvo_ts_column_symbol, "tab"}};
    error_trace trace;
    const auto result = make_column_descriptions(std::span<const yvo_ts_column_info_ex_t>{columns}, trace);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 4u);
    EXPECT_EQ(text((*result)[3].symtable), "tab");
    EXPECT_EQ((*result)[3].type, column_type::symbol);
}

TEST(column_descriptions, only_the_low_byte_of_a_flat_type_counts)
{
    const yvo_ts_column_info_t columns[] = {{"a", type(0x102)}};
    error_trace trace;
    const auto result = make_column_descriptions(std::span<const yvo_ts_column_info_t>{columns}, trace);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)[0].type, column_type::int64);
}

TEST(column_descriptions, a_flat_symbol_column_has_no_table_field)
{
    const yvo_ts_column_info_t columns[] = {{"s", yvo_ts_column_symbol}};
    error_trace trace;
    const auto result = make_column_descriptions(std::span<const yvo_ts_column_info_t>{columns}, trace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(trace, std::vector<std::string>{"Expected symbol table name for column 's'."});
}

TEST(column_descriptions, parsed_columns)
{
    using yvo::query::column_description;
    error_trace trace;
    const std::vector<column_description> accepted{{"$timestamp", column_type::timestamp, std::nullopt},
                                                   {"s", column_type::symbol, "tab"},
                                                   {"x", column_type::double_, std::nullopt}};
    const auto result = make_column_descriptions(std::span<const column_description>{accepted}, trace);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ(text((*result)[0].name), std::string_view("s\0", 2));
    EXPECT_EQ(text((*result)[0].symtable), "tab");

    // A present but empty symbol table fails as an empty name.
    const std::vector<column_description> empty_table{{"x", column_type::double_, std::string{}}};
    const auto refused = make_column_descriptions(std::span<const column_description>{empty_table}, trace);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), yvo_e_invalid_argument);

    const std::vector<column_description> reserved{{"..x", column_type::double_, std::nullopt}};
    const auto named = make_column_descriptions(std::span<const column_description>{reserved}, trace);
    ASSERT_FALSE(named.has_value());
    EXPECT_EQ(named.error(), yvo_e_reserved_alias);
    EXPECT_EQ(trace, std::vector<std::string>{"Got reserved column '..x'."});
}

TEST(column_renamings, checks_of_old_and_new_names)
{
    error_trace trace;
    const std::vector<column_renaming> renamings{{"$timestamp", "t"}, {"a", "b"}};
    const auto result = make_column_renamings(renamings, trace);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ(text((*result)[0].old_name), std::string_view("$timestamp\0", 11));
    EXPECT_EQ(text((*result)[1].new_name), std::string_view("b\0", 2));

    struct refusal
    {
        column_renaming renaming;
        yvo_error_t code;
        std::vector<std::string> messages;
    };
    for (const auto & [renaming, code, messages] :
         {refusal{{"", "b"}, yvo_e_invalid_argument, {}},
          refusal{{"..a", "b"}, yvo_e_reserved_alias, {"Got reserved column '..a'."}},
          refusal{{"a", "$b"}, yvo_e_reserved_alias, {"Got reserved column '$b'."}},
          refusal{{"a", ""}, yvo_e_invalid_argument, {}}}) {
        error_trace refused_trace;
        const std::vector<column_renaming> one{renaming};
        const auto refused = make_column_renamings(one, refused_trace);
        ASSERT_FALSE(refused.has_value()) << renaming.old_name << " -> " << renaming.new_name;
        EXPECT_EQ(refused.error(), code);
        EXPECT_EQ(refused_trace, messages);
    }
}

TEST(column_names_buffers, one_buffer_per_checked_name)
{
    error_trace trace;
    const std::vector<std::string> names{"a", "bc"};
    const auto result = make_column_names_buffers(names, trace);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ(text((*result)[1]), std::string_view("bc\0", 3));

    for (const std::string & name : {std::string{"$a"}, std::string{"..a"}, std::string{}}) {
        error_trace refused_trace;
        const std::vector<std::string> one{name};
        const auto refused = make_column_names_buffers(one, refused_trace);
        ASSERT_FALSE(refused.has_value()) << name;
        EXPECT_EQ(refused.error(), name.empty() ? yvo_e_invalid_argument : yvo_e_reserved_alias);
        EXPECT_EQ(refused_trace.size(), name.empty() ? 0u : 1u);
    }
}

TEST(aggregate_input, ranges_and_types)
{
    using yvo::aggregation::final_result;
    auto input = [](yvo::aggregation_type kind, yvo::timespec begin, yvo::timespec end) {
        final_result result{kind};
        result.range_begin = begin;
        result.range_end = end;
        return result;
    };
    const std::vector<final_result> accepted{input(yvo::aggregation_type::count, {1, 0}, {2, 0}),
                                             input(yvo::aggregation_type::sum, {3, 5}, {3, 5})};
    const auto result = transform_aggregate_input(accepted);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0].type, yvo::aggregation_type::count);
    EXPECT_EQ((*result)[0].range.end, (yvo::timespec{2, 0}));
    // An empty range is taken.
    EXPECT_TRUE((*result)[1].range.empty());

    for (const auto & refused : {input(yvo::aggregation_type::none, {1, 0}, {2, 0}),
                                 input(yvo::aggregation_type::count, {2, 0}, {1, 0}),
                                 input(yvo::aggregation_type::count, {2, 5}, {2, 4})}) {
        const std::vector<final_result> one{refused};
        const auto outcome = transform_aggregate_input(one);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), yvo_e_invalid_argument);
    }
}

} // namespace YVO_FILE_ID
