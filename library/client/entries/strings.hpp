#pragma once

// String entries: a run of bytes (not necessarily terminated) under an
// alias, entry type 12. The operations mirror the blob ones step for step;
// only the message numbers and the entry type the reads send differ.

#include "client/entries/blobs.hpp"
#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>

namespace yvo::client {

class node_client_base;

// A string of the caller's as a pointer and a size; {null, 0} is empty.
struct char_span
{
    const char * data = nullptr;
    std::size_t size = 0;
};

// The two read values pass through unchanged; 0 and 0 read everything.
yvo_error_t string_get(node_client_base & client, const alias<const char *> & entry, std::uint64_t first,
                       std::uint64_t second, handed_out content);
// `capacity`: the destination's size in, the content's size out (also when
// the destination is too small). A reply without content is invalid here.
yvo_error_t string_get_noalloc(node_client_base & client, const alias<const char *> & entry,
                               char * destination, std::size_t * capacity, std::uint64_t first,
                               std::uint64_t second);

// A put that may have reached the node while its answer did not reach the
// client may have made the entry (send_single_write): it is never sent
// again, as a second sending would find the entry the first made.
outcome string_put(node_client_base & client, const alias<const char *> & entry, char_span content,
                   const yvo::timespec & expiry);
// yvo_e_ok_created when the node made the entry.
yvo_error_t string_update(node_client_base & client, const alias<const char *> & entry, char_span content,
                          const yvo::timespec & expiry);
yvo_error_t string_merge(node_client_base & client, const alias<const char *> & entry, char_span content,
                         std::uint64_t value, bool flag, const yvo::timespec & expiry);

// The content the node sends back is handed out whatever the status.
yvo_error_t string_compare_and_swap(node_client_base & client, const alias<const char *> & entry,
                                    char_span new_content, char_span comparand, const yvo::timespec & expiry,
                                    handed_out original);
yvo_error_t string_get_and_update(node_client_base & client, const alias<const char *> & entry,
                                  char_span new_content, const yvo::timespec & expiry, handed_out previous);
yvo_error_t string_compare_and_swap_partial(node_client_base & client, const alias<const char *> & entry,
                                            char_span new_content, char_span comparand, std::uint64_t partial,
                                            const yvo::timespec & expiry, handed_out original);

} // namespace yvo::client
