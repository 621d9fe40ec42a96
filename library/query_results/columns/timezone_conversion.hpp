#pragma once

// Moves the timestamp values of a column, or single instants, into the local
// time of a zone: each value by the zone's UTC offset at its own instant.
// Point timestamps stay.

#include "query_results/columns/timestamped_column.hpp"
#include "time/timespec.hpp"
#include "time/zone_period.hpp"

#include <memory>

namespace date {
class time_zone;
}

namespace yvo::query {

// Moves instants one after another, keeping the zone's period of the last
// one: instants close to each other look the zone up once. Instants beyond
// the zone library's calendar are looked up at its nearest end, and a moved
// value saturates at the ends of the 64-bit seconds instead of wrapping; the
// null time stays null.
class zone_mover
{
  public:
    explicit zone_mover(const date::time_zone & zone) noexcept : zone_{&zone} {}

    yvo::timespec operator()(yvo::timespec value);

  private:
    const date::time_zone * zone_;
    util::zone_period period_{0, 0, 0};
};

// A column that is not of the timestamp kind raises
// api_error_exception(yvo_e_incompatible_type).
std::shared_ptr<timestamped_column> op_timestamp_timezone(const std::shared_ptr<timestamped_column> & column,
                                                          const date::time_zone & zone);

} // namespace yvo::query
