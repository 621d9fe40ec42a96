#pragma once

// The failure of a Parquet file that cannot be read: damaged, truncated, or
// using something this module does not read (nested schemas, LZO,
// encryption). The message says which.

#include <stdexcept>
#include <string>
#include <string_view>

namespace yvo::formats::parquet {

class format_error : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string & message);

// Throws the failure being handled again with `where` ("row group 2, column
// 'bid'") before its reason, so that a reader of the message can find the
// damaged place; running out of memory, or an Arrow status of memory, stays
// what it was.
[[noreturn]] void fail_within(std::string_view where);

} // namespace yvo::formats::parquet
