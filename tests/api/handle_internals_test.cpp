#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/handle/security_options.hpp"
#include "client/requests/transaction_token.hpp"
#include "crypto/key_pair.hpp"
#include "errors/crypto_error.hpp"
#include "errors/network_error.hpp"
#include "errors/result_code.hpp"

#include "api_test_support.hpp"

#include <boost/system/errc.hpp>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace YVO_FILE_ID {

using yvo::api::test_support::open_handle;
using yvo::client::node_client_base;

node_client_base & client_of(yvo_handle_t handle)
{
    return *yvo::api::live_client(handle);
}

boost::system::error_code refuse_to_start(yvo::client::connection_broker &)
{
    return boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again);
}

yvo::chord::node_info node(std::uint64_t id, unsigned short port)
{
    return {yvo::id{id, 0, 0, 0}, {boost::asio::ip::make_address("127.0.0.1"), port}};
}

// A closed ring of nodes with the given ids (ascending), cached on the handle.
void cache_ring(node_client_base & client, const std::vector<std::uint64_t> & ids)
{
    const std::unique_lock lock{client.ring().mutex};
    client.ring().map.arcs.clear();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::size_t before = (k + ids.size() - 1) % ids.size();
        const std::size_t after = (k + 1) % ids.size();
        client.ring().map.insert_or_replace({node(ids[before], 3000 + static_cast<unsigned short>(before)),
                                             node(ids[k], 3000 + static_cast<unsigned short>(k)),
                                             node(ids[after], 3000 + static_cast<unsigned short>(after))});
    }
}

TEST(client_parallelism, a_failed_rebuild_keeps_the_previous_count)
{
    open_handle h;
    node_client_base & client = client_of(h);
    const std::uint64_t before = client.client_max_parallelism();
    EXPECT_EQ(client.set_client_max_parallelism(0), yvo_e_ok) << "the default count rebuilds nothing";

    client.set_broker_starter(&refuse_to_start);
    // The starter's "resource temporarily unavailable", mapped with the
    // local-system origin.
    EXPECT_EQ(client.set_client_max_parallelism(before + 1), yvo_e_try_again);
    EXPECT_EQ(client.client_max_parallelism(), before);
    EXPECT_EQ(client.broker().thread_count(), before);

    client.set_broker_starter(&yvo::client::start_broker_service);
    ASSERT_EQ(yvo_option_set_encryption(h, yvo_crypt_aegis_256), yvo_e_ok);
    EXPECT_EQ(yvo_option_set_client_max_parallelism(h, before + 1), yvo_e_ok);
    size_t count = 0;
    EXPECT_EQ(yvo_option_get_client_max_parallelism(h, &count), yvo_e_ok);
    EXPECT_EQ(count, before + 1);
    // The rebuilt broker keeps the session's encryption.
    EXPECT_TRUE(client.broker().sync_pool().encryption.load());
    EXPECT_EQ(client.broker().async_pool().codec.load(), yvo::protocol::compression_codec::stored);

    cache_ring(client, {10});
    EXPECT_EQ(yvo_option_set_client_max_parallelism(h, 1), yvo_e_operation_not_permitted);
}

TEST(invalidate_on_error, only_a_connection_failure_empties_the_cached_ring)
{
    open_handle h;
    node_client_base & client = client_of(h);
    cache_ring(client, {10, 20});

    EXPECT_EQ(client.invalidate_on_error({}), yvo_e_ok);
    EXPECT_EQ(client.invalidate_on_error(make_error_code(yvo::crypto::error::invalid_key)),
              yvo_e_invalid_crypto_key);
    EXPECT_FALSE(client.ring_empty()) << "success and failures of other origins keep the ring";

    EXPECT_EQ(client.invalidate_on_error(make_error_code(yvo::network::error::timeout_termination)),
              yvo_e_timeout);
    EXPECT_TRUE(client.ring_empty());
}

TEST(transaction_token, finds_the_owner_on_a_copy_of_the_ring)
{
    open_handle h;
    node_client_base & client = client_of(h);
    yvo::client::transaction_token token;
    // Never connected: nothing to copy.
    EXPECT_EQ(token.initialize(client, yvo::id{5, 0, 0, 0}, yvo::client::ring_mapping::cached,
                               yvo::client::uuid_generation::none),
              yvo_e_not_connected);

    cache_ring(client, {10});
    EXPECT_EQ(token.initialize(client, yvo::id{5, 0, 0, 0}, yvo::client::ring_mapping::cached,
                               yvo::client::uuid_generation::none),
              yvo_e_ok);
    EXPECT_EQ(token.node.reference, (yvo::id{10, 0, 0, 0}));
    EXPECT_EQ(token.uuid, yvo::uuid{});

    cache_ring(client, {10, 20, 30});
    for (const std::uint64_t key : {10u, 11u, 30u, 31u}) {
        EXPECT_EQ(token.initialize(client, yvo::id{key, 0, 0, 0}, yvo::client::ring_mapping::cached,
                                   yvo::client::uuid_generation::none),
                  yvo_e_ok)
            << key;
        EXPECT_EQ(token.ring.arcs.size(), 3u);
        // The token's node is the lowest one, whatever the id.
        EXPECT_EQ(token.node.reference, (yvo::id{10, 0, 0, 0}));
    }
    // Asking for an identity needs a node that can issue one: the cached
    // nodes are not listening.
    EXPECT_EQ(yvo::client::error_origin(token.initialize(client, yvo::id{11, 0, 0, 0},
                                                         yvo::client::ring_mapping::cached,
                                                         yvo::client::uuid_generation::generate)),
              yvo_e_origin_connection);
}

// A cached ring whose arcs do not chain is not used as it is: the token asks
// for the ring again, and a handle that knows no endpoint fails that fetch
// with "not connected" before any arc is looked at. (The covering check's
// unstable-cluster code is only reached by a ring that a walk returned.)
TEST(transaction_token, a_cached_ring_that_does_not_chain_is_fetched_again)
{
    open_handle h;
    node_client_base & client = client_of(h);
    {
        const std::unique_lock lock{client.ring().mutex};
        // Closed ring, but the arc of 20 claims 15 as its predecessor.
        client.ring().map.insert_or_replace({node(30, 3002), node(10, 3000), node(20, 3001)});
        client.ring().map.insert_or_replace({node(15, 3003), node(20, 3001), node(30, 3002)});
        client.ring().map.insert_or_replace({node(20, 3001), node(30, 3002), node(10, 3000)});
    }
    yvo::client::transaction_token token;
    const auto result = token.initialize(client, yvo::id{12, 0, 0, 0}, yvo::client::ring_mapping::cached,
                                         yvo::client::uuid_generation::none);
    EXPECT_EQ(result, yvo_e_not_connected) << std::hex << result;
}

TEST(perf_tracker, records_only_when_enabled_and_measured)
{
    yvo::client::perf_tracker tracker;
    const yvo::perf::measurement measured[] = {{1, 10}, {2, 20}};
    tracker.append("disabled", measured);
    EXPECT_TRUE(tracker.profiles().empty());
    tracker.set_enabled(true);
    tracker.append("empty", {});
    tracker.append("first", measured);
    tracker.append("second", std::span{measured, 1});
    const auto profiles = tracker.profiles();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].name, "first");
    EXPECT_EQ(profiles[0].measurements.size(), 2u);
    EXPECT_EQ(profiles[1].measurements.front(), (yvo::perf::measurement{1, 10}));
    tracker.clear();
    EXPECT_TRUE(tracker.profiles().empty());
}

class security_material_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_GE(sodium_init(), 0);
        cluster.generate();
        user.generate();
        directory = std::filesystem::temp_directory_path() / ("yvo_security_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Private to the owner, as a user security file must be.
    std::string write(const std::string & name, const std::string & content)
    {
        const auto path = directory / name;
        std::ofstream{path} << content;
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        return path.string();
    }

    yvo::crypto::key_pair cluster;
    yvo::crypto::key_pair user;
    std::filesystem::path directory;
};

TEST_F(security_material_test, keys_given_directly)
{
    open_handle h;
    node_client_base & client = client_of(h);
    cache_ring(client, {10});
    const auto drops = client.broker().pooled_connection_drops();

    EXPECT_EQ(yvo_option_set_cluster_public_key(h, "Pnot-base64"), yvo_e_invalid_crypto_key);
    EXPECT_FALSE(client.security()->has_cluster_key());
    EXPECT_EQ(yvo_option_set_cluster_public_key(h, cluster.ascii_public_key().c_str()), yvo_e_ok);
    EXPECT_TRUE(client.security()->has_cluster_key());
    EXPECT_EQ(client.broker().pooled_connection_drops(), drops + 1);
    EXPECT_TRUE(client.ring_empty());

    std::string secret = user.ascii_private_key() + "\n";
    EXPECT_EQ(yvo_option_set_user_credentials(h, "alice", secret.c_str()), yvo_e_ok);
    sodium_memzero(secret.data(), secret.size());
    EXPECT_EQ(client.security()->exchange->user_name, "alice");
    EXPECT_EQ(
        std::memcmp(client.security()->exchange->user_keys.public_key.data(), user.public_key.data(), 32), 0);
    EXPECT_TRUE(client.security()->has_user());
}

TEST_F(security_material_test, keys_from_files)
{
    open_handle h;
    node_client_base & client = client_of(h);
    std::string secret = user.ascii_private_key();
    const std::string key_file = write("cluster.key", cluster.ascii_public_key());
    const std::string user_file =
        write("user.json", "{\"username\": \"bob\", \"secret_key\": \"" + secret + "\"}");
    const std::string bad_user_file = write("bad.json", "{\"username\": \"bob\", \"secret_key\": \"Sxx\"}");
    const std::string big_key_file = write("big.key", std::string(1025, 'P'));
    sodium_memzero(secret.data(), secret.size());

    EXPECT_EQ(yvo_option_load_security_files(h, (directory / "missing").c_str(), user_file.c_str()),
              yvo_e_invalid_argument);
    EXPECT_EQ(yvo_option_load_security_files(h, big_key_file.c_str(), user_file.c_str()),
              yvo_e_invalid_crypto_key);
    EXPECT_FALSE(client.security()->has_cluster_key());

    // A failure on the user file installs nothing, not even the good
    // cluster key read before it.
    EXPECT_EQ(yvo_option_load_security_files(h, key_file.c_str(), (directory / "missing").c_str()),
              yvo_e_invalid_argument);
    EXPECT_FALSE(client.security()->has_cluster_key());
    EXPECT_EQ(yvo_option_load_security_files(h, key_file.c_str(), bad_user_file.c_str()),
              yvo_e_invalid_crypto_key);
    EXPECT_FALSE(client.security()->has_cluster_key());
    EXPECT_FALSE(client.security()->has_user());

    EXPECT_EQ(yvo_option_load_security_files(h, key_file.c_str(), user_file.c_str()), yvo_e_ok);
    EXPECT_EQ(client.security()->exchange->user_name, "bob");
    EXPECT_TRUE(client.security()->has_user());

    // Once material is in place, a failed load changes none of it: not the
    // cluster key, not the user, not the connections.
    yvo::crypto::key_pair other;
    other.generate();
    const std::string other_key_file = write("other.key", other.ascii_public_key());
    const auto installed = client.security();
    cache_ring(client, {10});
    const auto drops = client.broker().pooled_connection_drops();
    EXPECT_EQ(yvo_option_load_security_files(h, other_key_file.c_str(), bad_user_file.c_str()),
              yvo_e_invalid_crypto_key);
    EXPECT_EQ(client.security()->server, installed->server);
    EXPECT_EQ(client.security()->exchange, installed->exchange);
    EXPECT_EQ(client.broker().pooled_connection_drops(), drops);
    EXPECT_FALSE(client.ring_empty());
}

TEST(handle_buffers, nothing_is_registered_for_zero_bytes_and_each_buffer_carries_its_label)
{
    open_handle h;
    node_client_base & client = client_of(h);
    EXPECT_EQ(client.alloc_buffer(0), nullptr);
    EXPECT_EQ(client.copy_alloc_buffer({}), nullptr);
    EXPECT_TRUE(client.objects().empty());

    void * allocated = client.alloc_buffer(4);
    const std::byte bytes[] = {std::byte{1}, std::byte{2}};
    void * copied = client.copy_alloc_buffer(bytes);
    const char * data = nullptr;
    std::size_t size = 0;
    client.move_to_buffer(std::string(40, 'x'), &data, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), std::string(40, 'x'));
    EXPECT_EQ(std::memcmp(copied, bytes, 2), 0);

    const auto report = client.objects().leak_report();
    auto mentions = [&](const std::string & label) {
        for (const auto & line : report)
            if (line.find(label) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mentions("client allocated buffer"));
    EXPECT_TRUE(mentions("copied buffer"));
    EXPECT_TRUE(mentions("string"));
    for (const void * address : {static_cast<const void *>(allocated), static_cast<const void *>(copied),
                                 static_cast<const void *>(data)})
        yvo_release(h, address);
    EXPECT_TRUE(client.objects().empty());
}

TEST_F(security_material_test, the_handle_bounds_the_user_name_itself)
{
    open_handle h;
    node_client_base & client = client_of(h);
    std::string secret = user.ascii_private_key();
    EXPECT_EQ(yvo::client::set_user_credentials(client, std::string(121, 'u'), secret),
              yvo_e_invalid_argument);
    EXPECT_EQ(yvo::client::set_user_credentials(client, "", secret), yvo_e_invalid_argument);
    EXPECT_FALSE(client.security()->has_user());
    EXPECT_EQ(yvo::client::set_user_credentials(client, std::string(120, 'u'), secret), yvo_e_ok);
    EXPECT_EQ(client.security()->exchange->user_name.size(), 120u);
    sodium_memzero(secret.data(), secret.size());
}

} // namespace YVO_FILE_ID
