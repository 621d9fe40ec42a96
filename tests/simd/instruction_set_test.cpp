#include "simd/instruction_set.hpp"

#include <gtest/gtest.h>

namespace yvo::simd {
namespace YVO_FILE_ID {

TEST(instruction_set, starts_on_the_widest_and_pins_the_scalar_path)
{
    const instruction_set best = best_instruction_set();
    EXPECT_EQ(active_instruction_set(), best);
    {
        scoped_instruction_set pin{instruction_set::scalar};
        EXPECT_EQ(active_instruction_set(), instruction_set::scalar);
        EXPECT_FALSE(use_avx2());
    }
    EXPECT_EQ(active_instruction_set(), best);
}

TEST(instruction_set, never_selects_more_than_the_processor_has)
{
    scoped_instruction_set pin{instruction_set::avx2};
    EXPECT_EQ(active_instruction_set(), best_instruction_set());
}

} // namespace YVO_FILE_ID
} // namespace yvo::simd
