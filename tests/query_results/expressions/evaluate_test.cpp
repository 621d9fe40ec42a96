#include "evaluator_samples.hpp"

#include "errors/map_error.hpp"
#include "language/conditions/variable_replacements.hpp"
#include "language/parse/parse_where.hpp"

#include <gtest/gtest.h>
#include <yvo/error.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::bits_of;

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

evaluator_value value_of(const conditional_expression & e)
{
    const column_value_map none;
    auto result = evaluate(e, {}, none);
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : evaluator_value{};
}

boost::system::error_code error_of(const conditional_expression & e)
{
    const column_value_map none;
    auto result = evaluate(e, {}, none);
    EXPECT_FALSE(result.has_value());
    return result ? boost::system::error_code{} : result.error();
}

conditional_expression failing()
{
    return make_condition(plus{}, std::int64_t{1}, std::string{"a"});
}

TEST(evaluate, literals_and_failures)
{
    EXPECT_EQ(std::get<std::int64_t>(value_of(make_condition(divide{}, std::int64_t{7}, std::int64_t{2}))),
              3);
    EXPECT_EQ(std::get<std::string>(value_of(make_condition(concat{}, std::int64_t{12}, std::int64_t{34}))),
              "1234");
    EXPECT_EQ(std::get<std::string>(value_of(make_condition(plus{}, std::string{"ab"}, std::string{"cd"}))),
              "abcd");
    EXPECT_EQ(
        std::get<std::int64_t>(value_of(make_condition(bitwise_and{}, std::int64_t{12}, std::int64_t{10}))),
        8);
    EXPECT_TRUE(std::get<bool>(value_of(make_condition(equal{}, null_value{}, null_value{}))));
    EXPECT_FALSE(std::get<bool>(value_of(make_condition(equal{}, std::string{}, std::string{}))));
    EXPECT_TRUE(std::get<bool>(value_of(make_condition(is_null{}, null_value{}))));
    EXPECT_TRUE(std::get<bool>(value_of(make_condition(
        in_{}, std::int64_t{3}, condition_set<double>{ordered_set<double>::from({1.0, 3.0})}))));
    EXPECT_FALSE(std::get<bool>(value_of(make_condition(
        in_{}, std::string{""}, condition_set<std::string>{ordered_set<std::string>::from({""})}))));

    const boost::system::error_code code = error_of(failing());
    EXPECT_EQ(code, make_error_code(error::invalid_query_expression));
    EXPECT_EQ(client::map_error(code, yvo_e_origin_input), yvo_e_invalid_query);
    EXPECT_EQ(error_of(make_condition(concat{}, std::string{"a"}, null_value{})), code);
    EXPECT_EQ(error_of(make_condition(cast{cast_type{5}}, timespec{1, 0})), code);
    EXPECT_EQ(error_of(make_condition(divide{}, true, false)), code);
}

TEST(evaluate, and_and_or_stop_when_the_left_side_decides)
{
    const auto none = value_of(make_condition(and_{}, false, failing()));
    EXPECT_EQ(std::get<column_condition_type>(none).state, selection_state::no_rows);
    const auto all = value_of(make_condition(or_{}, true, failing()));
    EXPECT_EQ(std::get<column_condition_type>(all).state, selection_state::all_rows);
    EXPECT_TRUE(error_of(make_condition(and_{}, true, failing())));
    const regex r;
    const auto undetermined_and_all = value_of(make_condition(and_{}, regex{}, true));
    EXPECT_EQ(std::get<column_condition_type>(undetermined_and_all).state, selection_state::undetermined);
    const auto undetermined_or_none = value_of(make_condition(or_{}, regex{}, false));
    EXPECT_EQ(std::get<column_condition_type>(undetermined_or_none).state, selection_state::undetermined);
    EXPECT_EQ(std::get<column_condition_type>(value_of(make_condition(or_{}, regex{}, true))).state,
              selection_state::all_rows);
}

TEST(evaluate, and_and_or_combine_bitmaps_word_by_word)
{
    std::vector<std::int64_t> a(100), b(100);
    for (std::size_t i = 0; i < 100; ++i) {
        a[i] = i % 2;
        b[i] = i % 3 == 0;
    }
    testing::two_columns both{and_{}, std::span<const std::int64_t>{a}, std::span<const std::int64_t>{b}};
    const auto intersection = std::get<column_condition_type>(*both.value());
    testing::two_columns either{or_{}, std::span<const std::int64_t>{a}, std::span<const std::int64_t>{b}};
    const auto union_ = std::get<column_condition_type>(*either.value());
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(intersection.rows.bits.test(i), a[i] && b[i]);
        EXPECT_EQ(union_.rows.bits.test(i), a[i] || b[i]);
    }
}

// The rows `where` selects of the int64 column c = [0, NULL, 5, 2] (and of
// the double column d = [0.0, NaN, 5e-324, 2.0] and the string column
// s = [red, NULL, rust, blue]).
std::vector<int> selected(std::string_view where)
{
    auto [matched, tree, message] = parse_where("WHERE " + std::string{where});
    EXPECT_TRUE(matched) << where << ": " << message;
    static const std::vector<std::int64_t> c{0, min64, 5, 2};
    static const std::vector<double> d{0.0, std::numeric_limits<double>::quiet_NaN(), 5e-324, 2.0};
    static const std::vector<std::string> s{"red", "", "rust", "blue"};
    const function_columns names{{native_function{aggregation_type::none, identifier{"c"}}, {{}, 1, {}}},
                                 {native_function{aggregation_type::none, identifier{"d"}}, {{}, 2, {}}},
                                 {native_function{aggregation_type::none, identifier{"s"}}, {{}, 3, {}}}};
    const auto replaced = get_variable_replacements(std::move(tree), names, {});
    column_value_map columns;
    columns.emplace(1, std::span<const std::int64_t>{c});
    columns.emplace(2, std::span<const double>{d});
    columns.emplace(3, std::span<const std::string>{s});
    const auto rows = evaluate_condition(replaced.expression, replaced.replacements, columns);
    EXPECT_TRUE(rows.has_value()) << where;
    std::vector<int> bits;
    for (std::size_t i = 0; rows && i < c.size(); ++i)
        bits.push_back(rows->bits.test(i) ? 1 : 0);
    return bits;
}

// A test with a NULL operand is unknown, and NOT of it too: NOT keeps only
// the rows where the test is known and false, so that p, NOT p and the rows
// where p is unknown part the rows between them.
TEST(evaluate, not_of_an_unknown_test_selects_no_row)
{
    struct row
    {
        std::string_view where;
        std::vector<int> rows;
    };
    for (const row & r : {
             row{"c > 3", {0, 0, 1, 0}},
             row{"NOT (c > 3)", {1, 0, 0, 1}},
             row{"NOT (c <= 3)", {0, 0, 1, 0}},
             row{"NOT (c = 2)", {1, 0, 1, 0}},
             row{"NOT (c != 2)", {0, 0, 0, 1}},
             row{"NOT (c < 2)", {0, 0, 1, 1}},
             row{"NOT (c >= 2)", {1, 0, 0, 0}},
             row{"NOT (c = NULL)", {0, 0, 0, 0}},
             row{"NOT NOT (c > 3)", {0, 0, 1, 0}},
             row{"NOT (c > 3 AND c < 9)", {1, 0, 0, 1}},
             row{"NOT (c > 3 OR c < 1)", {0, 0, 0, 1}},
             row{"NOT (c > 3 OR c IS NULL)", {1, 0, 0, 1}},
             row{"NOT (c BETWEEN 1 AND 4)", {1, 0, 1, 0}},
             row{"NOT (c IN (2, 5))", {1, 0, 0, 0}},
             row{"NOT (c IS NULL)", {1, 0, 1, 1}},
             row{"NOT c", {1, 0, 0, 0}},
             row{"NOT (d + 1 > 3)", {1, 0, 1, 1}},
             row{"NOT (d > 1.0)", {1, 0, 1, 0}},
             row{"NOT (d = 0.0)", {0, 0, 1, 1}},
             row{"NOT d", {1, 0, 0, 0}},
             row{"NOT (d IN (0.0))", {0, 0, 1, 1}},
             row{"s LIKE 'r%'", {1, 0, 1, 0}},
             row{"NOT (s LIKE 'r%')", {0, 0, 0, 1}},
             row{"NOT (s ~ 'b.*')", {1, 0, 1, 0}},
             row{"NOT (s !~* 'R.*')", {1, 0, 1, 0}},
             row{"NOT (s ILIKE 'B%' OR c > 3)", {1, 0, 0, 0}},
             row{"s !~ 'b.*'", {1, 0, 1, 0}},
         }) {
        EXPECT_EQ(selected(r.where), r.rows) << r.where;
    }
}

TEST(evaluate, identifiers_resolve_by_node_and_symbol_tables_give_texts)
{
    const std::vector<std::int64_t> codes{7, min64};
    testing::two_columns tree{equal{}, std::span<const std::int64_t>{codes}, std::string{"AAPL"}};
    const symbol_table symbols{{7, "AAPL"}};
    tree.replacements[0].symbols = &symbols;
    EXPECT_EQ(bits_of(*tree.value()), (std::vector<int>{1, 0}));
    // Unknown codes fail the evaluation.
    const std::vector<std::int64_t> unknown{8};
    testing::two_columns missing{equal{}, std::span<const std::int64_t>{unknown}, std::string{"AAPL"}};
    missing.replacements[0].symbols = &symbols;
    EXPECT_FALSE(missing.value().has_value());
    // No replacement, or no column: NULL.
    testing::two_columns absent{equal{}, null_value{}, null_value{}};
    absent.columns.clear();
    EXPECT_TRUE(std::get<bool>(*absent.value()));
}

TEST(evaluate, symbol_codes_resolve_to_texts_and_null_codes_to_empty)
{
    const std::vector<std::int64_t> codes{7, min64};
    const symbol_table symbols{{7, "AAPL"}};
    conditional_expression e = identifier{"s"};
    const std::vector<variable_replacement> replacements{{1, &e, {}, &symbols}};
    column_value_map columns;
    columns.emplace(1, std::span<const std::int64_t>{codes});
    EXPECT_EQ(std::get<std::vector<std::string>>(*evaluate(e, replacements, columns)),
              (std::vector<std::string>{"AAPL", ""}));
    columns[1] = std::int64_t{8};
    EXPECT_EQ(evaluate(e, replacements, columns).error(), make_error_code(error::invalid_query_expression));
    columns[1] = 1.5;
    EXPECT_FALSE(evaluate(e, replacements, columns).has_value());
}

TEST(evaluate, aggregations_arrive_as_columns)
{
    const conditional_expression e = make_condition(aggregation_op{}, identifier{"x"});
    const std::vector<variable_replacement> replacements{{4, &e, {}, nullptr}};
    column_value_map columns;
    const auto missing = evaluate(e, replacements, columns);
    EXPECT_EQ(std::get<column_condition_type>(*missing).state, selection_state::undetermined);
    EXPECT_EQ(evaluate_condition(e, replacements, columns)->bits.count(), 0u);
    columns.emplace(4, std::int64_t{3});
    EXPECT_EQ(std::get<std::int64_t>(*evaluate(e, replacements, columns)), 3);
    // Without a replacement the operand is evaluated: NULL passes, values fail.
    EXPECT_TRUE(std::holds_alternative<null_value>(*evaluate(e, {}, columns)));
    EXPECT_FALSE(evaluate(make_condition(aggregation_op{}, std::int64_t{1}), {}, columns).has_value());
    EXPECT_TRUE(std::holds_alternative<null_value>(
        *evaluate(make_condition(agg_timestamp{}, null_value{}), {}, columns)));
    EXPECT_FALSE(evaluate(make_condition(agg_timestamp{}, timespec{1, 0}), {}, columns).has_value());
}

TEST(evaluate, json_paths_read_symbol_and_blob_rows)
{
    const std::string document{R"({"a":{"b":[1,2]},"c":"x"})"};
    const std::vector<slice> rows{testing::slice_of(document)};
    conditional_expression e = identifier{"j"};
    std::get<identifier>(e.base()).json_path = {std::string{"a"}, std::string{"b"}, std::int32_t{1}};
    const std::vector<variable_replacement> replacements{{1, &e, {}, nullptr}};
    column_value_map columns;
    columns.emplace(1, std::span<const slice>{rows});
    EXPECT_EQ(std::get<std::vector<std::string>>(*evaluate(e, replacements, columns)),
              std::vector<std::string>{"2"});
    std::get<identifier>(e.base()).json_path = {std::string{"c"}};
    EXPECT_EQ(std::get<std::vector<std::string>>(*evaluate(e, replacements, columns)),
              std::vector<std::string>{"\"x\""});
    std::get<identifier>(e.base()).json_path = {std::string{"missing"}};
    EXPECT_FALSE(evaluate(e, replacements, columns).has_value());
    columns[1] = std::vector<std::string>{document};
    EXPECT_TRUE(std::holds_alternative<null_value>(*evaluate(e, replacements, columns)));
}

TEST(evaluate_condition, bitmaps_of_the_row_count)
{
    const conditional_expression one_is_one = make_condition(equal{}, std::int64_t{1}, std::int64_t{1});
    column_value_map columns;
    auto rows = evaluate_condition(one_is_one, {}, columns);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_TRUE(rows->bits.test(0));
    const std::vector<std::int64_t> five(5, 1);
    columns.emplace(3, std::span<const std::int64_t>{five});
    rows = evaluate_condition(one_is_one, {}, columns);
    EXPECT_EQ(rows->bits.count(), 5u);
    rows = evaluate_condition(regex{}, {}, columns);
    EXPECT_EQ(rows->size(), 5u);
    EXPECT_EQ(rows->bits.count(), 0u);
    EXPECT_FALSE(evaluate_condition(failing(), {}, columns).has_value());
    EXPECT_EQ(*evaluate_condition_expanded(make_condition(not_{}, false)), selection_state::all_rows);
    EXPECT_EQ(*evaluate_condition_expanded(regex{}), selection_state::undetermined);
}

TEST(evaluate_unary, negation_cast_and_time_zone)
{
    EXPECT_EQ(std::get<std::int64_t>(negate(min64)), min64);
    EXPECT_FALSE(std::get<bool>(negate(true)));
    EXPECT_TRUE(std::signbit(std::get<double>(negate(0.0))));
    EXPECT_EQ(std::get<timespec>(negate(timespec{5, 0})), (timespec{0, 0}));
    EXPECT_EQ(std::get<timespec>(negate(timespec{-3, 0})), (timespec{3, 0}));
    EXPECT_TRUE(std::get<timespec>(negate(timespec::null())).is_null());
    EXPECT_THROW(negate(std::string{"a"}), std::invalid_argument);

    const timespec t{1, 500000000};
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_ns, t)), 1500000000);
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_us, t)), 1500000);
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_ms, t)), 1500);
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_s, t)), 1);
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_s, timespec{-1, 500000000})), 0);
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_ns, timespec::null())), min64);
    // Beyond int64 nanoseconds: NULL, not a wrapped count.
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_ns, timespec{10'000'000'000, 0})), min64);
    EXPECT_EQ(std::get<std::int64_t>(cast_to_epoch(cast_type::epoch_s, timespec{10'000'000'000, 0})),
              10'000'000'000);
    EXPECT_TRUE(
        std::get<std::vector<std::int64_t>>(cast_to_epoch(cast_type{5}, std::vector<timespec>{})).empty());
    EXPECT_TRUE(std::holds_alternative<null_value>(cast_to_epoch(cast_type::epoch_s, null_value{})));

    const at_time_zone paris{"Europe/Paris", nullptr};
    EXPECT_TRUE(std::get<timespec>(in_time_zone(paris, timespec::null())).is_null());
    // 2021-01-15 (UTC+1) and 2021-07-15 (UTC+2), on either side of a change.
    const auto shifted = std::get<std::vector<timespec>>(
        in_time_zone(paris, std::vector<timespec>{{1610668800, 7}, {1626307200, 0}}));
    EXPECT_EQ(shifted[0], (timespec{1610668800 + 3600, 7}));
    EXPECT_EQ(shifted[1], (timespec{1626307200 + 7200, 0}));
    EXPECT_NO_THROW(in_time_zone(paris, timespec{min64, 5}));
    // New York keeps its summer time after 2037: 2038-07-01T12:00Z is 08:00.
    const at_time_zone new_york{"America/New_York", nullptr};
    EXPECT_EQ(std::get<timespec>(in_time_zone(new_york, timespec{2161598400, 0})),
              (timespec{2161598400 - 4 * 3600, 0}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
