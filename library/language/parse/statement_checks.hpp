#pragma once

// What a parsed statement must satisfy beyond its grammar: sizes that fit in
// 64-bit nanoseconds, and the consistency rules of SELECT.

#include "language/parse/parsed_statement.hpp"
#include "language/parse/time_literals.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace yvo::query {

// A window size, then a hop size, given as a duration must fit in 64-bit
// nanoseconds (the infinite duration always does); row counts are not
// checked. Query error 5, "window size overflow" or "hop size overflow".
boost::system::error_code check_window_sizes(const ast::parsed_window & window, std::string & message);

// A shard size in milliseconds must fit in 64-bit nanoseconds; INT64_MAX is
// the unbounded shard. Query error 5, "SHARD_SIZE overflow".
boost::system::error_code check_shard_size(std::int64_t milliseconds, std::string & message);

// A shard size that passed check_shard_size must be whole milliseconds and
// at least 1 ms (INT64_MAX aside): below, every row would be refused by a
// table created with success, and a fraction would be cut without a word.
// `submillisecond_ns` is what the duration held below its whole
// milliseconds. Query error 5 with a message that says what to write: "A
// shard size is at least 1 ms (SHARD_SIZE 0.999 ms): write SHARD_SIZE 1ms or
// more, as SHARD_SIZE 1d." or "A shard size counts whole milliseconds
// (SHARD_SIZE 1.5 ms): write SHARD_SIZE 1ms or SHARD_SIZE 2ms."
boost::system::error_code check_whole_shard_size(std::int64_t milliseconds, std::int64_t submillisecond_ns,
                                                 std::string & message);

// In this order: a SELECT without FROM may read no table ("expected FROM",
// query error 1); an ASOF JOIN RANGE takes the statement's ranges, which must
// be the default ("Cannot specify IN RANGE with ASOF JOIN RANGE.", error 5);
// INTERPOLATE needs GROUP BY ("Unexpected INTERPOLATE clause.", error 1).
boost::system::error_code semantic_check(ast::parsed_select & select, std::string & message);

// The checks of the statement's kind; success for kinds without any.
boost::system::error_code check_statement(ast::parsed_statement & statement, std::string & message);

} // namespace yvo::query
