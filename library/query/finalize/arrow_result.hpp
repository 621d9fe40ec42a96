#pragma once

// The Arrow export of a result table: one field and one array per column,
// through the Arrow C data interface, holding copies of the values.

#include "errors/api_exception.hpp"
#include "util/record_slots.hpp"

#include <yvo/query.h>

#include <cstddef>
#include <memory>
#include <span>

namespace yvo::query {

// What Arrow reported, as the flat interface reports it.
class api_arrow_exception : public api_exception
{
  public:
    using api_exception::api_exception;
};

// The owner of one export: the columns (one zero-filled allocation) and the
// record the caller sees, in a record slot so that its address stays the
// library's after it went (util/record_slots.hpp).
class query_arrow_result
{
  public:
    explicit query_arrow_result(std::size_t column_count);
    query_arrow_result(const query_arrow_result &) = delete;
    query_arrow_result & operator=(const query_arrow_result &) = delete;
    // For each column in order, the schema's then the array's release
    // callback when it is still set (a column moved out, or never filled,
    // is skipped).
    ~query_arrow_result();

    yvo_query_arrow_result_t & view() noexcept { return *view_; }
    yvo_arrow_column_t & column(std::size_t index) noexcept { return columns_[index]; }

  private:
    std::unique_ptr<yvo_arrow_column_t[]> columns_;
    util::slot_record<yvo_query_arrow_result_t> view_{};
};

// Converts every column: its Arrow type follows the kind of its first
// non-NULL cell, else `kinds` (one per column, none where it says nothing:
// what the statement gave the column), else the null type; every array has
// one slot per row, none for a table without rows. Only reads `table`. A kind above 10
// throws api_exception (yvo_e_invalid_argument), a column mixing kinds
// api_exception (yvo_e_internal_local), what Arrow refuses (a timestamp out
// of the nanosecond range, more than 2 GiB of bytes in a column)
// api_arrow_exception.
std::unique_ptr<query_arrow_result>
query_to_arrow_result(const yvo_query_result_t & table,
                      std::span<const yvo_query_result_value_type_t> kinds = {});

} // namespace yvo::query
