#pragma once

#include "client/node_admin/config/column_options.hpp"
#include "client/node_admin/config/tiered_path.hpp"

#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yvo::config {

// The storage settings of a node: its RocksDB engine and its asynchronous
// time-series pipelines. The client holds them without interpreting them.
struct depot
{
    // Declared for the storage side; nothing here refers to it.
    static constexpr std::uint64_t min_wal_size = 1'048'576;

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

                aws_config() = default;
                aws_config(const aws_config &) = default;
                aws_config(aws_config &&) noexcept = default;
                aws_config & operator=(const aws_config &) = default;
                aws_config & operator=(aws_config &&) noexcept = default;
                // The credentials are wiped before their memory is released.
                ~aws_config();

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

        static constexpr const char * compaction_leveled = "leveled";
        static constexpr const char * compaction_universal = "universal";
        static constexpr const char * sst_checksum_not_set = "not_set";
        static constexpr const char * sst_checksum_crc32c = "crc32c";

        // The three thread counts follow the usable processor count of the
        // machine that builds the model (see usable_processors()).
        rocksdb_config();

        std::filesystem::path root = "db";
        std::vector<tiered_path> tiered_storage;
        std::filesystem::path wal;
        std::string compaction = compaction_leveled;
        cloud_config cloud;
        bool enable_blob_storage = false;
        std::uint64_t min_blob_size = 4'096;
        std::uint64_t blob_file_size = 268'435'456;
        bool enable_blob_garbage_collection = true;
        double blob_garbage_collection_age_cutoff = 0.25;
        bool sync_every_write = false;
        bool disable_manifest_sync = false;
        std::uint64_t max_bytes = 0;
        std::uint32_t storage_warning_level = 90;
        std::chrono::milliseconds storage_warning_interval{3'600'000};
        bool disable_wal = false;
        bool direct_read = false;
        bool direct_write = false;
        bool read_only = false;
        bool create_if_missing = true;
        bool disable_auto_compaction = false;
        std::uint64_t max_total_wal_size = 1'073'741'824;
        std::uint32_t threads = 2;
        std::uint32_t hi_threads = 1;
        std::uint64_t table_mem_budget = 1'073'741'824;
        std::uint64_t write_buffer_manager_size = 0;
        std::uint64_t write_cache_size = 134'217'728;
        std::int32_t max_background_jobs = 3;
        std::int32_t max_background_compactions = -1;
        std::uint32_t max_subcompactions = 1;
        std::int32_t max_background_flushes = 1;
        std::uint32_t max_open_files = 0;
        std::uint64_t rate_limit = 0;
        std::filesystem::path persistent_cache_path;
        std::uint64_t persistent_cache_size = 0;
        bool persistent_cache_nvme_optimization = false;
        bool paranoid_checks = true;
        bool paranoid_file_checks = false;
        std::string bottommost_compression = "zstd";
        bool level_compaction_dynamic_level_bytes = true;
        std::uint64_t max_log_file_size = 134'217'728;
        std::chrono::milliseconds log_file_time_to_roll{86'400'000};
        std::uint32_t keep_log_file_num = 20;
        std::chrono::milliseconds sync_period_with_master_db{1'800'000};
        std::string additional_options;
        column_options_map columns_options;
        std::string sst_checksum_algorithm = sst_checksum_not_set;
    };

    struct async_ts_config
    {
        std::uint16_t pipelines = 1;
        std::uint64_t pipeline_buffer_size = 1'073'741'824;
        std::chrono::milliseconds flush_deadline{4'000};
    };

    rocksdb_config rocksdb;
    async_ts_config async_ts;

    // The smaller of the control group's processor allowance and the hardware
    // thread count (0 when the platform cannot tell), as a 16-bit count.
    static std::uint16_t usable_processors();
};

BOOST_DESCRIBE_STRUCT(depot::rocksdb_config::cloud_config::bucket_config, (),
                      (source_bucket, destination_bucket, path_prefix, region, lock_mode))
BOOST_DESCRIBE_STRUCT(depot::rocksdb_config::cloud_config::aws_config, (),
                      (use_instance_auth, access_key_id, secret_key, config_file, config_file_section,
                       s3_client_max_connections, use_transfer_manager, transfer_manager_threads,
                       transfer_manager_buffer_size, encryption_key_id, endpoint_override, clients_count,
                       checksum_algorithm))
BOOST_DESCRIBE_STRUCT(depot::rocksdb_config::cloud_config, (),
                      (provider, local_sst_cache_size, create_bucket_if_missing, request_timeout,
                       number_objects_listed_in_one_iteration, constant_sst_file_size_in_sst_file_manager,
                       ssl_verify, ssl_ca_certificate, upload_file_check, bucket, aws))
BOOST_DESCRIBE_STRUCT(depot::rocksdb_config, (),
                      (root, tiered_storage, wal, compaction, cloud, enable_blob_storage, min_blob_size,
                       blob_file_size, enable_blob_garbage_collection, blob_garbage_collection_age_cutoff,
                       sync_every_write, disable_manifest_sync, max_bytes, storage_warning_level,
                       storage_warning_interval, disable_wal, direct_read, direct_write, read_only,
                       create_if_missing, disable_auto_compaction, max_total_wal_size, threads, hi_threads,
                       table_mem_budget, write_buffer_manager_size, write_cache_size, max_background_jobs,
                       max_background_compactions, max_subcompactions, max_background_flushes, max_open_files,
                       rate_limit, persistent_cache_path, persistent_cache_size,
                       persistent_cache_nvme_optimization, paranoid_checks, paranoid_file_checks,
                       bottommost_compression, level_compaction_dynamic_level_bytes, max_log_file_size,
                       log_file_time_to_roll, keep_log_file_num, sync_period_with_master_db,
                       additional_options, columns_options, sst_checksum_algorithm))
BOOST_DESCRIBE_STRUCT(depot::async_ts_config, (), (pipelines, pipeline_buffer_size, flush_deadline))
BOOST_DESCRIBE_STRUCT(depot, (), (rocksdb, async_ts))

} // namespace yvo::config
