#pragma once

// The bulk reader's refusal of a time that Arrow's nanosecond timestamps
// cannot hold (after 2262-04-11T23:47:16.854775807): the flat interface's
// code and message, and for a caller that words its own refusal (COPY) the
// column and the time.

#include "errors/api_exception.hpp"

#include <yvo/batch_push.h>

#include <string>
#include <utility>

namespace yvo::client {

class arrow_time_overflow : public api_exception
{
  public:
    arrow_time_overflow(std::string column, const yvo_timespec_t & time)
        : api_exception(
              yvo_e_internal_local, log::level::error,
              "Arrow error: Could not store YVO timestamp {}.{:09d} in Arrow timestamp (an int64) : "
              "overflows after 2262-04-11T23:47:16.000000000",
              time.tv_sec, time.tv_nsec),
          column_{std::move(column)}, time_{time}
    {
    }

    const std::string & column() const noexcept { return column_; }
    const yvo_timespec_t & time() const noexcept { return time_; }

  private:
    std::string column_;
    yvo_timespec_t time_;
};

} // namespace yvo::client
