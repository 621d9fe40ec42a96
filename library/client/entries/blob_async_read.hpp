#pragma once

// The asynchronous copying read of a blob: the request goes to the owner of
// the alias and the call returns at once; the reply is copied into the
// caller's buffer on a network thread, and the caller's completion learns the
// outcome there.
//
// The completion is called exactly once for every read whose request left
// (the call returned 0): with the reply's outcome, with the failure of the
// exchange (time-out, connection lost, cancelled), with an invalid reply when
// the node answered with anything but a carrier reply, or with "operation
// aborted" when the handle's event loop goes away first (then on the thread
// that closes the handle). A call that returns an error never calls it.

#include "network/completion.hpp"
#include "records/entries/alias.hpp"
#include "serialization/uuid.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace yvo::client {

class node_client_base;
class perf_tracker;

namespace detail {
struct blob_async_read;
}

// The caller's record of one read. The caller keeps it, the destination, the
// size and the completion alive until the completion has run, and reads the
// outputs only after that.
struct async_get_no_alloc_callback
{
    // The read's code, written before the completion runs.
    yvo_error_t result = yvo_e_ok;
    // Offset and length 0 and 0 read the whole content.
    std::uint64_t offset = 0;
    // Sent with the request.
    yvo::uuid uuid{};
    std::uint64_t length = 0;
    // Called once with the outcome's condition (success, the node's status,
    // the transport's or client's condition) and no bytes; may be null.
    const completion_function * completion = nullptr;
    // Where the reply's measurements go; null: the handle's.
    perf_tracker * perf = nullptr;
    // The entry information of the reply, on a carrier reply.
    yvo::uuid entry_information{};
    std::byte * destination = nullptr;
    // Capacity in, content size out (also when the buffer is too small).
    std::size_t * size = nullptr;
    // The read in flight, for cancel_blob_async_read; set by the call.
    std::weak_ptr<detail::blob_async_read> pending;
};

// 0: the request left and the completion will run. Otherwise the error of
// the last of three attempts to hand it to a node (each failed node is
// dropped from the ring view), or yvo_e_invalid_handle.
yvo_error_t blob_async_get_no_alloc(node_client_base & client, const alias<const char *> & entry,
                                    async_get_no_alloc_callback & callback);
// The same for a string entry (the request names entry type 12); cancelled
// with cancel_blob_async_read too.
yvo_error_t string_async_get_no_alloc(node_client_base & client, const alias<const char *> & entry,
                                      async_get_no_alloc_callback & callback);

// Ends the read while it waits for its reply: its exchange fails and the
// completion reports that. Does nothing once the reply is in or the
// completion has run. Safe from any thread.
void cancel_blob_async_read(async_get_no_alloc_callback & callback) noexcept;

} // namespace yvo::client
