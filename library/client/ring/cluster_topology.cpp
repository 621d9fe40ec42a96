#include "client/ring/cluster_topology.hpp"
#include "client/ring/stabilization_loop.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "util/any_unique_ptr.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    for (const auto & node : nodes) {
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

yvo_error_t get_location(node_client_base & handle, const yvo::id & key, yvo_remote_node_t & location)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    chord::node_info owner;
    {
        const std::unique_lock lock{handle.ring().mutex};
        auto & ring = handle.ring();
        // A location asks no node, so no "wrong peer" answer tells the handle
        // that a node is back: an arc learnt while it was away would name
        // the successor that held its range. The map is walked again first
        // whenever the cluster operations would walk it.
        if (const yvo_error_t walked = ring.fetch_map(false).first; is_failure(walked)) return walked;
        if (auto error = ring.find_successor(key, chord::carrier_type::none, owner, false))
            return map_error(error, yvo_e_origin_system_local);
    }
    auto text = std::make_unique<std::string>(owner.endpoint.address().to_string());
    const char * address = text->c_str();
    handle.objects().track(&location, any_unique_ptr{std::move(text)}, "remote node URI");
    location.address = address;
    location.port = owner.endpoint.port();
    return yvo_e_ok;
}

boost::system::error_code find_node(node_client_base & handle, const yvo::id & key, chord::node_info & node)
{
    {
        const std::unique_lock lock{handle.ring().mutex};
        if (auto error = handle.ring().find_successor(key, chord::carrier_type::none, node, true))
            return error;
    }
    if (node.reference == key) return {};
    return make_error_code(chord::error::node_not_found);
}

yvo_error_t wait_for_stabilization(node_client_base & handle, std::int64_t max_wait_ms)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    const std::chrono::milliseconds step{50 + handle.random().uniform_below(201)};
    const auto fetch = [&handle] {
        const std::unique_lock lock{handle.ring().mutex};
        return handle.ring().fetch_map(true).first;
    };
    const auto pause = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    static_assert(std::chrono::steady_clock::is_steady);
    return wait_until_stable<std::chrono::steady_clock>(fetch, step, std::chrono::milliseconds{max_wait_ms},
                                                        pause);
}

} // namespace yvo::client
