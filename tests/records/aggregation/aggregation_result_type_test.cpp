#include "records/aggregation/aggregation_result_type.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace YVO_FILE_ID {

using namespace yvo;
using aggregation::aggregation_result_type;
using aggregation::uninitialized_column_type;
using kernel::column_type;

aggregation_type number(unsigned value)
{
    return static_cast<aggregation_type>(value);
}

// Every number, against the lists of the four families written out one by
// one (not the masks the code uses).
TEST(aggregation_result_type, every_number_falls_in_its_family)
{
    const auto in = [](unsigned value, std::initializer_list<unsigned> list) {
        for (const unsigned n : list)
            if (n == value) return true;
        return false;
    };
    for (unsigned n = 0; n < 256; ++n) {
        const column_type argument = column_type::string;
        column_type expected = uninitialized_column_type;
        if (in(n, {0, 1, 2, 3, 4, 7, 9, 10, 11, 16, 17, 18, 21, 32, 33, 42, 43, 44, 45}))
            expected = argument;
        else if (in(n, {5, 6, 12, 13, 14, 15, 19, 20, 30, 31, 34, 40, 41}))
            expected = column_type::double_;
        else if (in(n, {8, 22, 29, 39}))
            expected = column_type::int64;
        else if (n >= 46 && n <= 51)
            expected = column_type::timestamp;
        EXPECT_EQ(aggregation_result_type(number(n), argument), expected) << "aggregation " << n;
    }
}

TEST(aggregation_result_type, the_argument_type_matters_only_where_it_is_kept)
{
    EXPECT_EQ(aggregation_result_type(aggregation_type::sum, column_type::double_), column_type::double_);
    EXPECT_EQ(aggregation_result_type(aggregation_type::sum, column_type::int64), column_type::int64);
    EXPECT_EQ(aggregation_result_type(aggregation_type::arithmetic_mean, column_type::int64),
              column_type::int64);
    EXPECT_EQ(aggregation_result_type(aggregation_type::median, column_type::int64), column_type::double_);
    EXPECT_EQ(aggregation_result_type(aggregation_type::harmonic_mean, column_type::int64),
              column_type::double_);
    EXPECT_EQ(aggregation_result_type(aggregation_type::count, column_type::blob), column_type::int64);
    EXPECT_EQ(aggregation_result_type(aggregation_type::max_timestamp, column_type::string),
              column_type::timestamp);
    EXPECT_EQ(aggregation_result_type(aggregation_type::array_accum, column_type::double_),
              uninitialized_column_type);
    EXPECT_EQ(static_cast<std::uint8_t>(uninitialized_column_type), 255);
}

} // namespace YVO_FILE_ID
