#pragma once

// Blob entries: opaque bytes under an alias, on the node that owns the
// alias. The client never looks into the bytes; it expands content that
// arrives in the legacy compressed form on every read. Content handed out
// stays with the handle's objects tracker until released.

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>

namespace yvo::client {

class node_client_base;

// A byte span of the caller's; {null, 0} is empty.
struct byte_span
{
    const void * data = nullptr;
    std::size_t size = 0;
};

// Content handed out: null and 0 when there is none.
struct handed_out
{
    const void *& content;
    std::size_t & size;
};

// The writes: one whose request may have reached the node while its answer
// was lost, late or unreadable may have been made (send_single_write).
outcome blob_put(node_client_base & client, const alias<const char *> & entry, byte_span content,
                 const yvo::timespec & expiry);
// yvo_e_ok_created when the node made the entry.
outcome blob_update(node_client_base & client, const alias<const char *> & entry, byte_span content,
                    const yvo::timespec & expiry);
outcome blob_merge(node_client_base & client, const alias<const char *> & entry, byte_span content,
                   std::uint64_t offset, bool truncate, const yvo::timespec & expiry);

// Offset and length 0 and 0 read the whole content. Served by a replica
// first when the handle balances reads.
yvo_error_t blob_get(node_client_base & client, const alias<const char *> & entry, std::uint64_t offset,
                     std::uint64_t length, handed_out content);
// `size`: capacity in, content size out (also when the buffer is too small).
yvo_error_t blob_get_noalloc(node_client_base & client, const alias<const char *> & entry,
                             std::byte * destination, std::size_t * size, std::uint64_t offset,
                             std::uint64_t length);

// The content from before the update, handed out.
outcome blob_get_and_update(node_client_base & client, const alias<const char *> & entry,
                            byte_span new_content, const yvo::timespec & expiry, handed_out previous);
// The node's status as the result; the content it returns (the current one
// when the comparand does not match) is handed out whatever the status.
outcome blob_compare_and_swap(node_client_base & client, const alias<const char *> & entry,
                              byte_span new_content, byte_span comparand, const yvo::timespec & expiry,
                              handed_out original);
outcome blob_compare_and_swap_partial(node_client_base & client, const alias<const char *> & entry,
                                      byte_span new_content, byte_span comparand, std::uint64_t offset,
                                      const yvo::timespec & expiry, handed_out original);

} // namespace yvo::client
