#pragma once

#include "records/entries/id.hpp"
#include "time/timespec.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo {

// What a node hands out when asked for a timestamp: it identifies a
// transaction and is echoed in replies. All zero means no stamp.
struct uuid
{
    yvo::timespec time;
    yvo::id id;
    std::uint32_t discriminator = 0;

    friend bool operator==(const uuid &, const uuid &) = default;
};

} // namespace yvo

// Wire order: the time (two LEB128 numbers), the id (32 bytes), the
// discriminator (LEB128), at most 57 bytes.
BOOST_FUSION_ADAPT_STRUCT(yvo::uuid, time, id, discriminator)
