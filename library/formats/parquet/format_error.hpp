#pragma once

// The failure of a Parquet file that cannot be read: damaged, truncated, or
// using something this module does not read (nested schemas, LZO,
// encryption). The message says which.

#include <stdexcept>
#include <string>

namespace yvo::formats::parquet {

class format_error : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string & message);

} // namespace yvo::formats::parquet
