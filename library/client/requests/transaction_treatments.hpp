#pragma once

// How a transactional request reads its reply. Each treatment takes the
// carrier reply and the received buffer, hands its value to the caller
// through its members, and returns the request's outcome: a node's failed
// status is mapped with the remote origin, a decoding failure with the local
// one.

#include "client/handle/perf_tracker.hpp"
#include "client/requests/objects_tracker.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/tracked_copy.hpp"
#include "compression/compressor.hpp"
#include "errors/map_error.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace yvo::client::treatment {

inline yvo_error_t status_of(perf_tracker & tracker, const protocol::result & result)
{
    record_profile(tracker, result);
    return result.error.failed() ? map_error(result.error, yvo_e_origin_system_remote) : yvo_e_ok;
}

// The status alone; content where none is due is an invalid reply.
struct status_only
{
    perf_tracker & tracker;

    yvo_error_t operator()(const chord::chord_carrier_reply & reply, const shared_buffer &) const
    {
        yvo::uuid stamp;
        return node_treat_reply{tracker, stamp}(reply.result).error;
    }
};

// The content, expanded, as a new buffer owned by the objects tracker; no
// content gives null and 0.
struct alloc_get
{
    perf_tracker & tracker;
    objects_tracker & objects;
    const void * content = nullptr;
    std::uint64_t size = 0;

    yvo_error_t operator()(const chord::chord_carrier_reply & reply, const shared_buffer &)
    {
        const auto & result = reply.result;
        if (result.content.size() != 0) {
            compression::data_decompressor decompressor{
                slice{result.content.data(), result.content.size()}, {}, {}};
            decompressor.uncompress();
            if (decompressor.output.empty()) return yvo_e_invalid_reply;
            content = track_copy(objects, decompressor.output, "associated buffer");
            size = decompressor.output.size();
        }
        return status_of(tracker, result);
    }
};

// The 64-bit value of the status: as an integer, a double's bits, or a flag.
struct value64
{
    perf_tracker & tracker;
    std::uint64_t value = 0;

    yvo_error_t operator()(const chord::chord_carrier_reply & reply, const shared_buffer &)
    {
        value = reply.result.value;
        return status_of(tracker, reply.result);
    }

    std::int64_t as_integer() const noexcept { return static_cast<std::int64_t>(value); }
    double as_double() const noexcept { return std::bit_cast<double>(value); }
    bool as_flag() const noexcept { return value != 0; }
};

// A value decoded from the content with `Decode(slice, Value&)`; empty
// content is an invalid reply.
template <typename Value, typename Decode> struct decoded_content
{
    perf_tracker & tracker;
    Decode decode;
    Value value{};

    yvo_error_t operator()(const chord::chord_carrier_reply & reply, const shared_buffer &)
    {
        const auto & result = reply.result;
        if (const auto status = status_of(tracker, result); status != yvo_e_ok) return status;
        if (result.content.size() == 0) return yvo_e_invalid_reply;
        const auto error = decode(slice{result.content.data(), result.content.size()}, value);
        return error ? map_error(error, yvo_e_origin_system_local) : yvo_e_ok;
    }
};

} // namespace yvo::client::treatment
