// User administration against the test cluster: the bytes each node
// receives (written by hand), the credential document, and what a refusal
// leaves behind.

#include "client/admin/users.hpp"
#include "client/support/log_capture.hpp"
#include "errors/map_error.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

std::string hand_bytes(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::vector<test_node::admin_store::received> admin_log_of(test_node::cluster & nodes, std::size_t node)
{
    std::vector<test_node::admin_store::received> log;
    nodes.change_stores([&](test_node::stores & data) { log = data.admin.at(node).log(); });
    return log;
}

std::map<std::string, test_node::admin_store::user> users_of(test_node::cluster & nodes, std::size_t node)
{
    std::map<std::string, test_node::admin_store::user> users;
    nodes.change_stores([&](test_node::stores & data) {
        data.admin.at(node).with_contents(
            [&](test_node::admin_store::contents & store) { users = store.users; });
    });
    return users;
}

// "{", the two members, "}": four lines, a 44-character Base64 key.
const std::regex credential_form{
    "\\{\\n    \"username\": \"abc\",\\n    \"secret_key\": \"[A-Za-z0-9+/]{43}=\"\\n\\}"};

// add_user with a `keep` that copies the credential document out, as the
// caller that stores it would.
std::pair<client::user_credentials, yvo_error_t> add_keeping(client::node_client_base & handle,
                                                             std::string_view name, std::uint32_t uid,
                                                             bool disabled, bool superuser,
                                                             auth::privilege privileges)
{
    client::user_credentials kept;
    const yvo_error_t code = client::add_user(handle, name, uid, disabled, superuser, privileges,
                                              [&](const client::user_credentials & document) {
                                                  kept = client::user_credentials{document.text()};
                                                  return yvo_e_ok;
                                              });
    return {std::move(kept), code};
}

TEST(user_administration, adding_a_user_sends_its_public_key)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};

    auto [first, code] = add_keeping(*handle, "abc", 0xFFFFFFFFu, false, true, auth::privilege::ALL);
    ASSERT_EQ(code, yvo_e_ok);
    EXPECT_TRUE(std::regex_match(first.text(), credential_form)) << first.text();

    const std::string head = hand_bytes({0x2F, 0x00, 0x00, 0x01, 0x01, 0x03, 0x61, 0x62, 0x63, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0x0F, 0x80, 0x04, 0x80, 0x80, 0xFE, 0xFF, 0x01, 0x2C});
    std::string sent_key;
    std::set<std::uint64_t> ids;
    for (std::size_t node = 0; node < 3; ++node) {
        const auto log = admin_log_of(nodes, node);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(ids.insert(log[0].client_id).second) << "each node's request goes with an id of its own";
        ASSERT_EQ(log[0].payload.size(), head.size() + 44);
        EXPECT_EQ(log[0].payload.substr(0, head.size()), head);
        if (node == 0) sent_key = log[0].payload.substr(head.size());
        EXPECT_EQ(log[0].payload.substr(head.size()), sent_key);
        EXPECT_EQ(users_of(nodes, node).at("abc").public_key, sent_key);
    }

    // A second user: a new key pair.
    auto [second, again] = add_keeping(*handle, "abd", 7, true, false, auth::privilege::SELECT);
    ASSERT_EQ(again, yvo_e_ok);
    EXPECT_NE(users_of(nodes, 0).at("abd").public_key, sent_key);
    EXPECT_NE(second.text().substr(second.text().size() - 47), first.text().substr(first.text().size() - 47));
}

TEST(user_administration, a_refusing_node_leaves_the_others_with_the_user)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    // Node 1 knows "abc" already and refuses to create it again.
    nodes.change_stores([](test_node::stores & data) {
        data.admin.at(1).with_contents(
            [](test_node::admin_store::contents & store) { store.users["abc"] = {}; });
    });
    auto [document, code] = add_keeping(*handle, "abc", 0xFFFFFFFFu, false, false, auth::privilege::ALL);
    EXPECT_EQ(code, yvo_e_alias_already_exists);
    // Handed over before anything was sent: the caller undoes what it kept.
    EXPECT_FALSE(document.empty());
    EXPECT_EQ(users_of(nodes, 0).count("abc"), 1u);
    EXPECT_EQ(users_of(nodes, 2).count("abc"), 1u);
}

TEST(user_administration, drop_and_alter)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    nodes.change_stores([](test_node::stores & data) {
        data.admin.at(0).with_contents([](test_node::admin_store::contents & store) {
            store.users["a"] = {};
            store.users["b"] = {};
        });
    });
    EXPECT_EQ(client::alter_user(*handle, {"a"}, auth::user_privileges_cmd::SET,
                                 auth::privilege::DENIED | auth::privilege::SELECT, std::nullopt, true),
              yvo_e_ok);
    EXPECT_EQ(client::drop_user(*handle, {"b", "a", "b"}), yvo_e_ok);
    const auto log = admin_log_of(nodes, 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].payload, hand_bytes({0x2F, 0x00, 0x00, 0x05, 0x01, 0x01, 0x61, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0x0F, 0x80, 0x80, 0x04, 0x01, 0x00}));
    EXPECT_EQ(log[1].payload, hand_bytes({0x2F, 0x00, 0x00, 0x02, 0x02, 0x01, 0x61, 0x01, 0x62, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0x0F, 0x04, 0x04, 0x00, 0x00}));
    EXPECT_TRUE(users_of(nodes, 0).empty());
}

// Each change of privileges travels as its own action: 3 adds, 4 takes
// away, 5 replaces.
TEST(user_administration, each_alter_command_has_its_action)
{
    const struct
    {
        auth::user_privileges_cmd command;
        std::uint8_t action;
    } cases[] = {{auth::user_privileges_cmd::ADD, 3},
                 {auth::user_privileges_cmd::DROP, 4},
                 {auth::user_privileges_cmd::SET, 5}};
    for (const auto & c : cases) {
        test_node::cluster nodes{{.nodes = 1}};
        test_node::connected_handle handle{nodes};
        nodes.change_stores([](test_node::stores & data) {
            data.admin.at(0).with_contents(
                [](test_node::admin_store::contents & store) { store.users["a"] = {}; });
        });
        EXPECT_EQ(client::alter_user(*handle, {"a"}, c.command, auth::privilege::SELECT, std::nullopt,
                                     std::nullopt),
                  yvo_e_ok);
        const auto log = admin_log_of(nodes, 0);
        ASSERT_EQ(log.size(), 1u);
        ASSERT_GT(log[0].payload.size(), 3u);
        EXPECT_EQ(static_cast<std::uint8_t>(log[0].payload[3]), c.action) << static_cast<int>(c.command);
    }
}

TEST(user_administration, user_configuration)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    EXPECT_EQ(client::reload_user_config(*handle), yvo_e_ok);
    EXPECT_EQ(client::upload_user_config(*handle, ""), yvo_e_ok);
    const auto log = admin_log_of(nodes, 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].payload, hand_bytes({0x1D, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(log[1].payload, hand_bytes({0x1D, 0x00, 0x00, 0x02, 0x00}));
}

TEST(user_administration, privileges_as_they_travel)
{
    EXPECT_EQ(client::wire_privileges(auth::privilege::ALL), 0x7FFEu);
    EXPECT_EQ(client::wire_privileges(auth::privilege::DENIED | auth::privilege::SELECT), 1u);
    EXPECT_EQ(client::wire_privileges(auth::privilege{0x1FFFFE}), 0xFFFFEu);
}

// The document holds a secret: it is emptied when wiped, when moved from,
// and a refused user never gets one.
TEST(user_administration, credential_documents_are_wiped)
{
    client::user_credentials document{client::credential_document("abc", std::string(44, 'k'))};
    EXPECT_EQ(document.text(),
              "{\n    \"username\": \"abc\",\n    \"secret_key\": \"" + std::string(44, 'k') + "\"\n}");
    client::user_credentials moved{std::move(document)};
    EXPECT_TRUE(document.empty());
    EXPECT_FALSE(moved.empty());
    moved.wipe();
    EXPECT_TRUE(moved.empty());
    // Names are written as JSON strings.
    EXPECT_EQ(client::credential_document("a\"b", "k"),
              "{\n    \"username\": \"a\\\"b\",\n    \"secret_key\": \"k\"\n}");
}

// Every record at every level, from connecting to a refusal after the user
// was made: none holds the secret key handed out, nor a piece of it.
TEST(user_administration, secret_keys_stay_out_of_the_log)
{
    client::test_support::log_capture logs{log::level::detailed};
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    auto [document, code] = add_keeping(*handle, "abc", 1, false, true, auth::privilege::ALL);
    ASSERT_EQ(code, yvo_e_ok);
    std::smatch found;
    const std::string text = document.text();
    ASSERT_TRUE(std::regex_search(text, found, std::regex{"\"secret_key\": \"([^\"]{44})\""})) << text;
    const std::string secret = found[1];
    // The same name again: every node refuses it, and may say so.
    EXPECT_NE(add_keeping(*handle, "abc", 1, false, true, auth::privilege::ALL).second, yvo_e_ok);

    const auto records = logs.records();
    EXPECT_FALSE(records.empty());
    for (const auto & record : records) {
        std::string line = record.message;
        for (const auto & [key, value] : record.client_info)
            line += " " + key + "=" + value;
        EXPECT_EQ(line.find(secret.substr(0, 16)), std::string::npos) << line;
        EXPECT_EQ(line.find(secret.substr(secret.size() - 16)), std::string::npos) << line;
    }
}

TEST(user_administration, invalid_handle)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    // The handle's first word is its validity word.
    auto * word = reinterpret_cast<std::uint32_t *>(handle.get());
    const std::uint32_t saved = *word;
    *word = 0;
    EXPECT_EQ(add_keeping(*handle, "abc", 1, false, false, auth::privilege::ALL).second,
              yvo_e_invalid_handle);
    EXPECT_EQ(client::drop_user(*handle, {"abc"}), yvo_e_invalid_handle);
    EXPECT_EQ(client::reload_user_config(*handle), yvo_e_invalid_handle);
    *word = saved;
    EXPECT_TRUE(admin_log_of(nodes, 0).empty());
}

// A document that cannot be kept registers nothing: no node is asked, and
// the answer is the keeper's.
TEST(user_administration, a_document_that_cannot_be_kept_sends_nothing)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    const yvo_error_t code =
        client::add_user(*handle, "abc", 1, false, false, auth::privilege::ALL,
                         [](const client::user_credentials &) { return yvo_e_system_local; });
    EXPECT_EQ(code, yvo_e_system_local);
    for (std::size_t node = 0; node < 3; ++node) {
        EXPECT_TRUE(admin_log_of(nodes, node).empty()) << node;
        EXPECT_EQ(users_of(nodes, node).count("abc"), 0u) << node;
    }
}

} // namespace YVO_FILE_ID
