#pragma once

// A statement run through yvo_query and its table read back as texts
// (support/cell_text.hpp).

#include "api_test_support.hpp"
#include "support/cell_text.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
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

using test_cells::cell_text;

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
        for (std::size_t c = 0; c < result->column_count; ++c)
            row.push_back(cell_text(result->rows[r][c]));
        out.rows.push_back(std::move(row));
    }
    if (result->error_message.data != nullptr)
        out.message.assign(result->error_message.data, result->error_message.length);
    yvo_release(handle, result);
    return out;
}

} // namespace yvo::api::test_support
