#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace yvo::config::depot {

struct rocksdb_config
{
    // Tiered cloud storage of a node's table files.
    struct cloud_config
    {
        static constexpr const char * cloud_provider_none = "none";
        static constexpr const char * cloud_provider_aws = "aws";
        static constexpr const char * cloud_provider_google = "google";
        static constexpr const char * cloud_provider_azure = "azure";
        static constexpr const char * cloud_provider_rackspace = "rackspace";

        struct bucket_config
        {
            static constexpr const char * bucket_lock_mode_strict = "strict";
            static constexpr const char * bucket_lock_mode_unsafe = "unsafe";

            std::string source_bucket = "yvo.db.test.bucket";
            std::string destination_bucket = "yvo.db.test.bucket";
            std::string path_prefix;
            std::string region;
            std::string lock_mode = bucket_lock_mode_strict;
        };

        // The object-store client.
        struct aws_config
        {
            static constexpr const char * aws_checksum_not_set = "not_set";
            static constexpr const char * aws_checksum_crc32 = "crc32";
            static constexpr const char * aws_checksum_crc32c = "crc32c";
            static constexpr const char * aws_checksum_sha1 = "sha1";
            static constexpr const char * aws_checksum_sha256 = "sha256";

            bool use_instance_auth = true;
            std::string access_key_id;
            std::string secret_key;
            std::filesystem::path config_file;
            std::string config_file_section;
            std::uint32_t s3_client_max_connections = 256;
            bool use_transfer_manager = false;
            std::uint64_t transfer_manager_threads = 8;
            std::uint64_t transfer_manager_buffer_size = 8'388'608;
            std::string encryption_key_id;
            std::string endpoint_override;
            std::uint32_t clients_count = 1;
            std::string checksum_algorithm = aws_checksum_crc32c;

            // Empty when the settings are admissible, else the first fault found.
            std::string validate() const;

            // The credentials come from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY.
            bool is_env_vars_auth() const noexcept;
        };

        std::string provider = cloud_provider_none;
        std::uint64_t local_sst_cache_size = 0;
        bool create_bucket_if_missing = true;
        std::uint64_t request_timeout = 0;
        std::uint32_t number_objects_listed_in_one_iteration = 5'000;
        std::int64_t constant_sst_file_size_in_sst_file_manager = -1;
        bool ssl_verify = true;
        std::filesystem::path ssl_ca_certificate;
        bool upload_file_check = false;
        bucket_config bucket;
        aws_config aws;

        // Empty when the section is admissible, else the first fault found.
        std::string validate() const;
    };
};

BOOST_DESCRIBE_STRUCT(rocksdb_config::cloud_config::bucket_config, (),
                      (source_bucket, destination_bucket, path_prefix, region, lock_mode))
BOOST_DESCRIBE_STRUCT(rocksdb_config::cloud_config::aws_config, (),
                      (use_instance_auth, access_key_id, secret_key, config_file, config_file_section,
                       s3_client_max_connections, use_transfer_manager, transfer_manager_threads,
                       transfer_manager_buffer_size, encryption_key_id, endpoint_override, clients_count,
                       checksum_algorithm))
BOOST_DESCRIBE_STRUCT(rocksdb_config::cloud_config, (),
                      (provider, local_sst_cache_size, create_bucket_if_missing, request_timeout,
                       number_objects_listed_in_one_iteration, constant_sst_file_size_in_sst_file_manager,
                       ssl_verify, ssl_ca_certificate, upload_file_check, bucket, aws))

} // namespace yvo::config::depot
