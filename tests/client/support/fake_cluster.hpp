#pragma once

#include "client/requests/node_client_requests.hpp"
#include "client/ring/node_client_ring.hpp"
#include "serialization/protocol/control/get_system_info.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/errc.hpp>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace yvo::client::test_support {

// A request sender answered by a function, recording what was asked.
class scripted_requests : public node_client_requests
{
  public:
    struct sent
    {
        chord::endpoint endpoint;
        std::string label;
        std::size_t kind = 0;
    };

    using answer_function = std::function<operation_result(
        const chord::endpoint &, const chord::chord_message &, chord::chord_message &)>;

    answer_function answer;
    std::vector<sent> log;

    operation_result send_request(const chord::endpoint & endpoint, const char * label,
                                  const chord::chord_message & request, chord::chord_message & reply) override
    {
        log.push_back({endpoint, label, request.index()});
        set_local_endpoint(chord::endpoint{boost::asio::ip::make_address_v4("10.1.2.3"), 4000});
        return answer(endpoint, request, reply);
    }

    std::size_t count(std::size_t kind) const
    {
        std::size_t total = 0;
        for (const auto & entry : log)
            total += entry.kind == kind ? 1 : 0;
        return total;
    }
};

inline boost::system::error_code refused()
{
    return {ECONNREFUSED, boost::system::generic_category()};
}

inline boost::system::error_code timed_out()
{
    return make_error_code(boost::system::errc::timed_out);
}

// A ring of evenly spaced nodes at 10.0.0.1, 10.0.0.2 ... that answer pings,
// successor lookups, configuration and system-information requests, unless
// they are down (they refuse the connection) or silent (every exchange
// meets the time-out).
struct simulated_ring
{
    std::vector<chord::node_info> nodes;
    std::set<std::size_t> down;
    std::set<std::size_t> silent;
    std::string config = R"({"local":{"chord":{"bootstrapping_peers":[]}}})";
    std::uint64_t system_value = 3;

    explicit simulated_ring(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            nodes.push_back(
                {yvo::id::positional(i + 1, count),
                 chord::endpoint{boost::asio::ip::address_v4{0x0A000001u + static_cast<std::uint32_t>(i)},
                                 2836}});
    }

    chord::arc arc_of(std::size_t i) const
    {
        const std::size_t n = nodes.size();
        return {nodes[(i + n - 1) % n], nodes[i], nodes[(i + 1) % n]};
    }

    std::size_t owner_of(const yvo::id & key) const
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!(nodes[i].reference < key)) return i;
        return 0;
    }

    std::size_t index_of(const chord::endpoint & endpoint) const
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].endpoint == endpoint) return i;
        return nodes.size();
    }

    operation_result operator()(const chord::endpoint & endpoint, const chord::chord_message & request,
                                chord::chord_message & reply) const
    {
        const std::size_t self = index_of(endpoint);
        if (self == nodes.size() || down.contains(self)) return {refused(), {}};
        if (silent.contains(self)) return {timed_out(), {}};
        if (std::holds_alternative<chord::chord_request_ping>(request))
            reply = arc_of(self);
        else if (const auto * lookup = std::get_if<chord::chord_request_get_successor_of>(&request))
            reply = arc_of(owner_of(lookup->id));
        else if (std::holds_alternative<chord::chord_request_config>(request)) {
            protocol::result result;
            result.content = boost::asio::buffer(config);
            reply = result;
        } else if (const auto * asked = std::get_if<chord::chord_carrier_request>(&request)) {
            // A node sends the request's id back.
            chord::chord_carrier_reply carried;
            carried.request_id = asked->request_id;
            carried.node = nodes[self];
            carried.result.value = system_value;
            reply = carried;
        }
        return {};
    }
};

} // namespace yvo::client::test_support
