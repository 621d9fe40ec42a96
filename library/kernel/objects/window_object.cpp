#include "kernel/objects/window_object.hpp"

namespace yvo::kernel {

window_object::~window_object() = default;

timeseries_payload_variant empty_payload_for(std::uint8_t column_type)
{
    // The table column numbering: 0 double, 1 blob, 2 int64, 3 timestamp,
    // 4 string, 5 symbol. Blobs, strings and symbols are byte strings.
    switch (column_type) {
    case 2:
        return timeseries_payload<std::int64_t>{};
    case 3:
        return timeseries_payload<yvo::timespec>{};
    case 1:
    case 4:
    case 5:
        return timeseries_payload<slice>{};
    default:
        return timeseries_payload<double>{};
    }
}

} // namespace yvo::kernel
