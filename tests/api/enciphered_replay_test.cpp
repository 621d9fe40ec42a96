// On an enciphered link every reply carries a nonce above the last one the
// client took on that connection: an earlier answer played back by someone
// on the path, the bare result of a refusal (which carries no request id)
// as much as a carrier reply, is refused however it reads. The node carried
// the request out, so the call says that it may have been, and the node's
// state agrees; the earlier answer's own outcome (here "interrupted") is
// never taken for the call's. On a plain link nothing tells such a bare
// result from the node's own refusal, as the README says.

#include "crypto/key_pair.hpp"
#include "node/stores/backup_file.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include "api_test_support.hpp"
#include "scratch_folder.hpp"

#include <yvo/blob.h>
#include <yvo/direct.h>
#include <yvo/integer.h>
#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace test_node = yvo::test_node;

// One secured node and a handle that enciphers every frame after its
// handshake, with a direct handle to the node.
struct enciphered_node
{
    test_node::cluster nodes{{.nodes = 1}};
    std::string cluster_key = nodes.enable_security();
    open_handle handle;
    yvo_direct_handle_t direct = nullptr;

    enciphered_node()
    {
        yvo::crypto::key_pair keys;
        keys.generate();
        nodes.add_user("writer", keys.ascii_public_key());
        EXPECT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key.c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_user_credentials(handle, "writer", keys.ascii_private_key().c_str()),
                  yvo_e_ok);
        EXPECT_EQ(yvo_option_set_encryption(handle, yvo_crypt_aegis_256), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_timeout(handle, 1'000), yvo_e_ok);
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
        const auto address = "127.0.0.1:" + std::to_string(nodes.endpoint(0).port());
        direct = yvo_direct_connect(handle, address.c_str());
        EXPECT_NE(direct, nullptr);
    }
    ~enciphered_node() { yvo_direct_close(direct); }
    enciphered_node(const enciphered_node &) = delete;
    enciphered_node & operator=(const enciphered_node &) = delete;

    bool stored(const std::string & alias)
    {
        return nodes.entries(0).with_contents([&](auto & store) { return store.entries.contains(alias); });
    }
};

// A write to make three times, the second time under a played-back answer: `call`
// makes it the n-th time, `applied` says whether the node holds the n-th.
struct replayed_write
{
    const char * what;
    std::uint16_t message;
    std::function<yvo_error_t(enciphered_node &, const std::filesystem::path &, int)> call;
    std::function<bool(enciphered_node &, const std::filesystem::path &, int)> applied;
};

std::filesystem::path folder_of(const std::filesystem::path & root, int n)
{
    return root / ("backup-" + std::to_string(n));
}

std::string alias_of(int n)
{
    return "replayed-" + std::to_string(n);
}

const std::vector<replayed_write> writes = {
    {"a direct backup", yvo::protocol::direct::backup::number,
     [](enciphered_node & c, const std::filesystem::path & root, int n) {
         std::filesystem::create_directories(folder_of(root, n));
         return yvo_direct_node_backup(c.direct, folder_of(root, n).c_str(), nullptr);
     },
     [](enciphered_node &, const std::filesystem::path & root, int n) {
         return test_node::read_backup(folder_of(root, n)).has_value();
     }},
    {"a direct blob put", yvo::protocol::direct::blob_put::number,
     [](enciphered_node & c, const std::filesystem::path &, int n) {
         return yvo_direct_blob_put(c.direct, alias_of(n).c_str(), "b", 1, 0);
     },
     [](enciphered_node & c, const std::filesystem::path &, int n) { return c.stored(alias_of(n)); }},
    {"a blob put through the ring", yvo::protocol::blob::put::number,
     [](enciphered_node & c, const std::filesystem::path &, int n) {
         return yvo_blob_put(c.handle, alias_of(n).c_str(), "b", 1, yvo_never_expires);
     },
     [](enciphered_node & c, const std::filesystem::path &, int n) { return c.stored(alias_of(n)); }},
};

// Found by the fault soak on a plain link: a backup answered "interrupted"
// (an earlier refusal played back) while the node made it whole.
TEST(enciphered_replay, an_earlier_bare_result_played_back_is_refused_and_the_write_may_have_been_made)
{
    for (const auto replay : {test_node::fault::previous_reply, test_node::fault::recorded_reply}) {
        for (const auto & write : writes) {
            SCOPED_TRACE(std::string{write.what} + (replay == test_node::fault::previous_reply
                                                        ? ", the previous reply"
                                                        : ", a recorded reply"));
            enciphered_node c;
            scratch_folder root{"yvo-enciphered-replay"};
            // The node's refusal, a bare result: a real node sends one for a
            // request it refuses before reading it.
            c.nodes.change_faults([&](test_node::fault_switches & f) {
                f.nodes.at(0).carried = {test_node::carried_fault::bare_result,
                                         1,
                                         {EINTR, boost::system::generic_category()},
                                         write.message};
            });
            EXPECT_NE(write.call(c, root.path, 1), yvo_e_ok);
            // That answer again, in place of the next one.
            c.nodes.change_faults([&](test_node::fault_switches & f) {
                f.nodes.at(0).carried = {};
                f.nodes.at(0).reply = {.kind = replay, .times = 1, .message = write.message};
            });
            const yvo_error_t code = write.call(c, root.path, 2);
            const std::string message = last_error(c.handle).second;
            // Refused, the played-back answer says nothing of the outcome: the
            // write, the backup too, may have been made.
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("its answer could not be read"), std::string::npos) << message;
            EXPECT_TRUE(write.applied(c, root.path, 2));
            // The link still serves: the next write goes through.
            c.nodes.change_faults([](test_node::fault_switches & f) { f.nodes.at(0).reply = {}; });
            EXPECT_EQ(write.call(c, root.path, 3), yvo_e_ok) << last_error(c.handle).second;
            EXPECT_TRUE(write.applied(c, root.path, 3));
        }
    }
}

std::size_t adds_sent(const enciphered_node & c)
{
    std::size_t sent = 0;
    for (const auto & request : c.nodes.requests())
        sent += request.message == yvo::protocol::integer::add::number ? 1 : 0;
    return sent;
}

std::int64_t value_of_a(enciphered_node & c)
{
    std::int64_t value = 0;
    EXPECT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_ok);
    return value;
}

// An arc carries no request id: on a plain link an earlier one played back
// reads as the node's own, and the library then holds back a write that
// runs once. Enciphered, the arc played back is refused, and a node's own
// arc is its answer to this request, which it did not carry out: the add
// goes out again and is made once.
TEST(enciphered_replay, an_arc_played_back_is_refused_and_the_nodes_own_arc_sends_an_add_on)
{
    enciphered_node c;
    ASSERT_EQ(yvo_int_put(c.handle, "a", 10, yvo_never_expires), yvo_e_ok);
    // The node's last answer is an arc: a read it sends elsewhere at each
    // of its attempts.
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).carried = {test_node::carried_fault::arc, 3};
    });
    std::int64_t value = 0;
    ASSERT_EQ(yvo_int_get(c.handle, "a", &value), yvo_e_unstable_cluster);
    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).carried = {};
        f.nodes.at(0).reply = {.kind = test_node::fault::previous_reply,
                               .times = 1,
                               .message = yvo::protocol::integer::add::number};
    });
    EXPECT_EQ(yvo_int_add(c.handle, "a", 5, &value), yvo_e_partial_failure) << last_error(c.handle).second;
    EXPECT_EQ(adds_sent(c), 1u);
    EXPECT_EQ(value_of_a(c), 15);

    c.nodes.change_faults([](test_node::fault_switches & f) {
        f.nodes.at(0).reply = {};
        f.nodes.at(0).carried = {test_node::carried_fault::arc, 1};
    });
    EXPECT_EQ(yvo_int_add(c.handle, "a", 5, &value), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(value, 20);
    EXPECT_EQ(adds_sent(c), 3u) << "the arc's request, then the one carried out";
    EXPECT_EQ(value_of_a(c), 20);
}

} // namespace YVO_FILE_ID
