#pragma once

// A statement run through yvo_query and its table read back as texts: byte
// cells as their bytes, int64 and count cells in decimal, doubles by %g,
// timestamps as "<seconds>.<nanoseconds, nine digits>", NULL cells as
// "<null>".

#include "api_test_support.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace yvo::api::test_support {

struct query_table
{
    yvo_error_t code = 0xFFFFFFFFu;
    bool has_table = false;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    std::string message;
};

inline std::string cell_text(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_string:
    case yvo_query_result_blob:
        return std::string{reinterpret_cast<const char *>(cell.payload[0]), static_cast<std::size_t>(cell.payload[1])};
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

inline query_table run_query(yvo_handle_t handle, const std::string & text)
{
    query_table out;
    yvo_query_result_t * result = nullptr;
    out.code = yvo_query(handle, text.c_str(), &result);
    if (result == nullptr) return out;
    out.has_table = true;
    for (std::size_t c = 0; c < result->column_count; ++c)
        out.names.emplace_back(result->column_names[c].data, result->column_names[c].length);
    for (std::size_t r = 0; r < result->row_count; ++r) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < result->column_count; ++c) row.push_back(cell_text(result->rows[r][c]));
        out.rows.push_back(std::move(row));
    }
    if (result->error_message.data != nullptr)
        out.message.assign(result->error_message.data, result->error_message.length);
    yvo_release(handle, result);
    return out;
}

} // namespace yvo::api::test_support
