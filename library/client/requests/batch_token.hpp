#pragma once

#include "client/requests/transaction_token.hpp"
#include "serialization/chord/carrier.hpp"
#include "util/shared_buffer.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace yvo::client {

// The requests bound for one node: request i answers for alias i, and the
// node's reply must hold exactly one carrier reply per alias.
struct aliased_batch
{
    using alias_list = std::vector<std::string, tbb::scalable_allocator<std::string>>;
    using request_list =
        std::vector<chord::chord_carrier_request, tbb::scalable_allocator<chord::chord_carrier_request>>;

    alias_list aliases;
    request_list requests;

    std::size_t size() const noexcept { return aliases.size(); }
    bool empty() const noexcept { return aliases.empty(); }

    // Empties the group but keeps its room, so that it can be filled again.
    void clear() noexcept
    {
        aliases.clear();
        requests.clear();
    }

    void reserve(std::size_t count)
    {
        aliases.reserve(count);
        requests.reserve(count);
    }

    // Room for `more` requests beyond those queued, growing by at least half
    // of what it holds: a batch filled by many small additions (one message
    // per table of a statement) then moves each request a bounded number of
    // times instead of once per addition.
    void reserve_more(std::size_t more)
    {
        const std::size_t wanted = size() + more;
        if (wanted <= requests.capacity() && wanted <= aliases.capacity()) return;
        reserve(std::max(wanted, size() + size() / 2));
    }
};

// Makes the properties of a request queued without them, when its group is
// sent: a push keeps what its shards' properties are made of (a few numbers
// a shard) rather than each shard's map of texts until the send. Called on
// the sending thread with the request and its alias; it adds to `properties`.
using properties_maker =
    std::function<void(const chord::chord_carrier_request & request, const std::string & alias,
                       chord::request_properties & properties)>;

// The requests of one grouped run, sorted by owning node before the run.
struct batch_token
{
    using group_map = boost::container::flat_map<yvo::id, aliased_batch, std::less<yvo::id>,
                                                 tbb::scalable_allocator<std::pair<yvo::id, aliased_batch>>>;
    using buffer_list = std::vector<shared_buffer, tbb::scalable_allocator<shared_buffer>>;

    // Its ring snapshot routes every request; its identity stamps them.
    transaction_token transaction;
    // Requests kept in queuing order, for a transaction run one by one.
    aliased_batch ordered_batch;
    // One group per owning node, by node id.
    group_map groups;
    // The payloads the carrier requests point into; every in-flight node
    // request keeps a copy of this list.
    buffer_list buffers;
    // Set when the requests were queued without their properties.
    properties_maker make_properties;

    batch_token() = default;
    explicit batch_token(transaction_token token) : transaction{std::move(token)} {}

    // The group of one node, or null.
    const aliased_batch * group_of(const yvo::id & node) const
    {
        const auto found = groups.find(node);
        return found == groups.end() ? nullptr : &found->second;
    }
    aliased_batch * group_of(const yvo::id & node)
    {
        const auto found = groups.find(node);
        return found == groups.end() ? nullptr : &found->second;
    }

    // Attaches the properties to every grouped request; the ordered batch is
    // left alone.
    void set_batch_user_properties(const chord::request_properties & snapshot);
};

// Marks a request as carrying `snapshot` and gives it a copy.
void attach_user_properties(chord::chord_carrier_request & request,
                            const chord::request_properties & snapshot);

} // namespace yvo::client
