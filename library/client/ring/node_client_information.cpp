#include "client/handle/node_client_base.hpp"
#include "client/requests/node_client_requests.hpp"
#include "client/ring/node_information.hpp"
#include "errors/map_error.hpp"

#include <mutex>
#include <shared_mutex>

namespace yvo::client {

yvo_error_t node_client_base::update_replication_factor()
{
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    return refresh_setting(*sender, ring_, &node_client_requests::get_replication_factor,
                           replication_factor_);
}

yvo_error_t node_client_base::update_server_max_in_buf_size()
{
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    return refresh_setting(*sender, ring_, &node_client_requests::get_server_max_in_buf_size,
                           cluster_max_in_buf_size_);
}

yvo_error_t node_client_base::update_profiling_setting()
{
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    return refresh_setting(*sender, ring_, &node_client_requests::is_profiling_enabled, profiling_);
}

yvo_error_t node_client_base::connect_if_ring_empty()
{
    if (!ring_empty()) return yvo_e_ok;
    return connect_to_seeds();
}

yvo_error_t node_client_base::get_cluster_async_flush(bool & enabled)
{
    if (!valid()) return yvo_e_invalid_handle;
    if (const yvo_error_t result = connect_if_ring_empty(); result != yvo_e_ok) return result;
    const auto [found, node] = first_cached_node(ring_);
    if (found != yvo_e_ok) return found;
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    return map_error_remote(sender->is_async_pipelines_flush_enabled(node, enabled));
}

yvo_error_t node_client_base::get_cluster_async_queue_length(std::uint64_t & length)
{
    length = 0;
    if (!valid()) return yvo_e_invalid_handle;
    if (const yvo_error_t result = connect_if_ring_empty(); result != yvo_e_ok) return result;
    std::pair<yvo_error_t, chord::map> fetched;
    {
        const std::unique_lock lock{ring_.mutex};
        fetched = ring_.fetch_map(false);
    }
    if (fetched.first != yvo_e_ok) return fetched.first;
    const auto sender = current_sender();
    if (sender == nullptr) return yvo_e_not_connected;
    return sum_async_queue_lengths(*sender, fetched.second, length);
}

std::pair<yvo_error_t, yvo::uuid> node_client_base::generate_timestamp(const chord::node_info & node)
{
    if (!valid()) return {yvo_e_invalid_handle, {}};
    const auto sender = current_sender();
    if (sender == nullptr) return {yvo_e_not_connected, {}};
    return client::generate_timestamp(*sender, ring_, node);
}

} // namespace yvo::client
