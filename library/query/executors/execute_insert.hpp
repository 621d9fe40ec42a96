#pragma once

// INSERT INTO ... VALUES: every value evaluated on the client, converted to
// its column's storage, then the whole statement written by one
// transactional batch push, so that either every row is written or none.

#include "client/handle/node_client_base.hpp"
#include "query/executors/import_cells.hpp"
#include "query/statement/data_requests.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/row_results.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>

#include <optional>
#include <variant>

namespace yvo::query {

class execute_insert
{
  public:
    execute_insert(client::node_client_base & client, const insert_request & request,
                   intermediate_results & results)
        : client_{client}, request_{request}, results_{results}
    {
    }

    yvo_error_t execute();

  private:
    yvo_error_t init_columns();
    yvo_error_t process_rows();
    yvo_error_t store_value(std::size_t column, const point_value & value);

    client::node_client_base & client_;
    const insert_request & request_;
    intermediate_results & results_;
    send_vector<yvo_timespec_t> timestamps_;
    send_vector<yvo_exp_batch_push_column_t> columns_;
    send_vector<send_buffer> buffers_;
    owned_blobs_storage owned_;
};

// The timestamp an INSERT's "$timestamp" value stands for: a timestamp as
// is, an int64 from 1000 to 9999 as 1 January of that year, 00:00 UTC.
std::optional<yvo::timespec> insert_timestamp(const point_value & value) noexcept;

} // namespace yvo::query
