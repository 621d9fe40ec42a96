#pragma once

// A test node that logs users in (`--security auth`: the session handshake,
// then plain frames), and its administrator, a configured superuser, logged
// in on a handle of its own.

#include "auth/credentials.hpp"
#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"

#include "api_test_support.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace yvo::api::test_support {

struct secured_node
{
    test_node::cluster nodes{{.nodes = 1}};
    // The cluster's public key, as a client takes it.
    std::string cluster_key = nodes.enable_security();
    open_handle admin;

    secured_node()
    {
        crypto::key_pair keys;
        keys.generate();
        nodes.add_user("admin", keys.ascii_public_key());
        EXPECT_EQ(yvo_option_set_cluster_public_key(admin, cluster_key.c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_user_credentials(admin, "admin", keys.ascii_private_key().c_str()),
                  yvo_e_ok);
        EXPECT_EQ(yvo_connect(admin, nodes.uri().c_str()), yvo_e_ok);
    }

    // The administrator makes the user `name` (CREATE USER, its key file at
    // `key`, read and then removed) and `handle` connects as it.
    void log_in_new_user(open_handle & handle, const std::string & name, const std::filesystem::path & key)
    {
        const auto made =
            run_query(admin, "CREATE USER '" + name + "' USER_SECURITY_FILE '" + key.string() + "'");
        ASSERT_EQ(made.code, yvo_e_ok) << made.message;
        const auto credentials = auth::load_user_credentials(key);
        EXPECT_FALSE(credentials.error) << credentials.error.message();
        std::filesystem::remove(key);
        EXPECT_EQ(yvo_option_set_cluster_public_key(handle, cluster_key.c_str()), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_user_credentials(handle, credentials.username.c_str(),
                                                  credentials.secret_key.c_str()),
                  yvo_e_ok);
        EXPECT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    }
};

} // namespace yvo::api::test_support
