#pragma once

// Statements through yvo_query against a test cluster, and their rows as
// texts: a double as fmt prints it, an int64 or a count in decimal, a
// timestamp as "seconds.nanoseconds", a string or a blob as it is, NULL as
// "NULL".

#include "api/connected_cluster.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace yvo::test_node::statements {

using api::test_support::connected_cluster;

using table = std::vector<std::vector<std::string>>;

inline std::string text_of(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_double: {
        double value = 0;
        std::memcpy(&value, &cell.payload[0], sizeof value);
        return fmt::format("{}", value);
    }
    case yvo_query_result_int64:
        return std::to_string(static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_timestamp:
        return fmt::format("{}.{}", static_cast<std::int64_t>(cell.payload[0]),
                           static_cast<std::int64_t>(cell.payload[1]));
    case yvo_query_result_string:
    case yvo_query_result_blob:
        return std::string{reinterpret_cast<const char *>(cell.payload[0]),
                           static_cast<std::size_t>(cell.payload[1])};
    case yvo_query_result_count:
        return std::to_string(cell.payload[0]);
    default:
        return "NULL";
    }
}

struct answer
{
    yvo_error_t code = yvo_e_ok;
    table rows;
    // The statement's message, empty when it has none.
    std::string message;
};

inline answer run(yvo_handle_t handle, const std::string & text)
{
    answer out;
    yvo_query_result_t * result = nullptr;
    out.code = yvo_query(handle, text.c_str(), &result);
    if (result == nullptr) return out;
    out.message.assign(result->error_message.data, result->error_message.length);
    for (std::size_t r = 0; r < result->row_count; ++r) {
        std::vector<std::string> row;
        for (std::size_t col = 0; col < result->column_count; ++col)
            row.push_back(text_of(result->rows[r][col]));
        out.rows.push_back(std::move(row));
    }
    yvo_release(handle, result);
    return out;
}

inline answer run(connected_cluster & c, const std::string & text)
{
    return run(c.handle, text);
}

inline void execute(connected_cluster & c, const std::string & text)
{
    const auto out = run(c, text);
    ASSERT_EQ(out.code, yvo_e_ok) << text << ": " << out.message << " "
                                  << api::test_support::last_error(c.handle).second;
}

} // namespace yvo::test_node::statements
