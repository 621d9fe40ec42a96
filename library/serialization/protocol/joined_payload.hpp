#pragma once

#include "serialization/buffer_list.hpp"
#include "serialization/protocol/opaque_payload.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace yvo::protocol {

// The buffers a batch keeps alive until its requests have been sent.
using payload_buffers = std::vector<shared_buffer, tbb::scalable_allocator<shared_buffer>>;

namespace detail {

// Builds one request payload as a single contiguous buffer, for messages
// whose worst case is known up front (no re-encoding on a short scratch area). `write` appends
// the message's pieces to a growable list over a scratch buffer of
// `scratch_size` bytes (every field's worst case) with room reserved for
// `pieces` pieces; bulk bytes enter the list by reference. When the scratch
// buffer alone holds the content it is shrunk in place; otherwise the pieces
// are copied into one buffer of exactly their total size, which replaces the
// scratch bytes.
template <typename Write>
serialized_payload build_payload(std::uint64_t kind, std::size_t scratch_size, std::size_t pieces,
                                 Write && write)
{
    auto owner = std::allocate_shared<yvo::buffer>(tbb::scalable_allocator<yvo::buffer>{}, scratch_size);
    std::vector<serialization::piece, tbb::scalable_allocator<serialization::piece>> list;
    list.reserve(pieces);
    serialization::scratch_view scratch{owner->data(), owner->size()};
    write(list, scratch);

    std::size_t total = 0;
    for (const auto & p : list)
        total += p.size();
    if (list.empty() || (list.size() == 1 && list.front().data() == owner->data())) {
        owner->resize(total);
    } else {
        yvo::buffer joined{total};
        std::uint8_t * out = joined.data();
        for (const auto & p : list) {
            std::memcpy(out, p.data(), p.size());
            out += p.size();
        }
        *owner = std::move(joined);
    }
    opaque_payload payload{kind, owner->data(), total};
    return {boost::system::error_code{}, payload, std::move(owner)};
}

// The second form of every serializer: hands the buffer to the caller's list
// instead of returning it.
inline std::tuple<boost::system::error_code, opaque_payload> keep_in(payload_buffers & buffers,
                                                                     serialized_payload serialized)
{
    auto & [error, payload, owner] = serialized;
    if (!error) buffers.push_back(std::move(owner));
    return {error, payload};
}

} // namespace detail

} // namespace yvo::protocol
