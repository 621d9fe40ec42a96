#include "api/call_frame.hpp"
#include "api/validators.hpp"
#include "client/ring/cluster_topology.hpp"

#include <yvo/cluster.h>

extern "C" {

yvo_error_t yvo_cluster_endpoints(yvo_handle_t handle, yvo_remote_node_t ** endpoints,
                                  uint64_t * endpoints_count)
{
    return yvo::api::with_handle(
        handle, "yvo_cluster_endpoints", [&](yvo::client::node_client_base & client) {
            const auto array = yvo::api::validate_out_param(endpoints, "endpoints", nullptr);
            const auto count = yvo::api::validate_out_param(endpoints_count, "endpoints count", 0);
            const auto listed = yvo::client::cluster_endpoints(client);
            if (listed.error != yvo_e_ok) return listed.error;
            array.set(listed.endpoints);
            count.set(listed.count);
            return yvo_e_ok;
        });
}

} // extern "C"
