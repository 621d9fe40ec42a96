#include "column_test_support.hpp"

#include "query_results/columns/column_text_ops.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::query::op_concat;
using yvo::query::op_conditional;

using namespace std::string_view_literals;

column_ptr empty_of(yvo_query_result_value_type_t kind)
{
    return yvo::query::make_result_column(kind);
}

struct concat_case
{
    const char * name;
    column_ptr left;
    column_ptr right;
    yvo_query_result_value_type_t kind;
    std::vector<std::string> expected;
};

TEST(column_concatenation, points)
{
    const concat_case cases[] = {
        {"int then string", ints({-42}), strings({"abc"}), 5, {"-42abc"}},
        {"string then int", strings({"x"}), ints({0}), 5, {"x0"}},
        {"last zero byte dropped", strings({"ab\0"sv}), strings({"def"}), 5, {"abdef"}},
        {"only one zero byte dropped", strings({"ab\0\0"sv}), strings({"c"}), 5, {std::string("ab\0c", 4)}},
        {"zero byte alone adds nothing", strings({"\0"sv}), strings({"xyz"}), 5, {"xyz"}},
        {"two zero bytes give null", strings({"\0"sv}), strings({"\0"sv}), 5, {""}},
        {"null int gives null", ints({null_int}), strings({"abc"}), 5, {""}},
        {"blob with blob", strings({"a"}, 1), strings({"b"}, 1), 1, {"ab"}},
        {"blob with string", strings({"a"}, 1), strings({"b"}), 5, {"ab"}},
        {"int with blob", ints({7}), strings({"b"}, 1), 5, {"7b"}},
        {"broadcast of null", strings({""}), strings({"a", "b", "c"}), 5, {"", "", ""}},
        {"right broadcast", strings({"a", "b"}), strings({"!"}), 5, {"a!", "b!"}},
    };
    for (const auto & c : cases) {
        const auto result = op_concat(c.left, c.right);
        EXPECT_EQ(result->value_type, c.kind) << c.name;
        EXPECT_EQ(texts_of(result), c.expected) << c.name;
    }
    // Unpartnered points of a merge are null; unpartnered nulls disappear.
    const auto left = column_of<yvo::shared_buffer>(5, {{1, text("ab")}, {3, text("")}});
    const auto right = column_of<yvo::shared_buffer>(5, {{2, text("cd")}, {4, text("ef")}});
    const auto merged = op_concat(left, right);
    EXPECT_EQ(seconds_of(merged), (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_EQ(texts_of(merged), (std::vector<std::string>{"", "", ""}));
}

TEST(column_concatenation, refused_kinds)
{
    const std::pair<yvo_query_result_value_type_t, yvo_query_result_value_type_t> refused[] = {
        {2, 2}, {4, 5}, {0, 5}, {3, 5}, {5, 6}, {-1, 5}, {5, -1}};
    for (const auto & [l, r] : refused)
        EXPECT_EQ(code_of([&] { op_concat(empty_of(l), empty_of(r)); }), yvo_e_incompatible_type)
            << l << " " << r;
    EXPECT_EQ(code_of([] { op_concat(nullptr, strings({"a"})); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { op_concat(ints({1}), ints({2})); }), yvo_e_incompatible_type);
    EXPECT_EQ(op_concat(empty_of(1), empty_of(1))->value_type, yvo_query_result_blob);
    EXPECT_EQ(op_concat(empty_of(2), empty_of(1))->value_type, yvo_query_result_string);
}

TEST(column_conditional, picks_by_position)
{
    // A NULL condition (a comparison with NULL) is not true: ELSE.
    const auto condition = ints({0, null_int, 5});
    const auto picked = op_conditional(condition, strings({"A"}), strings({"B"}));
    EXPECT_EQ(texts_of(picked), (std::vector<std::string>{"B", "B", "A"}));
    EXPECT_EQ(seconds_of(picked), (std::vector<std::int64_t>{1, 2, 3}));

    // Branch timestamps are not read; a longer branch gives its first values.
    const auto yes = column_of<std::int64_t>(4, {{10, 1}, {11, 2}, {12, 3}, {13, 4}});
    const auto no = column_of<std::int64_t>(2, {{20, -1}});
    const auto counted = op_conditional(ints({1, 0, 1}), yes, no);
    EXPECT_EQ(counted->value_type, yvo_query_result_count);
    EXPECT_EQ(values_of<std::int64_t>(counted), (std::vector<std::int64_t>{1, -1, 3}));
    EXPECT_EQ(seconds_of(counted), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(op_conditional(ints({1}), no, yes)->value_type, yvo_query_result_int64);

    EXPECT_EQ(op_conditional(ints({}), empty_of(3), empty_of(3))->value_type, yvo_query_result_timestamp);
    const auto none = op_conditional(ints({1, 0}), series<double>(-1, {1.5}), doubles({2.5, 3.5}));
    EXPECT_EQ(none->value_type, yvo_query_result_none);
    EXPECT_EQ(values_of<double>(none), (std::vector<double>{1.5, 3.5}));
    EXPECT_EQ(op_conditional(ints({1}), strings({"a"}, 1), strings({"b"}))->value_type,
              yvo_query_result_blob);
}

// The type a result column announces for IF x > 0 THEN x ELSE 0 over a
// double x is double: an int64 or count branch beside a double one is read
// as doubles, its NULL staying NULL, whichever branch it is.
TEST(column_conditional, integer_branch_beside_double_is_read_as_doubles)
{
    const auto condition = ints({1, 0, null_int});
    for (const bool integer_first : {true, false}) {
        const auto integers = integer_first ? ints({7, null_int, 9}) : ints({null_int, 8, 9});
        const auto reals = doubles({0.5, 1.5, 2.5});
        const auto picked = integer_first ? op_conditional(condition, integers, reals)
                                          : op_conditional(condition, reals, integers);
        EXPECT_EQ(picked->value_type, yvo_query_result_double);
        EXPECT_EQ(values_of<double>(picked), integer_first ? (std::vector<double>{7.0, 1.5, 2.5})
                                                           : (std::vector<double>{0.5, 8.0, 9.0}));
    }
    const auto counted =
        op_conditional(ints({1, 0}), column_of<std::int64_t>(4, {{1, 3}, {2, null_int}}), doubles({0.25}));
    EXPECT_EQ(counted->value_type, yvo_query_result_double);
    EXPECT_EQ(values_of<double>(counted), (std::vector<double>{3.0, 0.25}));
    const auto null_integer = op_conditional(ints({1, 0}), ints({null_int}), doubles({1.0}));
    const auto values = values_of<double>(null_integer);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], 1.0);
}

// A branch of kind none that holds no value (a column no table has) takes
// the other branch's kind; NULL in that kind's storage.
TEST(column_conditional, null_branch_takes_the_other_kind)
{
    const auto none = series<double>(-1, {std::nan(""), std::nan("")});
    const auto texts = op_conditional(ints({1, 0}), strings({"a", "b"}), none);
    EXPECT_EQ(texts->value_type, yvo_query_result_string);
    EXPECT_EQ(texts_of(texts), (std::vector<std::string>{"a", ""}));
    const auto integers = op_conditional(ints({1, 0}), none, ints({4, 5}));
    EXPECT_EQ(integers->value_type, yvo_query_result_int64);
    EXPECT_EQ(values_of<std::int64_t>(integers), (std::vector<std::int64_t>{null_int, 5}));

    const auto nulls = yvo::query::nulls_of_kind(*series<double>(-1, {std::nan(""), std::nan("")}),
                                                 yvo_query_result_timestamp);
    EXPECT_EQ(nulls->value_type, yvo_query_result_timestamp);
    const auto & points = std::get<yvo::detail::result_column_storage<yvo::timespec>>(nulls->storage);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_TRUE(points.values[0].is_null());
    EXPECT_TRUE(points.values[1].is_null());
}

TEST(column_conditional, refusals)
{
    // Condition kinds other than int64.
    for (yvo_query_result_value_type_t kind : {4, 0, 3})
        EXPECT_EQ(code_of([&] { op_conditional(empty_of(kind), ints({1}), ints({2})); }),
                  yvo_e_incompatible_type)
            << kind;
    EXPECT_EQ(code_of([] { op_conditional(ints({1}), ints({1}), strings({"b"})); }), yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { op_conditional(ints({1}), empty_of(3), doubles({2.0})); }),
              yvo_e_incompatible_type);
    // A branch of neither one point nor enough points.
    EXPECT_EQ(code_of([] {
                  op_conditional(ints({1, 0, 1}), ints({1, 2}), ints({3}));
              }),
              yvo_e_incompatible_type);
    EXPECT_EQ(code_of([] { op_conditional(ints({1, 0}), ints({1}), ints({})); }), yvo_e_incompatible_type);
    // Missing operands are empty columns of kind none, never dereferenced.
    EXPECT_EQ(code_of([] { op_conditional(nullptr, ints({1}), ints({2})); }), yvo_e_incompatible_type);
    const auto empty = op_conditional(ints({}), nullptr, nullptr);
    EXPECT_EQ(empty->value_type, yvo_query_result_none);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(code_of([] { op_conditional(ints({1}), nullptr, doubles({1.0})); }), yvo_e_incompatible_type);
}

} // namespace YVO_FILE_ID
