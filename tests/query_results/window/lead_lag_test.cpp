#include "window_test_support.hpp"

#include "query_results/window/lead_lag.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::query::apply_lead_lag;
using yvo::query::shift_direction;

constexpr auto lead = shift_direction::lead;
constexpr auto lag = shift_direction::lag;

column_ptr no_default()
{
    return nullptr;
}

TEST(lead_lag, shifts_int64_values_with_their_fills)
{
    struct shift_case
    {
        const char * label;
        shift_direction direction;
        std::uint64_t offset;
        column_ptr defaults;
        std::vector<std::int64_t> expected;
    };
    const std::vector<shift_case> cases = {
        {"lead", lead, 1, no_default(), {20, 30, null_int}},
        {"lag", lag, 1, no_default(), {null_int, 10, 20}},
        {"lead with a default", lead, 1, ints({7}), {20, 30, 7}},
        {"lag with a default", lag, 1, ints({7}), {7, 10, 20}},
        {"offset 0", lead, 0, ints({7}), {10, 20, 30}},
        {"offset beyond the partition", lag, 5, no_default(), {null_int, null_int, null_int}},
        {"one default for every filled row", lead, 2, ints({7}), {30, 7, 7}},
        {"each row its own default", lead, 2, ints({1, 2, 3}), {30, 2, 3}},
        {"double default truncated", lead, 1, doubles({2.9}), {20, 30, 2}},
        {"negative double default truncated", lag, 1, doubles({-2.9}), {-2, 10, 20}},
        {"NaN default is NULL", lag, 1, doubles({std::nan("")}), {null_int, 10, 20}},
        {"default of a NULL literal", lag, 1, ints({}), {null_int, 10, 20}},
    };
    for (const auto & c : cases) {
        const auto out = apply_lead_lag(c.direction, ints({10, 20, 30}), c.defaults, c.offset, {});
        EXPECT_EQ(out->value_type, yvo_query_result_int64) << c.label;
        EXPECT_EQ(out->aggregation, yvo::aggregation_type::none) << c.label;
        EXPECT_EQ(values_of<std::int64_t>(out), c.expected) << c.label;
        EXPECT_EQ(seconds_of(out), (std::vector<std::int64_t>{1, 2, 3})) << c.label;
    }
}

TEST(lead_lag, other_kinds_and_their_nulls)
{
    const auto from_ints = apply_lead_lag(lag, doubles({1.5, 2.5}), ints({null_int}), 1, {});
    EXPECT_EQ(values_of<double>(from_ints), (std::vector<double>{-9223372036854775808.0, 1.5}));

    const auto stamps = series<yvo::timespec>(yvo_query_result_timestamp, {at(10), at(20), at(30)});
    EXPECT_EQ(values_of<yvo::timespec>(apply_lead_lag(lead, stamps, nullptr, 2, {})),
              (std::vector<yvo::timespec>{at(30), yvo::timespec::null(), yvo::timespec::null()}));

    const auto texts = apply_lead_lag(lag, strings({"a", "b", "c"}), nullptr, 2, {});
    EXPECT_EQ(texts_of(texts), (std::vector<std::string>{"", "", "a"}));
    const auto filled = values_of<yvo::shared_buffer>(texts);
    EXPECT_EQ(filled[0].get(), filled[1].get());
}

TEST(lead_lag, refuses_defaults_it_cannot_take)
{
    const auto stamps = series<yvo::timespec>(yvo_query_result_timestamp, {at(10), at(20)});
    try {
        apply_lead_lag(lead, stamps, doubles({0.5}), 1, {});
        ADD_FAILURE() << "a double default for timestamps was taken";
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_incompatible_type);
        EXPECT_STREQ(e.what(), "Column type and specified LEAD or LAG default value type must be compatible");
    }
    // Checked even when nothing is filled.
    EXPECT_EQ(thrown_code([&] { apply_lead_lag(lead, strings({"a"}), doubles({0.5}), 0, {}); }),
              yvo_e_incompatible_type);
    // With PARTITION BY and no rows there is no partition to check.
    EXPECT_EQ(thrown_code([&] { apply_lead_lag(lead, strings({}), doubles({0.5}), 1, {ints({})}); }), 0);
    // Defaults of another row count.
    EXPECT_EQ(thrown_code([&] {
                  apply_lead_lag(lead, ints({1, 2, 3}), ints({1, 2}), 1, {});
              }),
              yvo_e_invalid_query);
}

TEST(lead_lag, interleaved_partitions)
{
    // A = rows 0, 2, 4 and B = rows 1, 3.
    const auto values = ints({10, 20, 30, 40, 50});
    const auto keys = strings({"A", "B", "A", "B", "A"});
    const auto lagged = apply_lead_lag(lag, values, nullptr, 1, {keys});
    EXPECT_EQ(values_of<std::int64_t>(lagged), (std::vector<std::int64_t>{null_int, null_int, 10, 20, 30}));
    EXPECT_EQ(seconds_of(lagged), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // Each filled row takes its own row's default through the permutation.
    const auto led = apply_lead_lag(lead, values, ints({-1, -2, -3, -4, -5}), 1, {keys});
    EXPECT_EQ(values_of<std::int64_t>(led), (std::vector<std::int64_t>{30, 40, 50, -4, -5}));
}

} // namespace YVO_FILE_ID
