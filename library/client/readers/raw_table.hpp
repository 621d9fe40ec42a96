#pragma once

// A table's stored data as opaque serialized chunks. Put writes chunks into a
// one-node cluster; the key listing and the iteration ask every node of the
// ring at once with one request each (a ring walk), and fold the answers.

#include "client/readers/raw_table_helpers.hpp"
#include "client/requests/batch_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/uuid.hpp"

#include <yvo/error.h>
#include <yvo/raw_table.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace yvo::persistence {

struct raw_table_options
{
    bool flag = false;
};

} // namespace yvo::persistence

namespace yvo::client {

class node_client_base;
class perf_tracker;

// Gathers the keys of every node, in the order the nodes were folded.
struct ts_get_raw_table_keys_batch_policy
{
    perf_tracker & tracker;
    std::mutex mutex{};
    persistence::raw_table_key_list keys{};

    boost::system::error_code on_success(const aliased_batch & group,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer);
};

// One step of an iteration: node k of the walk answers into slot k. A node at
// its end (and, with `ignore_missing`, one without the iteration) leaves its
// slot empty.
struct ts_raw_table_data_iteration_batch_policy
{
    perf_tracker & tracker;
    std::mutex mutex{};
    raw_batches results{};
    yvo::uuid uuid{};
    bool ignore_missing = true;

    boost::system::error_code on_success(const aliased_batch & group,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & buffer);
};

// A running iteration, also the object behind the flat interface's iterator.
// Destroying it closes the iteration on every node.
struct raw_table_iterator
{
    static constexpr std::uint32_t live_word = 0x5E271337u;
    static constexpr std::uint32_t dead_word = 0xDEADBEEFu;

    std::uint32_t validity = live_word;
    node_client_base * handle;
    yvo::uuid uuid;

    raw_table_iterator(node_client_base & owner, yvo::uuid id) noexcept : handle{&owner}, uuid{id} {}
    raw_table_iterator(const raw_table_iterator &) = delete;
    raw_table_iterator & operator=(const raw_table_iterator &) = delete;
    ~raw_table_iterator();

    // The next chunk of every node; yvo_e_iterator_end with {null, 0} once
    // no node has any left.
    yvo_error_t next(yvo_raw_table_serialized_chunk_t ** chunks, std::uint64_t * count);
};

// Refuses a chunk with null data and a size, and a ring of other than one
// node (yvo_e_invalid_argument, nothing sent); all chunks go in one batch.
yvo_error_t ts_put_raw_table_data(node_client_base & handle, const alias<const char *> & table,
                                  persistence::raw_table_options options,
                                  std::span<const yvo_raw_table_serialized_chunk_t> chunks);

yvo_error_t ts_get_raw_table_keys(node_client_base & handle, const alias<const char *> & table, bool flag,
                                  yvo_raw_table_key_t ** keys, std::uint64_t * count);

yvo_error_t ts_raw_table_data_iteration_begin(node_client_base & handle, const alias<const char *> & table,
                                              persistence::raw_table_options options, std::uint64_t parameter,
                                              yvo_raw_table_iterator_internal ** it);

yvo_error_t ts_raw_table_data_iteration_close_all(node_client_base & handle);

} // namespace yvo::client

// The flat interface's iterator is the library's.
struct yvo_raw_table_iterator_internal : yvo::client::raw_table_iterator
{
    using raw_table_iterator::raw_table_iterator;
};
