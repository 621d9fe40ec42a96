#pragma once

// COPY (SELECT ...) INTO: the selected columns of one table, read with the
// bulk reader over the statement's ranges, written into a local file as
// delimited text or as Parquet. The bytes go to a new file beside the target
// (mode 0600), which is renamed over the target only once every byte is
// written and flushed: a COPY that fails leaves the target as it was, or
// absent, and removes the folders it made. A symbolic link, a folder, a
// device or anything else that is not a regular file, and a file the
// process may not write, are refused as targets before anything is written.
// Text rows are formatted in pieces side by side on the oneTBB workers,
// Parquet pages encoded and compressed there; the bytes go to the file in
// order on a thread of their own while the next ones are made.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/select_requests.hpp"
#include "util/sys/file_replacement.hpp"

#include <yvo/error.h>
#include <yvo/reader.h>

#include <string>

namespace yvo::query {

class execute_copy_select
{
  public:
    execute_copy_select(client::node_client_base & client, const copy_select_request & request,
                        intermediate_results & results)
        : client_{client}, request_{request}, results_{results}
    {
    }

    yvo_error_t execute();

  private:
    yvo_error_t read_write_csv_loop(const std::string & path, yvo_bulk_reader_internal & reader);
    yvo_error_t read_write_parquet_loop(const std::string & path, yvo_bulk_reader_internal & reader);

    client::node_client_base & client_;
    const copy_select_request & request_;
    intermediate_results & results_;
    // Where the loops write, until it replaces the target.
    sys::file_replacement target_;
};

} // namespace yvo::query
