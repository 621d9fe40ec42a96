#include "client/handle/user_properties.hpp"
#include "client/requests/node_exchange.hpp"
#include "client/requests/request_builder.hpp"
#include "errors/chord_error.hpp"
#include "errors/network_error.hpp"
#include "serialization/protocol/control/get_system_info.hpp"

#include "client/support/fake_cluster.hpp"
#include "client/support/log_capture.hpp"
#include "client/support/simulated_ring_handle.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::scripted_requests;
using test_support::simulated_ring;

struct recording_tracker
{
    bool on = true;
    std::vector<std::string> names;

    bool enabled() const noexcept { return on; }
    void append(std::string_view name, std::span<const perf::measurement>) { names.emplace_back(name); }
};

// The handle as the request builder sees it, over a simulated ring.
struct fake_handle : test_support::simulated_ring_handle
{
    recording_tracker tracker;
    int lookup_failures = 0;
    std::size_t lookups = 0;

    fake_handle()
    {
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return cluster(endpoint, request, reply);
        };
    }

    recording_tracker & perf() { return tracker; }

    // Counts the lookups, and refuses the first `lookup_failures` of them.
    boost::system::error_code find_successor(const yvo::id & key, chord::carrier_type type,
                                             chord::node_info & node, bool replica)
    {
        ++lookups;
        if (lookup_failures-- > 0) return test_support::refused();
        return simulated_ring_handle::find_successor(key, type, node, replica);
    }

    operation_result get(const yvo::id & key, chord::chord_message & reply)
    {
        request_builder<fake_handle> builder{*this};
        return builder.get_result(&fake_handle::find_successor, key, yvo::uuid{}, chord::carrier_type::none,
                                  protocol::control::get_system_info{2}, reply);
    }

    std::size_t carried() const { return requests.count(8); }
};

protocol::result failed_result(boost::system::error_code error)
{
    protocol::result result;
    result.error = error;
    result.profile_name = "profiled";
    result.measurements.push_back({1, 2});
    return result;
}

TEST(request_builder, a_request_goes_to_the_owner_of_its_key)
{
    fake_handle handle;
    chord::chord_message reply;
    const auto result = handle.get(handle.cluster.nodes[2].reference, reply);
    EXPECT_FALSE(result.error);
    ASSERT_TRUE(std::holds_alternative<chord::chord_carrier_reply>(reply));
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(reply).node, handle.cluster.nodes[2]);
    EXPECT_EQ(handle.requests.log.back().endpoint, handle.cluster.nodes[2].endpoint);
    EXPECT_EQ(handle.requests.log.back().label, "client request");
}

TEST(request_builder, a_wrong_owner_answering_an_arc_leads_to_the_right_node)
{
    fake_handle handle;
    // The cache believes node 0 owns everything; node 0 sends the true arc.
    const auto & owner = handle.cluster.nodes[1];
    const chord::node_info & stale = handle.cluster.nodes[0];
    handle.ring_view.map.insert_or_replace(chord::arc{stale, stale, stale});
    handle.requests.answer = [&](const auto & endpoint, const auto & request, auto & reply) {
        if (endpoint == stale.endpoint && std::holds_alternative<chord::chord_carrier_request>(request)) {
            reply = handle.cluster.arc_of(1);
            return operation_result{};
        }
        return handle.cluster(endpoint, request, reply);
    };
    chord::chord_message reply;
    const auto result = handle.get(owner.reference, reply);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(handle.carried(), 2u);
    EXPECT_EQ(handle.requests.log.back().endpoint, owner.endpoint);
}

TEST(request_builder, a_node_that_keeps_saying_wrong_peer_gets_three_requests)
{
    fake_handle handle;
    handle.requests.answer = [&](const auto & endpoint, const auto & request, auto & reply) {
        if (std::holds_alternative<chord::chord_carrier_request>(request)) {
            reply = failed_result(make_error_code(chord::error::wrong_peer));
            return operation_result{};
        }
        return handle.cluster(endpoint, request, reply);
    };
    chord::chord_message reply;
    const auto result = handle.get(handle.cluster.nodes[1].reference, reply);
    EXPECT_EQ(result.error, make_error_code(chord::error::wrong_peer));
    EXPECT_EQ(handle.carried(), 3u);
    EXPECT_EQ(handle.tracker.names.size(), 3u);
}

TEST(request_builder, an_invalid_arc_changes_nothing_but_still_retries)
{
    fake_handle handle;
    handle.requests.answer = [&](const auto & endpoint, const auto & request, auto & reply) {
        if (std::holds_alternative<chord::chord_carrier_request>(request)) {
            reply = chord::arc{};
            return operation_result{};
        }
        return handle.cluster(endpoint, request, reply);
    };
    chord::chord_message reply;
    EXPECT_EQ(handle.get(handle.cluster.nodes[1].reference, reply).error,
              make_error_code(chord::error::wrong_peer));
    EXPECT_EQ(handle.carried(), 3u);
}

TEST(request_builder, a_lookup_failing_twice_then_succeeding_sends_one_request)
{
    fake_handle handle;
    handle.lookup_failures = 2;
    chord::chord_message reply;
    EXPECT_FALSE(handle.get(handle.cluster.nodes[1].reference, reply).error);
    EXPECT_EQ(handle.lookups, 3u);
    EXPECT_EQ(handle.carried(), 1u);

    fake_handle failing;
    failing.lookup_failures = 3;
    EXPECT_EQ(failing.get(failing.cluster.nodes[1].reference, reply).error, test_support::refused());
    EXPECT_EQ(failing.carried(), 0u);
}

TEST(request_builder, a_node_that_goes_away_is_forgotten_and_the_request_rerouted)
{
    fake_handle handle;
    {
        const std::unique_lock lock{handle.ring_view.mutex};
        ASSERT_EQ(handle.ring_view.connect({handle.cluster.nodes[0].endpoint}), yvo_e_ok);
    }
    handle.cluster.down.insert(1);
    // Once node 1 is gone the others answer for its arc.
    handle.requests.answer = [&](const auto & endpoint, const auto & request, auto & reply) {
        if (const auto * lookup = std::get_if<chord::chord_request_get_successor_of>(&request);
            lookup != nullptr && handle.cluster.owner_of(lookup->id) == 1) {
            const auto & n = handle.cluster.nodes;
            reply = chord::arc{n[0], n[2], n[0]};
            return operation_result{};
        }
        return handle.cluster(endpoint, request, reply);
    };
    chord::chord_message reply;
    EXPECT_FALSE(handle.get(handle.cluster.nodes[1].reference, reply).error);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(reply).node, handle.cluster.nodes[2]);
}

TEST(request_builder, properties_travel_only_when_enabled)
{
    fake_handle handle;
    chord::carrier_type seen{};
    handle.requests.answer = [&](const auto & endpoint, const auto & request, auto & reply) {
        if (const auto * carried = std::get_if<chord::chord_carrier_request>(&request)) {
            seen = carried->carrier_type;
            EXPECT_EQ(carried->marker, 1);
        }
        return handle.cluster(endpoint, request, reply);
    };
    chord::chord_message reply;
    handle.get(handle.cluster.nodes[1].reference, reply);
    EXPECT_EQ(seen, chord::carrier_type::none);
    handle.user_props.set_enabled(true);
    handle.get(handle.cluster.nodes[1].reference, reply);
    EXPECT_EQ(seen, chord::carrier_type::has_properties);
}

struct translation_case
{
    const char * name;
    chord::chord_message reply;
    boost::system::error_code error;
    bool retry;
    bool forgotten;
    const char * log;
};

TEST(reply_translator, every_kind_of_answer)
{
    static const std::string content = "x";
    protocol::result with_content;
    with_content.content = boost::asio::buffer(content);
    const std::vector<translation_case> cases = {
        {"carrier reply", chord::chord_carrier_reply{}, {}, false, false, nullptr},
        {"wrong peer", failed_result(make_error_code(chord::error::wrong_peer)),
         make_error_code(chord::error::wrong_peer), true, true, nullptr},
        {"other failure", failed_result(make_error_code(chord::error::not_implemented)),
         make_error_code(chord::error::not_implemented), false, true, nullptr},
        {"content", with_content, make_error_code(chord::error::unexpected_reply), false, true,
         "unexpected content from remote node 10.0.0.2:2836"},
        {"empty result", protocol::result{}, {}, false, false, nullptr},
        {"stamp", yvo::uuid{}, make_error_code(chord::error::unexpected_reply), false, true,
         "unexpected answer from 10.0.0.2:2836: N3yvo4uuidE"},
    };
    for (const auto & c : cases) {
        test_support::log_capture logs;
        fake_handle handle;
        handle.ring_view.map.insert_or_replace(handle.cluster.arc_of(1));
        reply_translator translator{handle.tracker, handle.ring_view, handle.cluster.nodes[1],
                                    handle.cluster.nodes[1].reference};
        const auto outcome = translator(c.reply, {});
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(translator.retry, c.retry) << c.name;
        EXPECT_EQ(handle.ring_view.map.arcs.empty(), c.forgotten) << c.name;
        const auto messages = logs.messages();
        if (c.log == nullptr)
            EXPECT_TRUE(messages.empty()) << c.name;
        else
            EXPECT_EQ(messages, std::vector<std::string>{c.log}) << c.name;
    }
}

// A node that says another one owns the target answers with an arc that
// does not give it the target: the owner's, or its own short of the target.
// Its own arc holding the target answers another request (a ping, a
// look-up): an unexpected reply, after which nothing is sent again.
TEST(reply_translator, an_arc_that_gives_the_asked_node_its_target_is_no_redirect)
{
    struct arc_case
    {
        const char * name;
        chord::arc arc;
        bool redirect;
    };
    const fake_handle shape;
    const auto & n = shape.cluster.nodes;
    const yvo::id target = n[1].reference;
    const chord::node_info short_of{target, n[0].endpoint};
    const arc_case cases[] = {
        {"the asked node's own arc, which holds the target", shape.cluster.arc_of(1), false},
        {"the owner's arc, from another node", shape.cluster.arc_of(1), true},
        {"the asked node's own arc, short of the target", chord::arc{short_of, n[2], n[0]}, true},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        test_support::log_capture logs;
        fake_handle handle;
        handle.ring_view.map.insert_or_replace(handle.cluster.arc_of(1));
        handle.ring_view.map.insert_or_replace(handle.cluster.arc_of(2));
        // Node 1 owns the target; a redirect comes from node 2.
        const chord::node_info & asked = c.redirect ? n[2] : n[1];
        reply_translator translator{handle.tracker, handle.ring_view, asked, target};
        const auto outcome = translator(c.arc, {});
        EXPECT_EQ(translator.retry, c.redirect);
        if (c.redirect) {
            EXPECT_EQ(outcome.error, make_error_code(chord::error::wrong_peer));
            EXPECT_TRUE(logs.messages().empty());
            continue;
        }
        EXPECT_EQ(outcome.error, make_error_code(chord::error::unexpected_reply));
        // The node's arc is forgotten, and the arc not learnt.
        EXPECT_EQ(handle.ring_view.map.arcs.size(), 1u);
        EXPECT_EQ(handle.ring_view.map.arcs.front(), handle.cluster.arc_of(2));
        const auto messages = logs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(
            messages.front().find("unexpected answer from 10.0.0.2:2836: an arc that gives it the target"),
            std::string::npos)
            << messages.front();
    }
}

TEST(node_exchange, a_refused_connection_forgets_the_node_before_the_builder_does)
{
    fake_handle handle;
    handle.ring_view.map.insert_or_replace(handle.cluster.arc_of(1));
    handle.cluster.down.insert(1);
    chord::chord_message reply;
    EXPECT_EQ(handle.send_request(handle.cluster.nodes[1], chord::chord_request_ping{}, reply).error,
              test_support::refused());
    EXPECT_TRUE(handle.ring_view.map.arcs.empty());
}

} // namespace YVO_FILE_ID
