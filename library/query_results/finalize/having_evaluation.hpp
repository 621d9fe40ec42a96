#pragma once

#include <cstdint>

namespace yvo::query {

// How the reduced HAVING condition is evaluated.
enum class having_evaluation : std::int32_t
{
    always_true = 1,
    always_false = 2,
    on_client = 3,
    none = 4,
};

} // namespace yvo::query
