#include "kernel/insertion/window_sizes.hpp"

#include "errors/kernel_error.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "log/emit.hpp"
#include "log/level.hpp"
#include "time/duration.hpp"

#include <initializer_list>
#include <variant>

namespace yvo::kernel {

namespace {

boost::system::error_code refused(const char * text)
{
    log::emit(log::level::error, "{}", text);
    return make_error_code(error::internal_error);
}

} // namespace

boost::system::error_code check_window_sizes(const window_object & object)
{
    const auto & window = object.info.window_size;
    const auto & hop = object.info.hop_size;
    switch (object.type()) {
    case window_object_type::row:
        if (window.index() != 0) return refused("row window object window size is not an integer");
        if (hop.index() != 0) return refused("row window object hop size is not an integer");
        // A window of no rows is refused as CREATE refuses it: it would hold
        // no row, and the drop of whole hops assumes windows that do.
        if (std::get<0>(window) == 0 || std::get<0>(hop) == 0) return make_error_code(error::internal_error);
        return {};
    case window_object_type::time:
        if (window.index() != 1) return refused("time window object window size is not a duration");
        if (hop.index() != 1) return refused("time window object hop size is not a duration");
        // Positive as CREATE counts it (the first count that is not zero)
        // and of a positive length, which the grid steps by.
        for (const time::duration & size : {std::get<1>(window), std::get<1>(hop)})
            if (!time::is_positive_duration(size) || window_time::length(size) <= 0)
                return make_error_code(error::internal_error);
        // The hop grid has no calendar for a hop of date and time parts at
        // once; refused here rather than thrown amid an insertion.
        if (std::get<1>(hop).has_date_part() && std::get<1>(hop).has_time_part())
            return make_error_code(error::internal_error);
        return {};
    default:
        return {};
    }
}

} // namespace yvo::kernel
