// Every operator against every pair of operand kinds: a pair the table
// accepts computes, a pair it refuses fails with the one type error. Then the
// table itself against the rules written out by hand.

#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::sample_values;

constexpr std::array binary_operations{operation::equal,
                                       operation::not_equal,
                                       operation::less,
                                       operation::less_equal,
                                       operation::greater,
                                       operation::greater_equal,
                                       operation::plus,
                                       operation::minus,
                                       operation::times,
                                       operation::divide,
                                       operation::modulus,
                                       operation::bitwise_and,
                                       operation::match,
                                       operation::no_match,
                                       operation::insensitive_match,
                                       operation::no_insensitive_match,
                                       operation::in,
                                       operation::concat};

class kind_matrix : public ::testing::TestWithParam<operation>
{
};

TEST_P(kind_matrix, accepted_pairs_compute_and_refused_pairs_fail)
{
    const operation op = GetParam();
    for (std::size_t l = 0; l < value_kind_count; ++l)
        for (std::size_t r = 0; r < value_kind_count; ++r) {
            const auto lk = static_cast<value_kind>(l);
            const auto rk = static_cast<value_kind>(r);
            SCOPED_TRACE(::testing::Message()
                         << operation_name(op) << " left kind " << l << " right kind " << r);
            const evaluator_value left = sample_values().of(lk);
            const evaluator_value right = sample_values().of(rk);
            if (accepts(op, lk, rk))
                EXPECT_NO_THROW(combine(op, left, right));
            else {
                try {
                    combine(op, left, right);
                    ADD_FAILURE() << "accepted a refused pair";
                } catch (const std::invalid_argument & e) {
                    EXPECT_STREQ(e.what(), "Invalid types for operation");
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(every_operator, kind_matrix, ::testing::ValuesIn(binary_operations),
                         [](const auto & info) { return std::string{operation_name(info.param)}; });

TEST(kind_matrix_unary, negation_cast_and_time_zone_accept_only_their_kinds)
{
    const at_time_zone utc{"UTC", nullptr};
    for (std::size_t k = 0; k < value_kind_count; ++k) {
        const auto kind = static_cast<value_kind>(k);
        SCOPED_TRACE(::testing::Message() << "kind " << k);
        const evaluator_value operand = sample_values().of(kind);
        EXPECT_EQ(accepts(unary_operation_kind::negation, kind), [&] {
            try {
                negate(operand);
                return true;
            } catch (const std::invalid_argument &) {
                return false;
            }
        }());
        EXPECT_EQ(accepts(unary_operation_kind::cast, kind), [&] {
            try {
                cast_to_epoch(cast_type::epoch_s, operand);
                return true;
            } catch (const std::invalid_argument &) {
                return false;
            }
        }());
        EXPECT_EQ(accepts(unary_operation_kind::at_time_zone, kind), [&] {
            try {
                in_time_zone(utc, operand);
                return true;
            } catch (const std::invalid_argument &) {
                return false;
            }
        }());
        EXPECT_NO_THROW(is_null_of(operand));
        EXPECT_NO_THROW(to_column_condition_type(operand));
    }
}

using enum value_kind;

struct table_case
{
    operation op;
    value_kind left;
    value_kind right;
    bool accepted;
};

// The operators' rules written out by hand, case by case.
TEST(operand_kind_table, holds_the_written_rules)
{
    const table_case cases[] = {
        {operation::plus, int64, string, false},
        {operation::plus, string, string_reference, true},
        {operation::minus, string, string, false},
        {operation::times, string, int64, false},
        {operation::plus, null, row_selection, true},
        {operation::equal, null, regex_reference, true},
        {operation::less, bool_column, null, true},
        {operation::bitwise_and, null, int64, false},
        {operation::concat, null, string, false},
        {operation::match, string, null, false},
        {operation::divide, boolean, boolean, false},
        {operation::divide, boolean, int64, true},
        {operation::divide, int64, boolean, true},
        {operation::modulus, boolean, boolean, false},
        {operation::modulus, int64, boolean, true},
        {operation::modulus, boolean, int64, true},
        {operation::modulus, int64, float64, true},
        {operation::modulus, float64, float64, true},
        {operation::modulus, double_column, int64, true},
        {operation::bitwise_and, boolean, boolean, true},
        {operation::bitwise_and, int64, float64, false},
        {operation::equal, symbol_column, blob_column, false},
        {operation::equal, blob_column, symbol_column, false},
        {operation::equal, symbol_column, string, true},
        {operation::equal, blob_column, string_column, true},
        {operation::plus, symbol_column, string, false},
        {operation::equal, find_reference, find_reference, true},
        {operation::not_equal, find_reference, find_reference, true},
        {operation::less, find_reference, find_reference, false},
        {operation::less, regex_reference, regex_reference, true},
        {operation::in, int64, string_list, true},
        {operation::in, int64, int64, false},
        {operation::in, int64, null, false},
        {operation::in, null, int64_list, true},
        {operation::in, int64, bool_column, false},
        {operation::in, row_selection, int64_list, true},
        {operation::concat, int64, int64, true},
        {operation::concat, blob_column, int64_column, true},
        {operation::concat, float64, string, false},
        {operation::equal, row_selection, row_selection, false},
        {operation::equal, bool_column, bool_column, false},
        {operation::equal, bool_column, int64, false},
        {operation::less, string, timestamp_column, false},
        {operation::equal, timestamp, int64, false},
        {operation::match, blob_column, string, false},
        {operation::match, int64_list, regex_reference, false},
        {operation::match, symbol_column, regex_reference, true},
        {operation::logical_and, regex_reference, bool_column, true},
    };
    for (const table_case & c : cases)
        EXPECT_EQ(accepts(c.op, c.left, c.right), c.accepted)
            << operation_name(c.op) << " " << static_cast<int>(c.left) << " " << static_cast<int>(c.right);

    EXPECT_FALSE(accepts(unary_operation_kind::cast, string));
    EXPECT_TRUE(accepts(unary_operation_kind::cast, null));
    EXPECT_TRUE(accepts(unary_operation_kind::at_time_zone, null));
    EXPECT_FALSE(accepts(unary_operation_kind::negation, string));
    EXPECT_TRUE(accepts(unary_operation_kind::negation, boolean));
    EXPECT_TRUE(accepts(unary_operation_kind::agg_timestamp, null));
    EXPECT_FALSE(accepts(unary_operation_kind::agg_timestamp, timestamp));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
