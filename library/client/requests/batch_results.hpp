#pragma once

#include "client/handle/perf_tracker.hpp"
#include "client/requests/objects_tracker.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/operation.h>

#include <boost/system/error_code.hpp>

#include <span>
#include <vector>

namespace yvo::client {

// Writes each reply of one node into the operation whose index it carries:
// the error, and the values or contents of the operation's kind. Contents are
// registered with `objects` under the address of the span's first record.
// Stops, returning the generic invalid-argument error, at a reply whose index
// is outside the span or whose operation has an unknown kind.
template <typename Replies>
boost::system::error_code update_results(perf_tracker & tracker, objects_tracker & objects,
                                         std::span<yvo_operation_t> ops, const Replies & replies,
                                         const shared_buffer & reply_buffer);

// The reply of one operation; `false` when it cannot be matched.
bool update_result(perf_tracker & tracker, objects_tracker & objects, std::span<yvo_operation_t> ops,
                   const chord::chord_carrier_reply & reply, const shared_buffer & reply_buffer);

template <typename Replies>
boost::system::error_code update_results(perf_tracker & tracker, objects_tracker & objects,
                                         std::span<yvo_operation_t> ops, const Replies & replies,
                                         const shared_buffer & reply_buffer)
{
    for (const auto & reply : replies)
        if (!update_result(tracker, objects, ops, reply, reply_buffer))
            return {EINVAL, boost::system::generic_category()};
    return {};
}

} // namespace yvo::client
