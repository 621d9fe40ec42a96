#include "client/handle/node_client_base.hpp"
#include "client/handle/uri.hpp"
#include "client/requests/node_client_requests.hpp"
#include "errors/api_exception.hpp"
#include "errors/error_string.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace yvo::client {

namespace {

// A handle with a cluster key needs both user name and secret key; one
// without it must not hold both.
bool security_consistent(const security_material & security) noexcept
{
    if (security.has_cluster_key()) return security.has_user();
    return !security.has_user();
}

} // namespace

yvo_error_t node_client_base::connect(const char * uri)
{
    if (!valid()) return yvo_e_invalid_handle;
    std::string refusal;
    auto [endpoints, parse_error] = parse_uri(uri, &refusal);
    {
        const std::lock_guard lock{seeds_lock_};
        seed_endpoints_ = endpoints;
    }
    if (parse_error) {
        const yvo_error_t code = map_error(parse_error, yvo_e_origin_system_local);
        if (refusal.empty()) return code;
        throw api_exception(code, log::level::error, "Got invalid uri \"{}\": {}", uri, refusal);
    }
    if (endpoints.empty())
        throw api_exception(yvo_e_host_not_found, log::level::error,
                            "Got uri \"{}\" of which no address could be resolved", uri);
    return connect(endpoints);
}

yvo_error_t node_client_base::connect(const endpoint_set & endpoints)
{
    if (!valid()) return yvo_e_invalid_handle;
    if (endpoints.empty()) return yvo_e_host_not_found;
    if (!security_consistent(*security())) return yvo_e_login_failed;
    {
        const std::unique_lock lock{ring_.mutex};
        if (const yvo_error_t result = ring_.connect(endpoints); result != yvo_e_ok) return result;
        has_connected_.store(true);
    }
    return refresh_cluster_settings();
}

yvo_error_t node_client_base::refresh_cluster_settings()
{
    struct refresh
    {
        yvo_error_t (node_client_base::*update)();
        const char * setting;
    };
    // The order matters: the first failure stops the others.
    static constexpr refresh refreshes[] = {
        {&node_client_base::update_replication_factor, "replication factor"},
        {&node_client_base::update_server_max_in_buf_size, "buffer max size factor"},
        {&node_client_base::update_profiling_setting, "profiling setting"},
    };
    for (const auto & [update, setting] : refreshes) {
        const yvo_error_t result = (this->*update)();
        if (!is_failure(result)) continue;
        log::emit(log::level::error, "could not update {}: {}", setting, error_string(result));
        return result;
    }
    return yvo_e_ok;
}

bool node_client_base::has_seed_endpoints() const
{
    const std::lock_guard lock{seeds_lock_};
    return !seed_endpoints_.empty();
}

yvo_error_t node_client_base::reset_and_wait_for_stabilization()
{
    if (!valid()) return yvo_e_invalid_handle;
    if (!has_seed_endpoints()) return yvo_e_not_connected;
    const auto base_delay = std::chrono::milliseconds{50 + retry_jitter_.uniform_below(201)};
    const auto max_wait = std::chrono::milliseconds{stabilization_max_wait()};
    const auto start = std::chrono::system_clock::now();
    auto delay = base_delay;
    yvo_error_t result = yvo_e_not_connected;
    while (valid()) {
        endpoint_set seeds;
        {
            const std::lock_guard lock{seeds_lock_};
            seeds = seed_endpoints_;
        }
        result = seeds.empty() ? yvo_e_not_connected : connect(seeds);
        if (!is_failure(result)) {
            const std::unique_lock lock{ring_.mutex};
            result = fetch_map(true).first;
        }
        if (error_origin(result) != yvo_e_origin_connection) return result;
        // Pause before looking at the clock: even without any wait allowed,
        // the cluster gets one pause to settle before the failure is final.
        std::this_thread::sleep_for(delay);
        delay += base_delay;
        if (std::chrono::system_clock::now() - start >= max_wait) return result;
    }
    return yvo_e_invalid_handle;
}

std::pair<yvo_error_t, chord::map> node_client_base::fetch_map(bool fresh)
{
    return ring_.fetch_map(fresh);
}

void node_client_base::set_request_sender(std::unique_ptr<node_client_requests> sender)
{
    std::shared_ptr<node_client_requests> previous{std::move(sender)};
    {
        const std::unique_lock lock{ring_.mutex};
        requests_.swap(previous);
        ring_.requests = requests_.get();
    }
    // The old sender goes outside the ring's lock: stopping its event loop
    // waits for reply routines that may update the ring.
    previous.reset();
}

yvo_error_t node_client_base::invalidate_on_error(const boost::system::error_code & error)
{
    if (!error.failed()) return yvo_e_ok;
    const yvo_error_t code = map_error(error, yvo_e_origin_system_local);
    // A connection failure may mean the ring moved: the next map fetch walks it anew.
    if (is_failure(code) && error_origin(code) == yvo_e_origin_connection) {
        const std::unique_lock lock{ring_.mutex};
        ring_.map.arcs.clear();
    }
    return code;
}

void node_client_base::drop_connections()
{
    broker_->drop_pooled_connections();
    const std::unique_lock lock{ring_.mutex};
    ring_.map.arcs.clear();
}

} // namespace yvo::client
