#pragma once

// Requests to one node given by its endpoint, outside the ring's routing:
// the entries that node stores, its aliases by prefix, and its backups. One
// exchange each, no retry and no node lookup; the node's answer is checked
// and decoded here. Aliases are views of their bytes with the terminating
// zero; the other texts come without it. A write whose request may have
// reached the node while its answer was lost, late or unreadable may have
// been applied there (outcome.hpp).

#include "client/entries/aliases_list.hpp"
#include "client/requests/outcome.hpp"
#include "serialization/chord/node_info.hpp"

#include <yvo/error.h>

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo::client {

class node_client_base;

using direct_bytes = boost::asio::const_buffer;

outcome direct_remove(node_client_base & handle, const chord::endpoint & node, direct_bytes alias);
yvo_error_t direct_int_get(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                           std::int64_t & value);
outcome direct_int_put(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                       std::int64_t value);
// yvo_e_ok_created when the node made the entry.
outcome direct_int_update(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                          std::int64_t value);
outcome direct_int_add(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                       std::int64_t addend, std::int64_t & result);
// The content is handed out through the handle's objects tracker, also when
// it comes with a failed status.
yvo_error_t direct_blob_get(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                            const void *& content, std::size_t & size, std::uint64_t offset,
                            std::uint64_t length);
outcome direct_blob_put(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                        direct_bytes content);
outcome direct_blob_update(node_client_base & handle, const chord::endpoint & node, direct_bytes alias,
                           direct_bytes content);
// `max_count` must be positive; the results are merged into `out`.
yvo_error_t direct_affix_get(node_client_base & handle, const chord::endpoint & node, std::uint8_t affix_type,
                             direct_bytes affix, std::int64_t max_count, aliases_list & out);
// A backup runs on the node until it is whole: once its request may have
// reached the node (its answer lost, late or unreadable), the backup may
// have been made or may still run there, and the answer says so.
outcome direct_node_backup(node_client_base & handle, const chord::endpoint & node, direct_bytes directory,
                           std::uint64_t options, std::uint32_t increments_limit);
outcome direct_node_s3_backup(node_client_base & handle, const chord::endpoint & node, direct_bytes bucket,
                              direct_bytes path_prefix, direct_bytes region, std::uint32_t count, bool flag);
yvo_error_t direct_node_get_backup_progress(node_client_base & handle, const chord::endpoint & node,
                                            std::uint64_t & completed);
yvo_error_t direct_node_get_s3_backup_progress(node_client_base & handle, const chord::endpoint & node,
                                               std::uint64_t & first, std::uint64_t & second);
yvo_error_t direct_node_abort_backup(node_client_base & handle, const chord::endpoint & node);

} // namespace yvo::client
