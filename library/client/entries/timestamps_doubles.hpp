#pragma once

// Timestamp and double entries: one point in time, or one binary64 number,
// under an alias. The node keeps the entry and decides everything about it
// (existence, type, the addition and its overflow, expiry); the client
// sends the values unchanged and hands back what the node answers.

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

namespace yvo::client {

class node_client_base;

// Written only on success. Served by a replica first when the handle
// balances reads.
yvo_error_t timestamp_get(node_client_base & client, const alias<const char *> & entry,
                          yvo::timespec & value);
// A put that may have reached the node while its answer did not reach the
// client may have made the entry (send_single_write): it is never sent
// again, as a second sending would find the entry the first made.
outcome timestamp_put(node_client_base & client, const alias<const char *> & entry,
                      const yvo::timespec & value, const yvo::timespec & expiry);
// yvo_e_ok_created when the node made the entry.
yvo_error_t timestamp_update(node_client_base & client, const alias<const char *> & entry,
                             const yvo::timespec & value, const yvo::timespec & expiry);
// Keeps the entry's expiry. Without `result` the node is asked for no content.
yvo_error_t timestamp_add(node_client_base & client, const alias<const char *> & entry,
                          const yvo::timespec & addend, yvo::timespec * result);

yvo_error_t double_get(node_client_base & client, const alias<const char *> & entry, double & value);
// As timestamp_put.
outcome double_put(node_client_base & client, const alias<const char *> & entry, double value,
                   const yvo::timespec & expiry);
yvo_error_t double_update(node_client_base & client, const alias<const char *> & entry, double value,
                          const yvo::timespec & expiry);
yvo_error_t double_add(node_client_base & client, const alias<const char *> & entry, double addend,
                       double * result);

} // namespace yvo::client
