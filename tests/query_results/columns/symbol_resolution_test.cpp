#include "query_results/columns/symbol_resolution.hpp"

#include "client/support/log_capture.hpp"
#include "time/day_clock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace YVO_FILE_ID {

using namespace yvo::query;
using namespace yvo::aggregation;
using code_map = std::unordered_map<std::int64_t, std::string>;
using pending_set = std::unordered_set<std::int64_t>;
constexpr std::int64_t null_code = symbols::null_code;

std::shared_ptr<timestamped_column> codes_column()
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_int64);
    auto & s = std::get<yvo::detail::result_column_storage<std::int64_t>>(column->storage);
    std::int64_t t = 0;
    for (std::int64_t code : std::initializer_list<std::int64_t>{7, null_code, 7, 9})
        s.push_back({++t, 0}, code);
    return column;
}

std::vector<std::string> texts_of(const timestamped_column & column)
{
    std::vector<std::string> out;
    for (const auto & v :
         std::get<yvo::detail::result_column_storage<yvo::shared_buffer>>(column.storage).values)
        out.emplace_back(v->view().as_string_view());
    return out;
}

TEST(symbol_resolution, collects_then_replaces)
{
    auto column = codes_column();
    code_map known{{9, "nine"}};
    pending_set pending;
    symbols::visit_symbol_codes(*column, known, pending);
    EXPECT_EQ(pending, (pending_set{7}));
    known.emplace(7, "seven");
    symbols::resolve_symbol_codes(*column, known, "table");
    EXPECT_EQ(column->value_type, yvo_query_result_string);
    EXPECT_EQ(texts_of(*column), (std::vector<std::string>{"seven", "", "seven", "nine"}));
    EXPECT_EQ(std::get<2>(column->storage).timestamps[3], (yvo::timespec{4, 0}));
}

TEST(symbol_resolution, unknown_codes_are_logged_once_per_point)
{
    yvo::client::test_support::log_capture capture;
    auto column = codes_column();
    symbols::resolve_symbol_codes(*column, code_map{{9, "nine"}}, "table");
    EXPECT_EQ(texts_of(*column), (std::vector<std::string>{"", "", "", "nine"}));
    const auto messages = capture.messages();
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "could not resolve symbol code 7 in symtable table"), 2);
}

TEST(symbol_resolution, a_column_of_another_kind_is_left_as_it_was)
{
    timestamped_column doubles{yvo_query_result_double};
    doubles.partial_results.emplace(yvo::timespec{1, 0}, yvo::data_point<std::int64_t>{{1, 0}, 3, 1});
    pending_set pending;
    EXPECT_THROW(symbols::visit_symbol_codes(doubles, code_map{}, pending), std::bad_variant_access);
    EXPECT_THROW(symbols::resolve_symbol_codes(doubles, code_map{}, "t"), std::bad_variant_access);
    EXPECT_EQ(doubles.value_type, yvo_query_result_double);
    EXPECT_EQ(doubles.partial_results.begin()->second.index(), 5u);
}

TEST(symbol_resolution, partial_and_final_results)
{
    const code_map known{{3, "three"}, {4, "four"}};
    const auto point =
        symbols::resolve_code_aggregation(partial_result{yvo::data_point<std::int64_t>{{5, 6}, 3, 2}}, known);
    const auto & symbol = std::get<yvo::data_point<symbol_result>>(point.as_variant());
    EXPECT_EQ(symbol.timestamp, (yvo::timespec{5, 6}));
    EXPECT_EQ(symbol.count, 2u);
    EXPECT_EQ(symbol.value.value->view().as_string_view(), "three");

    const auto sum = symbols::resolve_code_aggregation(
        partial_result{accumulation_result<std::int64_t>{4, 1.5, 3}}, known);
    EXPECT_EQ(std::get<symbol_accumulation_result>(sum.as_variant()).count, 4u);

    yvo::frequency_map<std::int64_t> map;
    map.counts = {{3, 4}, {100, 2}, {101, 5}};
    const auto texts = std::get<yvo::frequency_map<yvo::shared_buffer>>(
        symbols::resolve_code_aggregation(partial_result{map}, known).as_variant());
    ASSERT_EQ(texts.counts.size(), 2u);
    EXPECT_EQ(texts.counts.at(yvo::make_shared_buffer(yvo::slice{std::string_view{"three"}})), 4u);
    // Unknown codes keep their frequencies under the empty text.
    EXPECT_EQ(texts.counts.at(yvo::make_shared_buffer(yvo::slice{})), 7u);

    final_result count{yvo::aggregation_type::count};
    count.value = count_result_t{12};
    EXPECT_EQ(std::get<count_result_t>(symbols::resolve_code_aggregation(count, known).value).count, 12u);
    final_result code{yvo::aggregation_type::max};
    code.value = int_result_t{4, 4.0};
    EXPECT_EQ(std::get<symbol_result>(symbols::resolve_code_aggregation(code, known).value)
                  .value->view()
                  .as_string_view(),
              "four");
    final_result number{yvo::aggregation_type::sum};
    number.value = 2.0;
    EXPECT_THROW(symbols::resolve_code_aggregation(number, known), std::bad_variant_access);
    pending_set pending;
    symbols::visit_aggregation_codes(code, code_map{}, pending);
    EXPECT_EQ(pending, (pending_set{4}));
}

TEST(clocks, days_and_seconds)
{
    using yvo::time::day_clock;
    using yvo::time::second_clock;
    EXPECT_EQ(day_clock::today_of((86'400LL + 5 * 3600) * 1'000'000'000), (yvo::timespec{86'400, 0}));
    EXPECT_EQ(day_clock::today_of(-1), (yvo::timespec{-86'400, 0}));
    EXPECT_EQ(second_clock::of(-1'500'000'000), (yvo::timespec{-1, -500'000'000}));
    EXPECT_EQ(day_clock::tomorrow().tv_sec - day_clock::today().tv_sec, 86'400);
}

} // namespace YVO_FILE_ID
