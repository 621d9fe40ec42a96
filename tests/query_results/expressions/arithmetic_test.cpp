#include "evaluator_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr double inf = std::numeric_limits<double>::infinity();

template <typename T> T as(const evaluator_value & v)
{
    return std::get<T>(v);
}

TEST(arithmetic_scalars, bools_ints_and_doubles)
{
    EXPECT_TRUE(as<bool>(arithmetic(operation::plus, true, true)));
    EXPECT_TRUE(as<bool>(arithmetic(operation::minus, true, true)));
    EXPECT_FALSE(as<bool>(arithmetic(operation::minus, false, true)));
    EXPECT_TRUE(as<bool>(arithmetic(operation::minus, false, false)));
    EXPECT_FALSE(as<bool>(arithmetic(operation::times, true, false)));
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::plus, true, std::int64_t{1})), 2);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::times, std::int64_t{2}, false)), 0);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::minus, std::int64_t{5}, true)), 4);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::plus, max64, std::int64_t{1})), min64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::minus, -max64, std::int64_t{2})), max64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::times, max64, std::int64_t{2})), -2);
    EXPECT_EQ(as<double>(arithmetic(operation::plus, std::int64_t{1}, 2.5)), 3.5);
    EXPECT_EQ(as<double>(arithmetic(operation::times, false, 2.5)), 0.0);
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(operation::times, false, inf))));
}

TEST(arithmetic_scalars, division_and_modulus_never_trap)
{
    using op = operation;
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, std::int64_t{7}, std::int64_t{2})), 3);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, std::int64_t{-7}, std::int64_t{2})), -3);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, std::int64_t{7}, std::int64_t{0})), min64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, std::int64_t{7}, false)), min64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, std::int64_t{1}, true)), 1);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, true, std::int64_t{2})), 0);
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::divide, 7.0, 0.0))));
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::divide, 7.0, -0.0))));
    // By zero NULL whatever the kinds, as the select list and the nodes
    // divide (an infinity kept other rows after a join than the nodes keep).
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::divide, std::int64_t{7}, 0.0))));
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::divide, std::int64_t{7}, -0.0))));
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::divide, 7.0, std::int64_t{0}))));
    EXPECT_EQ(as<double>(arithmetic(op::divide, 7.0, 0.5)), 14.0);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, std::int64_t{-7}, std::int64_t{3})), -1);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, std::int64_t{7}, std::int64_t{-3})), 1);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, std::int64_t{7}, std::int64_t{0})), min64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, std::int64_t{7}, true)), 0);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, std::int64_t{7}, false)), min64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, true, std::int64_t{2})), 1);
    EXPECT_EQ(as<double>(arithmetic(op::modulus, 5.0, 3.0)), -1.0);
    EXPECT_EQ(as<double>(arithmetic(op::modulus, 6.0, 4.0)), -2.0);
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::modulus, 5.0, 0.0))));
    // A double on either side, as the select list takes it.
    EXPECT_EQ(as<double>(arithmetic(op::modulus, std::int64_t{7}, 4.0)), -1.0);
    EXPECT_EQ(as<double>(arithmetic(op::modulus, 7.0, std::int64_t{4})), -1.0);
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(op::modulus, std::int64_t{7}, -0.0))));
    // The quotient and remainder of the smallest value by -1 do not fit.
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::divide, min64, std::int64_t{-1})), min64);
    EXPECT_EQ(as<std::int64_t>(arithmetic(op::modulus, min64, std::int64_t{-1})), min64);
    EXPECT_THROW(arithmetic(op::divide, true, false), std::invalid_argument);
    EXPECT_EQ(as<double>(arithmetic(op::modulus, std::int64_t{5}, 2.0)), 1.0);
    EXPECT_THROW(arithmetic(op::modulus, true, false), std::invalid_argument);
    EXPECT_TRUE(std::holds_alternative<null_value>(arithmetic(op::divide, null_value{}, std::string{"abc"})));
}

TEST(arithmetic_runs, int64_nulls_stay_null_through_every_operator)
{
    const std::vector<std::int64_t> column{10, 0, min64};
    const std::span<const std::int64_t> view{column};
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::divide, view, std::int64_t{3})),
              (std::vector<std::int64_t>{3, 0, min64}));
    const auto halves = as<std::vector<double>>(arithmetic(operation::divide, view, 2.0));
    EXPECT_EQ(halves[0], 5.0);
    EXPECT_EQ(halves[1], 0.0);
    EXPECT_TRUE(std::isnan(halves[2]));
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::modulus, view, std::int64_t{3})),
              (std::vector<std::int64_t>{1, 0, min64}));
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::bitwise_and, view, std::int64_t{-1})),
              (std::vector<std::int64_t>{10, 0, min64}));
    // x % false and x / 0 are NULL; x % true is 0.
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::modulus, view, false)),
              (std::vector<std::int64_t>{min64, min64, min64}));
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::modulus, view, true)),
              (std::vector<std::int64_t>{0, 0, min64}));
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::divide, view, std::int64_t{0})),
              (std::vector<std::int64_t>{min64, min64, min64}));
    // NULL + 1 is NULL, not the smallest value plus one, on either side.
    for (const operation op : {operation::plus, operation::minus, operation::times}) {
        SCOPED_TRACE(static_cast<int>(op));
        EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(op, view, std::int64_t{1}))[2], min64);
        EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(op, std::int64_t{-1}, view))[2], min64);
        EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(op, view, view))[2], min64);
        EXPECT_TRUE(std::isnan(as<std::vector<double>>(arithmetic(op, view, 1.5))[2]));
        EXPECT_TRUE(std::isnan(as<std::vector<double>>(arithmetic(op, 1.5, view))[2]));
        EXPECT_EQ(as<std::int64_t>(arithmetic(op, min64, true)), min64);
    }
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::plus, view, std::int64_t{1})),
              (std::vector<std::int64_t>{11, 1, min64}));
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::times, view, std::int64_t{-1})),
              (std::vector<std::int64_t>{-10, 0, min64}));
    EXPECT_TRUE(std::isnan(as<double>(arithmetic(operation::divide, 1.0, min64))));
}

TEST(arithmetic_runs, lengths_kernels_and_kinds)
{
    EXPECT_EQ(as<std::vector<std::int64_t>>(arithmetic(operation::divide, std::vector<std::int64_t>{1, 2, 3},
                                                       std::vector<std::int64_t>{1, 0, 2, 9})),
              (std::vector<std::int64_t>{1, min64, 1}));
    EXPECT_THROW(
        arithmetic(operation::plus, std::vector<std::int64_t>{1, 2, 3}, std::vector<std::int64_t>{1}),
        std::length_error);
    EXPECT_EQ(
        as<std::vector<std::int64_t>>(arithmetic(operation::divide, false, std::vector<std::int64_t>{0, 1})),
        (std::vector<std::int64_t>{min64, 0}));
    EXPECT_EQ(
        as<std::vector<std::int64_t>>(arithmetic(operation::modulus, true, std::vector<std::int64_t>{0, 2})),
        (std::vector<std::int64_t>{min64, 1}));
    const auto remainders =
        as<std::vector<double>>(arithmetic(operation::modulus, std::vector<double>{5.5, 7.0, 6.0}, 4.0));
    EXPECT_EQ(remainders, (std::vector<double>{1.5, -1.0, -2.0}));
    const auto by_zero =
        as<std::vector<double>>(arithmetic(operation::divide, std::vector<double>{1.0, -1.0}, 0.0));
    EXPECT_TRUE(std::isnan(by_zero[0]) && std::isnan(by_zero[1]));
    EXPECT_TRUE(std::isnan(as<std::vector<double>>(
        arithmetic(operation::divide, std::vector<double>{1.0}, std::int64_t{0}))[0]));
    EXPECT_TRUE(as<std::vector<std::int64_t>>(
                    arithmetic(operation::plus, std::vector<std::int64_t>{}, std::int64_t{1}))
                    .empty());
    EXPECT_TRUE(std::holds_alternative<null_value>(
        arithmetic(operation::plus, std::vector<std::int64_t>{1, 2}, null_value{})));
    EXPECT_EQ(
        as<std::vector<double>>(arithmetic(operation::modulus, std::vector<double>{7.0}, std::int64_t{4})),
        (std::vector<double>{-1.0}));
    EXPECT_THROW(arithmetic(operation::modulus, std::vector<double>{1.0}, std::string{"a"}),
                 std::invalid_argument);
}

TEST(arithmetic_bits, bitwise_and)
{
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::bitwise_and, std::int64_t{12}, std::int64_t{10})), 8);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::bitwise_and, std::int64_t{-1}, std::int64_t{255})), 255);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::bitwise_and, true, true)), 1);
    EXPECT_EQ(as<std::int64_t>(arithmetic(operation::bitwise_and, std::int64_t{5}, false)), 0);
    EXPECT_EQ(
        as<std::vector<std::int64_t>>(arithmetic(operation::bitwise_and, std::vector<std::int64_t>{7, 7},
                                                 std::vector<std::int64_t>{1, 2, 4})),
        (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(as<std::vector<std::int64_t>>(
                  arithmetic(operation::bitwise_and, std::int64_t{3}, std::vector<std::int64_t>{1, 2, 4})),
              (std::vector<std::int64_t>{1, 2, 0}));
    EXPECT_THROW(arithmetic(operation::bitwise_and, null_value{}, std::int64_t{1}), std::invalid_argument);
    EXPECT_THROW(arithmetic(operation::bitwise_and, 1.5, std::int64_t{1}), std::invalid_argument);
}

TEST(arithmetic_timestamps, null_timestamps_stay_null)
{
    EXPECT_EQ(as<timespec>(arithmetic(operation::plus, timespec{10, 500000000}, timespec{0, 700000000})),
              (timespec{11, 200000000}));
    EXPECT_EQ(as<timespec>(arithmetic(operation::minus, timespec{5, 0}, timespec{7, 0})), (timespec{0, 0}));
    EXPECT_TRUE(as<timespec>(arithmetic(operation::plus, timespec::null(), timespec{1, 0})).is_null());
    EXPECT_TRUE(as<timespec>(arithmetic(operation::minus, timespec{1, 0}, timespec::null())).is_null());
    const auto moved = as<std::vector<timespec>>(
        arithmetic(operation::minus, std::vector<timespec>{{5, 100}, timespec::null()}, timespec{5, 200}));
    EXPECT_EQ(moved[0], (timespec{-1, 999999900}));
    EXPECT_TRUE(moved[1].is_null());
    EXPECT_THROW(arithmetic(operation::times, timespec{1, 0}, timespec{1, 0}), std::invalid_argument);
    EXPECT_THROW(arithmetic(operation::plus, timespec{1, 0}, std::int64_t{1}), std::invalid_argument);
}

TEST(arithmetic_strings, plus_joins_strings)
{
    EXPECT_EQ(as<std::string>(arithmetic(operation::plus, std::string{"ab"}, std::string{"cd"})), "abcd");
    EXPECT_EQ(as<std::vector<std::string>>(
                  arithmetic(operation::plus, std::vector<std::string>{"a", ""}, std::string{"x"})),
              (std::vector<std::string>{"ax", "x"}));
    EXPECT_EQ(as<std::vector<std::string>>(
                  arithmetic(operation::plus, std::string{"x"}, std::vector<std::string>{"a", "b"})),
              (std::vector<std::string>{"xa", "xb"}));
    EXPECT_THROW(arithmetic(operation::minus, std::string{"ab"}, std::string{"cd"}), std::invalid_argument);
    EXPECT_THROW(arithmetic(operation::plus, std::int64_t{1}, std::string{"a"}), std::invalid_argument);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
