#pragma once

// A query result cell as text: byte cells as their bytes, int64 and count
// cells in decimal, doubles by %g, timestamps as "<seconds>.<nanoseconds,
// nine digits>", NULL cells as "<null>".

#include <yvo/query_result.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace test_cells {

inline std::string cell_text(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_string:
    case yvo_query_result_blob:
        return std::string{reinterpret_cast<const char *>(cell.payload[0]),
                           static_cast<std::size_t>(cell.payload[1])};
    case yvo_query_result_int64:
        return std::to_string(static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_count:
        return std::to_string(cell.payload[0]);
    case yvo_query_result_double: {
        char text[32];
        std::snprintf(text, sizeof text, "%g", std::bit_cast<double>(cell.payload[0]));
        return text;
    }
    case yvo_query_result_timestamp: {
        char text[48];
        std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(cell.payload[0]),
                      static_cast<long long>(cell.payload[1]));
        return text;
    }
    case yvo_query_result_none:
        return "<null>";
    default:
        return "<kind " + std::to_string(static_cast<int>(cell.type)) + ">";
    }
}

} // namespace test_cells
