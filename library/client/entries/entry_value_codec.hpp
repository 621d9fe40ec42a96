#pragma once

// Reply contents of single-entry operations: the any-value record of a read
// of unknown type, and the removal record.

#include "time/timespec.hpp"
#include "util/slice.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>

namespace yvo::client {

// One byte chooses the value: none 0, integer 1 (8 bytes), byte string 2 (an
// optional byte string), double 3 (8 bytes), timestamp 4 (two LEB128).
struct entry_value
{
    enum kind_type : std::uint8_t
    {
        none = 0,
        integer = 1,
        bytes = 2,
        floating = 3,
        timestamp = 4,
    };

    kind_type kind = none;
    std::int64_t integer_value = 0;
    double double_value = 0;
    yvo::timespec time_value;
    // A view into the decoded content.
    boost::asio::const_buffer content;
};

boost::system::error_code decode_entry_value(slice input, entry_value & value);

// One byte, then an optional byte string; only whether it decodes matters.
boost::system::error_code decode_removal_record(slice input);

} // namespace yvo::client
