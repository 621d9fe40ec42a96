#include "client/cluster_topology.hpp"

#include "client/node_client_base.hpp"
#include "client/result_code.hpp"
#include "util/any_unique_ptr.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace yvo::client {

namespace {

// The records and the texts they point into, freed together.
struct endpoint_records
{
    std::vector<std::string> addresses;
    std::vector<yvo_remote_node_t> records;
};

} // namespace

endpoint_list cluster_endpoints(node_client_base & handle)
{
    std::pair<yvo_error_t, chord::map> fetched;
    {
        const std::unique_lock lock{handle.ring().mutex};
        fetched = handle.ring().fetch_map(true);
    }
    if (is_failure(fetched.first)) return {nullptr, 0, fetched.first};

    const auto nodes = fetched.second.list_nodes();
    auto owned = std::make_unique<endpoint_records>();
    owned->addresses.reserve(nodes.size());
    owned->records.reserve(nodes.size());
    for (const auto & node : nodes)
    {
        owned->addresses.push_back(node.endpoint.address().to_string());
        owned->records.push_back({owned->addresses.back().c_str(), node.endpoint.port()});
    }
    yvo_remote_node_t * const array = owned->records.data();
    const std::uint64_t count = owned->records.size();
    // An empty vector has no address of its own to be released by.
    if (array == nullptr) return {nullptr, 0, yvo_e_ok};
    handle.objects().track(array, any_unique_ptr{std::move(owned)}, "cluster endpoints");
    return {array, count, yvo_e_ok};
}

} // namespace yvo::client
