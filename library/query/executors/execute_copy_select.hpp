#pragma once

// COPY (SELECT ...) INTO: the selected columns of one table, read with the
// bulk reader over the statement's ranges, written into a local file as
// delimited text or as Parquet. The target is created afresh (or truncated)
// for the owner only, and never through a symbolic link. Text rows are
// formatted in pieces side by side on the oneTBB workers, Parquet pages
// encoded and compressed there; the bytes go to the file in order on a
// thread of their own while the next ones are made.

#include "client/handle/node_client_base.hpp"
#include "query/runner/intermediate_results.hpp"
#include "query/runner/select_requests.hpp"

#include <yvo/error.h>
#include <yvo/reader.h>

#include <string>

namespace yvo::query {

class execute_copy_select
{
  public:
    execute_copy_select(client::node_client_base & client, const copy_select_request & request,
                        intermediate_results & results)
        : _client{client}, _request{request}, _results{results}
    {
    }

    yvo_error_t execute();

  private:
    yvo_error_t read_write_csv_loop(const std::string & path, yvo_bulk_reader_internal & reader);
    yvo_error_t read_write_parquet_loop(const std::string & path, yvo_bulk_reader_internal & reader);

    client::node_client_base & _client;
    const copy_select_request & _request;
    intermediate_results & _results;
};

// Opens (creating it, mode 0600) or truncates a regular file for writing:
// the descriptor, or -1 with errno set. A symbolic link, a directory or a
// device at `path` is refused.
int open_copy_target(const std::string & path) noexcept;

} // namespace yvo::query
