#pragma once

#include <cstdint>

namespace yvo::query {

// How preparation classified a condition of a statement (PREWHERE, WHERE,
// the WHERE after an ASOF join, HAVING) once it was reduced.
enum class evaluation_type : std::int32_t
{
    // A constant that holds for every row.
    always_true = 1,
    // A constant that holds for no row.
    always_false = 2,
    // Depends on the rows: evaluated on them.
    evaluate = 3,
    // Not classified (yet).
    unclassified = 4,
};

} // namespace yvo::query
