#pragma once

#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The cluster-wide sections of a node's configuration ("global"). The client
// holds them with their defaults and carries them between JSON texts.
namespace yvo::config {

struct cluster
{
    std::string storage_engine = "rocksdb";
    bool enable_statistics = true;
    std::chrono::milliseconds statistics_refresh_interval{5'000};
    std::uint32_t replication_factor = 1;
    std::uint16_t max_versions = 3;
    std::chrono::milliseconds max_transaction_duration{15'000};
    std::chrono::milliseconds acl_cache_duration{60'000};
    std::uint64_t acl_cache_size = 100'000;
    bool enable_remote_acl_fetch = true;
    std::string persisted_firehose;
    std::chrono::milliseconds persisted_firehose_shard_size{3'600'000};
    bool publish_firehose = false;
    bool enable_replication = true;
    bool enable_micro_index_acceleration = true;
};

BOOST_DESCRIBE_STRUCT(cluster, (),
                      (storage_engine, enable_statistics, statistics_refresh_interval, replication_factor,
                       max_versions, max_transaction_duration, acl_cache_duration, acl_cache_size,
                       enable_remote_acl_fetch, persisted_firehose, persisted_firehose_shard_size,
                       publish_firehose, enable_replication, enable_micro_index_acceleration))

// A user property that the nodes refuse to accept from clients.
struct user_property
{
    std::string key;
    std::string value;
};

BOOST_DESCRIBE_STRUCT(user_property, (), (key, value))

// Where the node finds its key material and user list; the files themselves
// never pass through the configuration.
struct security
{
    bool enable_stop = false;
    bool enable_purge_all = false;
    bool enabled = false;
    bool encrypt_traffic = false;
    std::filesystem::path cluster_private_file;
    std::filesystem::path user_list;
    std::filesystem::path user_list_backup_path;
    std::vector<user_property> block_user_properties;
};

BOOST_DESCRIBE_STRUCT(security, (),
                      (enable_stop, enable_purge_all, enabled, encrypt_traffic, cluster_private_file,
                       user_list, user_list_backup_path, block_user_properties))

struct global
{
    config::cluster cluster;
    config::security security;
};

BOOST_DESCRIBE_STRUCT(global, (), (cluster, security))

} // namespace yvo::config
