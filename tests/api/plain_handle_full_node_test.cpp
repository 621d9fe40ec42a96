// A handle that leaves encryption off (yvo_crypt_none) against nodes that
// require it: each new connection's first request goes plain, the node
// refuses it unread and answers enciphered, and the connection sends it
// again enciphered. Every statement must then run once and answer as on a
// handle that enciphers from the start.

#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"
#include "query_table.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::api::test_support;
namespace fs = std::filesystem;

constexpr std::uint16_t user_management_number = 47;

struct scratch_folder
{
    fs::path path;
    scratch_folder() { path = yvo::test::make_temporary_folder("yvo-full-node"); }
    ~scratch_folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// What one run of the statements left: each statement's code and the
// state the nodes hold after it.
struct run_outcome
{
    std::vector<yvo_error_t> codes;
    std::string stored_rows;
    bool user_after_create = false;
    bool key_file_written = false;
    bool user_after_drop = true;
    // User-management commands the nodes carried out (refused plain ones
    // left out), and plain requests they refused.
    std::size_t carried_out_user_commands = 0;
    std::size_t refused_plain = 0;
};

bool any_node_knows(test_node::cluster & nodes, const std::string & name)
{
    bool known = false;
    nodes.change_stores([&](test_node::stores & data) {
        for (std::size_t node = 0; node < nodes.size(); ++node)
            data.admin.at(node).with_contents([&](test_node::admin_store::contents & store) {
                known = known || store.users.contains(name);
            });
    });
    return known;
}

// A fresh secured cluster of three nodes that requires encryption, and a
// new handle with `mode`, running the same statements.
run_outcome run_on_full_nodes(yvo_encryption_t mode)
{
    test_node::cluster nodes{{.nodes = 3}};
    crypto::key_pair alice;
    alice.generate();
    const std::string cluster_key = nodes.enable_security();
    nodes.add_user("alice", alice.ascii_public_key());
    nodes.set_always_encipher(true);
    scratch_folder folder;
    const fs::path key_file = folder.path / "bob.json";

    run_outcome out;
    open_handle handle;
    EXPECT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key.c_str()), yvo_e_ok);
    EXPECT_EQ(yvo_option_set_user_credentials(handle, "alice", alice.ascii_private_key().c_str()), yvo_e_ok);
    EXPECT_EQ(yvo_option_set_encryption(handle, mode), yvo_e_ok);
    EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);

    const auto run = [&](const std::string & text) {
        const query_table result = run_query(handle, text);
        out.codes.push_back(result.code);
        return result;
    };
    run("CREATE TABLE t ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    run("INSERT INTO t ($timestamp, x) VALUES (2024-01-01, 1), (2024-01-02, 2), (2024-01-03, 3), "
        "(2024-01-04, 4), (2024-01-05, 5), (2024-01-06, 6)");
    const query_table counted = run("SELECT count(x) FROM t");
    out.stored_rows = counted.rows.size() == 1 && counted.rows[0].size() == 1 ? counted.rows[0][0] : "?";
    run("CREATE USER 'bob' USER_SECURITY_FILE '" + key_file.string() + "'");
    out.user_after_create = any_node_knows(nodes, "bob");
    out.key_file_written = fs::exists(key_file);
    run("GRANT SELECT ON t TO bob");
    run("ALTER USER 'bob' SET PRIVILEGES = SELECT");
    run("DROP USER 'bob'");
    out.user_after_drop = any_node_knows(nodes, "bob");
    run("DROP TABLE t");

    for (const auto & request : nodes.requests()) {
        if (request.refused_plain) ++out.refused_plain;
        if (request.message == user_management_number && !request.refused_plain)
            ++out.carried_out_user_commands;
    }
    return out;
}

TEST(plain_handle_on_full_nodes, every_statement_runs_once_and_answers_as_on_an_enciphered_handle)
{
    const run_outcome enciphered = run_on_full_nodes(yvo_crypt_aegis_256);
    const run_outcome plain = run_on_full_nodes(yvo_crypt_none);

    const std::vector<yvo_error_t> all_ok(8, yvo_e_ok);
    EXPECT_EQ(enciphered.codes, all_ok);
    EXPECT_EQ(plain.codes, enciphered.codes);
    for (const run_outcome * one : {&enciphered, &plain}) {
        EXPECT_EQ(one->stored_rows, "6") << "not 12: the INSERT ran once";
        EXPECT_TRUE(one->user_after_create);
        EXPECT_TRUE(one->key_file_written);
        EXPECT_FALSE(one->user_after_drop);
        // CREATE, ALTER and DROP USER, once on each of the three nodes.
        EXPECT_EQ(one->carried_out_user_commands, 9u);
    }
    EXPECT_EQ(enciphered.refused_plain, 0u);
    // Each new connection's first request, and only that one.
    EXPECT_GT(plain.refused_plain, 0u);
}

} // namespace YVO_FILE_ID
