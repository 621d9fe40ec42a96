// The node calls against the test cluster: what each node receives and
// what the caller gets back.

#include "client/node_admin/node_calls.hpp"
#include "client/node_admin/node_documents.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo;

std::string byte_text(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string endpoint_text(const test_node::cluster & nodes, std::size_t node)
{
    return "127.0.0.1:" + std::to_string(nodes.endpoint(node).port());
}

// A handed-out document: its text, released afterwards.
struct document_out
{
    client::node_client_base & handle;
    const char * text = nullptr;
    std::size_t length = 0;
    ~document_out() { handle.objects().release(text); }
    std::string value() const { return {text, length}; }
};

// The node answers the status call with `snapshot` in place of its own.
void can_status(test_node::cluster & nodes, std::size_t node,
                const statistics::statistics_snapshot & snapshot)
{
    const auto wire = client::encode_status_snapshot(snapshot);
    nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes.at(node).canned_status = std::string{wire.begin(), wire.end()};
    });
}

// Node 0 answers the status call with a snapshot of `version`, which the
// call hands out as the status document.
void expect_canned_status_handed_out(test_node::cluster & nodes, client::node_client_base & handle,
                                     const char * version)
{
    statistics::statistics_snapshot snapshot{};
    snapshot.engine_version = version;
    can_status(nodes, 0, snapshot);
    document_out out{handle};
    ASSERT_EQ(client::node_status(handle, nodes.endpoint(0), &out.text, &out.length), yvo_e_ok);
    EXPECT_EQ(out.value(), client::status_document(snapshot));
}

TEST(node_calls, topology_of_a_lone_node)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    document_out out{*handle};
    ASSERT_EQ(client::node_topology(*handle, nodes.endpoint(0), &out.text, &out.length), yvo_e_ok);
    const std::string self = R"({"reference":")" + to_string(nodes.node(0).reference) + R"(","endpoint":")" +
                             endpoint_text(nodes, 0) + R"("})";
    EXPECT_EQ(out.value(),
              R"({"predecessor":)" + self + R"(,"center":)" + self + R"(,"successor":)" + self + "}");
    EXPECT_EQ(out.text[out.length], '\0');
}

TEST(node_calls, topology_texts)
{
    chord::arc arc;
    arc.predecessor = {yvo::id{1, 2, 3, 0xabc},
                       chord::endpoint{boost::asio::ip::make_address("10.0.0.1"), 5}};
    arc.center = {yvo::id{}, chord::endpoint{boost::asio::ip::make_address("::1"), 6}};
    arc.successor = arc.predecessor;
    EXPECT_EQ(client::topology_document(arc),
              R"({"predecessor":{"reference":"abc-3-2-1","endpoint":"10.0.0.1:5"},)"
              R"("center":{"reference":"0-0-0-0","endpoint":"[::1]:6"},)"
              R"("successor":{"reference":"abc-3-2-1","endpoint":"10.0.0.1:5"}})");
}

TEST(node_calls, status_goes_to_the_node_it_names)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    document_out out{*handle};
    ASSERT_EQ(client::node_status(*handle, nodes.endpoint(1), &out.text, &out.length), yvo_e_ok);
    std::vector<test_node::admin_store::received> log;
    nodes.change_stores([&](test_node::stores & data) { log = data.admin.at(1).log(); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].payload, byte_text({0x15, 0x00, 0x00}));
    EXPECT_NE(log[0].client_id, 0u) << "an id of its own, not the 0 it is numbered with";
    EXPECT_FALSE(out.value().empty());
}

TEST(node_calls, canned_status_is_handed_out_through_the_decoder)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    expect_canned_status_handed_out(nodes, *handle, "canned");

    // Bytes that are no snapshot are refused, and nothing is handed out.
    nodes.change_faults(
        [&](test_node::fault_switches & f) { f.nodes.at(0).canned_status = R"({"canned":true})"; });
    const char * text = nullptr;
    std::size_t length = 0;
    EXPECT_NE(client::node_status(*handle, nodes.endpoint(0), &text, &length), yvo_e_ok);
    EXPECT_EQ(text, nullptr);
}

TEST(node_calls, status_failures)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    const char * text = nullptr;
    std::size_t length = 0;
    nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).wrong_client_id_times = 1; });
    EXPECT_EQ(client::node_status(*handle, nodes.endpoint(0), &text, &length), yvo_e_invalid_reply);
    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).failed_status = client::map_error(yvo_e_internal_remote);
    });
    EXPECT_EQ(client::node_status(*handle, nodes.endpoint(0), &text, &length), yvo_e_internal_remote);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(node_calls, configuration_of_the_node)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    document_out out{*handle};
    ASSERT_EQ(client::node_config(*handle, nodes.endpoint(2), &out.text, &out.length), yvo_e_ok);
    const std::string own = R"({"local":{"network":{"listen_on":")" + endpoint_text(nodes, 2) +
                            R"("},"chord":{"bootstrapping_peers":[")" + endpoint_text(nodes, 0) + R"(",")" +
                            endpoint_text(nodes, 1) + R"("]}}})";
    std::string expected;
    ASSERT_EQ(client::config_document_from_node_text(own, expected), yvo_e_ok);
    EXPECT_EQ(out.value(), expected);
}

TEST(node_calls, configuration_failures)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    const char * text = nullptr;
    std::size_t length = 0;
    nodes.set_config("{not json");
    EXPECT_TRUE(client::is_failure(client::node_config(*handle, nodes.endpoint(0), &text, &length)));
    EXPECT_EQ(text, nullptr);
}

TEST(node_calls, interrupt_passes_both_numbers)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    EXPECT_EQ(client::interrupt_partition(*handle, nodes.endpoint(2), -1, 300).code, yvo_e_ok);
    EXPECT_EQ(client::interrupt_partition(*handle, nodes.endpoint(2), 5, 0).code, yvo_e_ok);
    std::vector<test_node::admin_store::received> log;
    std::vector<std::pair<std::int16_t, std::uint64_t>> interrupts;
    nodes.change_stores([&](test_node::stores & data) {
        log = data.admin.at(2).log();
        data.admin.at(2).with_contents(
            [&](test_node::admin_store::contents & store) { interrupts = store.interrupts; });
    });
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].payload, byte_text({0x1A, 0x00, 0x00, 0xFF, 0xFF, 0xAC, 0x02}));
    EXPECT_EQ(log[1].payload, byte_text({0x1A, 0x00, 0x00, 0x05, 0x00, 0x00}));
    EXPECT_EQ(interrupts, (std::vector<std::pair<std::int16_t, std::uint64_t>>{{-1, 300}, {5, 0}}));
    const auto requests = nodes.requests();
    const auto carried =
        std::find_if(requests.begin(), requests.end(), [](const auto & r) { return r.message == 26; });
    ASSERT_NE(carried, requests.end());
    EXPECT_EQ(carried->carrier_type, 0x0Au);
}

TEST(node_calls, a_stopped_node_is_gone)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    EXPECT_EQ(client::stop_node(*handle, nodes.endpoint(0), "maintenance").code, yvo_e_ok);
    const char * text = nullptr;
    std::size_t length = 0;
    EXPECT_TRUE(client::is_failure(client::node_topology(*handle, nodes.endpoint(0), &text, &length)));
}

// A reply's content views the bytes its exchange received: each call reads
// it while those bytes live. This binary hands the scalable heap's memory out
// from the C library's, so that AddressSanitizer sees a read after they are
// freed; the status document is read whole, the stop and interrupt answers
// for content that should not be there.
TEST(node_calls, replies_are_read_while_their_bytes_live)
{
    test_node::cluster nodes{{.nodes = 2}};
    test_node::connected_handle handle{nodes};
    expect_canned_status_handed_out(nodes, *handle, "read while alive");

    nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(1).extra_content = "x"; });
    // Content where none is due: the node answered, so the interrupt may
    // have been carried out.
    const auto unreadable = client::interrupt_partition(*handle, nodes.endpoint(1), 3, 7);
    EXPECT_EQ(unreadable.code, yvo_e_partial_failure);
    EXPECT_TRUE(unreadable.unknown());
    nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(1).extra_content.clear();
        f.nodes.at(1).failed_status = client::map_error(yvo_e_internal_remote);
    });
    EXPECT_EQ(client::interrupt_partition(*handle, nodes.endpoint(1), 3, 7).code, yvo_e_internal_remote);
    EXPECT_EQ(client::stop_node(*handle, nodes.endpoint(1), "maintenance").code, yvo_e_ok);
    EXPECT_TRUE(client::is_failure(client::stop_node(*handle, nodes.endpoint(1), "again").code));
}

} // namespace YVO_FILE_ID
