#pragma once

// How the reply to a request about one entry becomes the call's code and
// output. Each treatment sees the result of an accepted carrier reply: a
// failing status is the node's (remote origin); outputs are written only on
// success.

#include "client/requests/objects_tracker.hpp"
#include "errors/map_error.hpp"
#include "serialization/protocol/result.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>

namespace yvo::client {

// The result's value as a signed 64-bit integer; the content is not looked at.
struct take_value
{
    std::int64_t & output;

    yvo_error_t operator()(const protocol::result & reply) const
    {
        if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
        output = static_cast<std::int64_t>(reply.value);
        return yvo_e_ok;
    }
};

// A write that may have made the entry: a value other than 0 says it did.
inline yvo_error_t take_created(const protocol::result & reply)
{
    if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
    return reply.value != 0 ? yvo_e_ok_created : yvo_e_ok;
}

// The content, expanded when it is stored compressed, handed out under the
// pointer given to the caller and kept by the objects tracker ("associated
// buffer") until released: the reply's own buffer when nothing was expanded.
// No content gives null and 0. The node's status is the result whatever
// content came with it (a failed compare-and-swap hands out the current
// content).
struct hand_out_content
{
    objects_tracker & objects;
    const void *& content;
    std::size_t & size;

    yvo_error_t operator()(const protocol::result & reply, const shared_buffer & received) const;
};

// The content copied into the caller's buffer. `size` holds the capacity on
// the way in and the content's size on the way out, written before the
// capacity check, so that a buffer too small tells how much is needed. An
// empty content copies nothing and gives size 0.
//
// The capacity is read once, when the treatment is made: a read that asks a
// copy first and then the owner runs the treatment twice, and the size the
// first answer wrote back is not room in the buffer.
struct copy_content
{
    copy_content(std::byte * buffer, std::size_t * in_out_size) noexcept
        : destination{buffer}, size{in_out_size}, capacity{in_out_size != nullptr ? *in_out_size : 0}
    {
    }

    std::byte * destination;
    std::size_t * size;
    std::size_t capacity;

    yvo_error_t operator()(const protocol::result & reply) const;
};

} // namespace yvo::client
