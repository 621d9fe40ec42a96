#pragma once

// INSERT INTO ... SELECT, once the SELECT ran: its finalized columns, per
// source table, ordered by the SELECT's ORDER BY, cut to its OFFSET and
// LIMIT, and written into the target by one transactional batch push per
// source table (a later table's failure leaves the earlier ones written).

#include "client/handle/node_client_base.hpp"
#include "query/statement/client_function_column.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/order_stmt.hpp"
#include "query/statement/select_requests.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yvo::query {

// What the push of one source table needs to know of its columns.
struct select_result_info
{
    // Positions of the first columns named "$table" and "$timestamp"; the
    // column count when there is none.
    std::size_t table_position = 0;
    std::size_t timestamp_position = 0;
    // Points of every byte-buffer column together.
    std::size_t buffer_value_count = 0;
    // Points of the first column.
    std::size_t row_count = 0;
    // The columns less the two special ones.
    std::size_t value_column_count = 0;
};

select_result_info collect_result_info(std::span<const client_function_column> columns);

// The output name of a result column: its alias, else its default name.
const std::string & output_name(const client_function_column & column) noexcept;

// Reorders the rows of every column, stably, by `order` (item k orders by
// the column at list position order[k].column), then keeps the points from
// `offset` to `offset + limit` of each column (0: no limit). Only the first
// `rows` points of each column are ordered; a column of another length, or
// an order column that is not in the list, is refused with
// yvo_e_internal_local before anything moves.
yvo_error_t sort_select_result(std::vector<client_function_column> & columns, std::size_t rows,
                               std::span<const order_stmt> order, std::uint64_t offset, std::uint64_t limit);

class execute_insert_from_results
{
  public:
    execute_insert_from_results(client::node_client_base & client, const insert_select_request & request,
                                intermediate_results & results)
        : client_{client}, request_{request}, results_{results}
    {
    }

    yvo_error_t execute();

    // Orders, cuts and pushes the columns of one source table; nothing is
    // pushed for a table without rows or value columns.
    yvo_error_t insert_select_result(std::vector<client_function_column> & columns, bool timestamped);

  private:
    client::node_client_base & client_;
    const insert_select_request & request_;
    intermediate_results & results_;
};

} // namespace yvo::query
