#pragma once

// The doors through which the flat interface hands a query text to the
// query engine. Each builds its working objects (runner, prerequest, parsed
// statement, rows) in its own call; results leave only as a published table
// (registered with the handle as "query result"), a list of texts or a list
// of aliases. Exceptions pass through to the flat interface.

#include "client/entries/aliases_list.hpp"
#include "client/handle/node_client_base.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>
#include <yvo/query.h>

#include <string>
#include <vector>

namespace yvo::query {

// Parses and runs one statement. "$query" holds the text while it runs. A
// text that does not parse gives its mapped code and a table without rows
// whose error text is the parser's report; otherwise the run's code with its
// table (even on a failure), or null when the statement yields none.
yvo_error_t parse_and_run_query(client::node_client_base & handle, slice text, yvo_query_result_t ** result);

// Parses one statement and describes its result columns without running it.
// Same "$query" and parse-failure handling as parse_and_run_query. The table
// holds the column names and one row of null cells typed after them; a
// statement that returns no rows and leaves no message gives no table.
yvo_error_t parse_and_validate_query(client::node_client_base & handle, slice text,
                                     yvo_query_result_t ** result);

// Parses and runs a FIND expression, filling `aliases` with the entries it
// matches. A text that does not parse gives yvo_e_invalid_query; a failing
// run leaves `aliases` untouched. `reasons` gets what a failure says, one
// line each (what the parser expected, or the run's messages), and is
// emptied otherwise.
yvo_error_t parse_and_run_query_find(client::node_client_base & handle, slice text,
                                     client::aliases_list & aliases, std::string & reasons);

// Parses and prepares one statement and replaces `out` with the texts it is
// cut into by time (query_splitter.hpp). A text that does not parse, or whose
// preparation fails, gives its code and leaves `out` empty.
yvo_error_t parse_and_split_query(client::node_client_base & handle, slice text,
                                  std::vector<std::string> & out);

} // namespace yvo::query
