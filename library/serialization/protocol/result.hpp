#pragma once

#include "serialization/measurement.hpp"
#include "serialization/uuid.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::protocol {

// The outcome a node returns for a request. `content` is what decoding yields,
// a view into the received message; `content_buffers` is what encoding sends,
// ranges owned elsewhere that must outlive the send.
struct result
{
    boost::system::error_code error;
    boost::asio::const_buffer content;
    std::vector<boost::asio::const_buffer, tbb::scalable_allocator<boost::asio::const_buffer>>
        content_buffers;
    std::uint64_t value = 0;
    yvo::uuid uuid;
    std::string profile_name;
    std::vector<perf::measurement, tbb::scalable_allocator<perf::measurement>> measurements;
};

} // namespace yvo::protocol
