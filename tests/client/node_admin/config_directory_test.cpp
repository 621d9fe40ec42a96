#include "client/node_admin/node_documents.hpp"
#include "network/endpoint.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::config {
namespace YVO_FILE_ID {

using json::detail::conversion_error;

// The default document, written by hand section by section; the three
// processor-dependent storage defaults are filled in per machine.
std::string default_document_text()
{
    const bool small = depot::usable_processors() < 8;
    const std::string cloud =
        R"("cloud":{"provider":"none","local_sst_cache_size":0,"create_bucket_if_missing":true,"request_timeout":0,)"
        R"("number_objects_listed_in_one_iteration":5000,"constant_sst_file_size_in_sst_file_manager":-1,)"
        R"("ssl_verify":true,"ssl_ca_certificate":"","upload_file_check":false,)"
        R"("bucket":{"source_bucket":"yvo.db.test.bucket","destination_bucket":"yvo.db.test.bucket",)"
        R"("path_prefix":"","region":"","lock_mode":"strict"},)"
        R"("aws":{"use_instance_auth":true,"access_key_id":"","secret_key":"","config_file":"",)"
        R"("config_file_section":"","s3_client_max_connections":256,"use_transfer_manager":false,)"
        R"("transfer_manager_threads":8,"transfer_manager_buffer_size":8388608,"encryption_key_id":"",)"
        R"("endpoint_override":"","clients_count":1,"checksum_algorithm":"crc32c"}})";
    const std::string rocksdb = fmt::format(
        R"("rocksdb":{{"root":"db","tiered_storage":[],"wal":"","compaction":"leveled",{},)"
        R"("enable_blob_storage":false,"min_blob_size":4096,"blob_file_size":268435456,)"
        R"("enable_blob_garbage_collection":true,"blob_garbage_collection_age_cutoff":2.5E-1,)"
        R"("sync_every_write":false,"disable_manifest_sync":false,"max_bytes":0,"storage_warning_level":90,)"
        R"("storage_warning_interval":3600000,"disable_wal":false,"direct_read":false,"direct_write":false,)"
        R"("read_only":false,"create_if_missing":true,"disable_auto_compaction":false,)"
        R"("max_total_wal_size":1073741824,"threads":{},"hi_threads":{},"table_mem_budget":1073741824,)"
        R"("write_buffer_manager_size":0,"write_cache_size":134217728,"max_background_jobs":{},)"
        R"("max_background_compactions":-1,"max_subcompactions":1,"max_background_flushes":1,"max_open_files":0,)"
        R"("rate_limit":0,"persistent_cache_path":"","persistent_cache_size":0,)"
        R"("persistent_cache_nvme_optimization":false,"paranoid_checks":true,"paranoid_file_checks":false,)"
        R"("bottommost_compression":"zstd","level_compaction_dynamic_level_bytes":true,)"
        R"("max_log_file_size":134217728,"log_file_time_to_roll":86400000,"keep_log_file_num":20,)"
        R"("sync_period_with_master_db":1800000,"additional_options":"","columns_options":{{}},)"
        R"("sst_checksum_algorithm":"not_set"}})",
        cloud, small ? 2 : 4, small ? 1 : 2, small ? 3 : 6);
    const std::string depot_text =
        R"("depot":{)" + rocksdb +
        R"(,"async_ts":{"pipelines":1,"pipeline_buffer_size":1073741824,"flush_deadline":4000}})";
    const std::string limiter =
        R"("limiter":{"max_bytes_soft":0,"max_bytes_hard":0,"max_bytes_soft_percentage":0,)"
        R"("max_bytes_hard_percentage":0,"soft_eviction_intensity":0,"tbb_use_huge_pages":false,)"
        R"("tbb_huge_threshold":0,"tbb_soft_limit":0,"max_trim_queue_length":10000000,)"
        R"("max_table_rows_per_shard":0,"memory_statistics_refresh":0,"lru2_shard_count":8})";
    const std::string logger_text =
        R"("logger":{"log_level":"info","flush_interval":3000,"log_directory":"","log_to_console":true,)"
        R"("log_to_syslog":false,"json_file_output":false})";
    const std::string network_text =
        R"("network":{"parallelism":0,"server_sessions":0,"total_server_sessions":0,"partitions_count":0,)"
        R"("hi_partitions_count":2,"threads_per_partition":0,"idle_timeout":900000,"client_timeout":300000,)"
        R"("max_in_buffer_size":134217728,"max_out_buffer_size":134217728,"listen_on":"127.0.0.1:24103",)"
        R"("advertise_as":"127.0.0.1:24103","firehose_publishing_threads":1,)"
        R"("firehose_endpoint":"127.0.0.1:25103","profile_performance":false,"log_slow_operation_ms":0,)"
        R"("new_version_check":true,"connection_per_address_soft_limit":256})";
    const std::string chord_text =
        R"("chord":{"node_id":"0-0-0-0","no_stabilization":false,"bootstrapping_peers":[],)"
        R"("min_stabilization_interval":100,"max_stabilization_interval":60000,"sync_before_join":false})";
    const std::string global_text =
        R"("global":{"cluster":{"storage_engine":"rocksdb","enable_statistics":true,)"
        R"("statistics_refresh_interval":5000,"replication_factor":1,"max_versions":3,)"
        R"("max_transaction_duration":15000,"acl_cache_duration":60000,"acl_cache_size":100000,)"
        R"("enable_remote_acl_fetch":true,"persisted_firehose":"","persisted_firehose_shard_size":3600000,)"
        R"("publish_firehose":false,"enable_replication":true,"enable_micro_index_acceleration":true},)"
        R"("security":{"enable_stop":false,"enable_purge_all":false,"enabled":false,"encrypt_traffic":false,)"
        R"("cluster_private_file":"","user_list":"","user_list_backup_path":"","block_user_properties":[]}})";
    return R"({"local":{)" + depot_text + R"(,"user":{"daemon":false},)" + limiter + "," + logger_text + "," +
           network_text + "," + chord_text + R"(,"debug":{"log_small_append_percentage":0}},)" + global_text +
           "}";
}

// Reads `text` into a fresh directory.
std::pair<boost::system::error_code, std::string> read_fresh(const std::string & text, directory & model)
{
    return from_json(text.c_str(), model);
}

TEST(config_directory, empty_document_writes_every_default_in_order)
{
    directory model;
    const auto [error, message] = read_fresh("{}", model);
    ASSERT_FALSE(error) << message;
    EXPECT_TRUE(message.empty());
    const std::string text = to_json_text(model);
    EXPECT_EQ(text, default_document_text());

    // Reading the written text back gives the same text again.
    directory again;
    ASSERT_FALSE(read_fresh(text, again).first);
    EXPECT_EQ(to_json_text(again), text);
}

TEST(config_directory, processor_dependent_defaults)
{
    const depot::rocksdb_config rocksdb;
    const bool small = depot::usable_processors() < 8;
    EXPECT_EQ(rocksdb.threads, small ? 2u : 4u);
    EXPECT_EQ(rocksdb.hi_threads, small ? 1u : 2u);
    EXPECT_EQ(rocksdb.max_background_jobs, small ? 3 : 6);
}

TEST(config_directory, wrong_kind_message_names_the_path_and_value)
{
    directory model;
    const auto [error, message] = read_fresh(R"({"global":{"cluster":{"max_versions":"three"}}})", model);
    EXPECT_EQ(error, conversion_error::expected_number);
    EXPECT_EQ(message, "At key 'global.cluster.max_versions': Expected a number.\n<string>: \"three\"");
    EXPECT_EQ(model.global.cluster.max_versions, 3);
}

struct failure_case
{
    const char * document;
    conversion_error error;
    const char * path;
};

// One case per kind of failure and section; each message starts with its path and text.
TEST(config_directory, failures_are_reported_at_their_full_path)
{
    const failure_case cases[] = {
        {R"({"local":5})", conversion_error::expected_object, "local"},
        {R"({"local":{"depot":[]}})", conversion_error::expected_object, "local.depot"},
        {R"({"local":{"depot":{"rocksdb":"x"}}})", conversion_error::expected_object, "local.depot.rocksdb"},
        {R"({"local":{"depot":{"async_ts":{"flush_deadline":"1s"}}}})", conversion_error::expected_number,
         "local.depot.async_ts.flush_deadline"},
        {R"({"local":{"depot":{"rocksdb":{"max_open_files":-1}}}})", conversion_error::expected_number,
         "local.depot.rocksdb.max_open_files"},
        {R"({"local":{"depot":{"rocksdb":{"max_background_jobs":2.5}}}})", conversion_error::expected_integer,
         "local.depot.rocksdb.max_background_jobs"},
        {R"({"local":{"depot":{"rocksdb":{"tiered_storage":null}}}})", conversion_error::expected_array,
         "local.depot.rocksdb.tiered_storage"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":"s3"}}}})", conversion_error::expected_object,
         "local.depot.rocksdb.cloud"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"bucket":[]}}}}})", conversion_error::expected_object,
         "local.depot.rocksdb.cloud.bucket"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"bucket":{"region":1}}}}}})",
         conversion_error::expected_string, "local.depot.rocksdb.cloud.bucket.region"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"aws":null}}}}})", conversion_error::expected_object,
         "local.depot.rocksdb.cloud.aws"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"aws":{"clients_count":-4}}}}}})",
         conversion_error::expected_number, "local.depot.rocksdb.cloud.aws.clients_count"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"provider":3}}}}})", conversion_error::expected_string,
         "local.depot.rocksdb.cloud.provider"},
        {R"({"local":{"depot":{"rocksdb":{"cloud":{"constant_sst_file_size_in_sst_file_manager":1.5}}}}})",
         conversion_error::expected_integer,
         "local.depot.rocksdb.cloud.constant_sst_file_size_in_sst_file_manager"},
        {R"({"local":{"depot":{"rocksdb":{"columns_options":[]}}}})", conversion_error::expected_object,
         "local.depot.rocksdb.columns_options"},
        {R"({"local":{"depot":{"rocksdb":{"columns_options":{"cf":{"block_size":"big"}}}}}})",
         conversion_error::expected_number, "local.depot.rocksdb.columns_options"},
        {R"({"local":{"depot":{"rocksdb":{"columns_options":{"cf":3}}}}})", conversion_error::expected_object,
         "local.depot.rocksdb.columns_options"},
        {R"({"local":{"user":{"daemon":"yes"}}})", conversion_error::expected_boolean, "local.user.daemon"},
        {R"({"local":{"limiter":{"parallelism":1,"tbb_use_huge_pages":1}}})",
         conversion_error::expected_boolean, "local.limiter.tbb_use_huge_pages"},
        {R"({"local":{"logger":{"log_level":2}}})", conversion_error::expected_string,
         "local.logger.log_level"},
        {R"({"local":{"logger":{"log_level":"WARNING"}}})", conversion_error::expected_log_level,
         "local.logger.log_level"},
        {R"({"local":{"logger":{"log_directory":false}}})", conversion_error::expected_string,
         "local.logger.log_directory"},
        {R"({"local":{"network":{"listen_on":24103}}})", conversion_error::expected_string,
         "local.network.listen_on"},
        {R"({"local":{"network":{"advertise_as":"no port here"}}})", conversion_error::expected_endpoint,
         "local.network.advertise_as"},
        {R"({"local":{"network":{"idle_timeout":1.5}}})", conversion_error::expected_number,
         "local.network.idle_timeout"},
        {R"({"local":{"chord":{"node_id":"not an id"}}})", conversion_error::expected_id,
         "local.chord.node_id"},
        {R"({"local":{"chord":{"node_id":0}}})", conversion_error::expected_string, "local.chord.node_id"},
        {R"({"local":{"chord":{"bootstrapping_peers":"127.0.0.1:1"}}})", conversion_error::expected_array,
         "local.chord.bootstrapping_peers"},
        {R"({"local":{"debug":{"log_small_append_percentage":2.5}}})", conversion_error::expected_number,
         "local.debug.log_small_append_percentage"},
        {R"({"global":[]})", conversion_error::expected_object, "global"},
        {R"({"global":{"cluster":{"enable_statistics":0}}})", conversion_error::expected_boolean,
         "global.cluster.enable_statistics"},
        {R"({"global":{"security":{"cluster_private_file":1}}})", conversion_error::expected_string,
         "global.security.cluster_private_file"},
        {R"({"global":{"security":{"block_user_properties":[{"key":"a"},"x"]}}})",
         conversion_error::expected_object, "global.security.block_user_properties"},
    };
    for (const auto & [document, expected, path] : cases) {
        directory model;
        const auto [error, message] = read_fresh(document, model);
        EXPECT_EQ(error, expected) << document;
        const std::string start = fmt::format("At key '{}': {}.\n<", path, error.message());
        EXPECT_TRUE(message.starts_with(start)) << document << "\n" << message;
    }
}

TEST(config_directory, first_failure_stops_the_whole_read)
{
    directory model;
    const auto [error, message] = read_fresh(
        R"({"local":{"limiter":{"max_bytes_soft":7,"max_bytes_hard":"x","lru2_shard_count":3},"debug":{"log_small_append_percentage":9}},)"
        R"("global":{"cluster":{"max_versions":1}}})",
        model);
    EXPECT_EQ(error, conversion_error::expected_number);
    EXPECT_TRUE(message.starts_with("At key 'local.limiter.max_bytes_hard'")) << message;
    EXPECT_EQ(model.local.limiter.max_bytes_soft, 7u);
    EXPECT_EQ(model.local.limiter.lru2_shard_count, 8);
    EXPECT_EQ(model.local.debug.log_small_append_percentage, 0);
    EXPECT_EQ(model.global.cluster.max_versions, 3);
}

TEST(config_directory, local_that_is_a_number_prints_its_kind)
{
    directory model;
    EXPECT_EQ(read_fresh(R"({"local":5})", model).second,
              "At key 'local': Expected a JSON object.\n<number>: 5");
}

// A number wider than its member is refused, never stored by its low bits.
TEST(config_directory, out_of_width_numbers_are_refused)
{
    struct width_case
    {
        const char * document;
        conversion_error error;
    };
    const width_case cases[] = {
        {R"({"local":{"limiter":{"lru2_shard_count":70000}}})", conversion_error::expected_number},
        {R"({"local":{"network":{"connection_per_address_soft_limit":4294967296}}})",
         conversion_error::expected_number},
        {R"({"local":{"debug":{"log_small_append_percentage":70000}}})", conversion_error::expected_number},
        {R"({"global":{"cluster":{"replication_factor":4294967298}}})", conversion_error::expected_number},
        {R"({"global":{"cluster":{"max_versions":65536.0}}})", conversion_error::expected_number},
        {R"({"local":{"depot":{"rocksdb":{"max_background_jobs":2147483648}}}})",
         conversion_error::expected_integer},
        {R"({"local":{"depot":{"rocksdb":{"max_background_flushes":-2147483649}}}})",
         conversion_error::expected_integer},
        {R"({"local":{"logger":{"log_level":"258"}}})", conversion_error::expected_log_level},
        {R"({"local":{"logger":{"log_level":"-1"}}})", conversion_error::expected_log_level},
        {R"({"local":{"logger":{"flush_interval":9223372036854775808}}})", conversion_error::expected_number},
    };
    for (const auto & [document, expected] : cases) {
        directory model;
        EXPECT_EQ(read_fresh(document, model).first, expected) << document;
    }

    directory model;
    read_fresh(R"({"local":{"limiter":{"lru2_shard_count":70000}}})", model);
    EXPECT_EQ(model.local.limiter.lru2_shard_count, 0);
    read_fresh(R"({"local":{"logger":{"flush_interval":9223372036854775808}}})", model);
    EXPECT_EQ(model.local.logger.flush_interval.count(), 3000);
    read_fresh(R"({"local":{"logger":{"log_level":"258"}}})", model);
    EXPECT_EQ(model.local.logger.log_level, log::level::info);

    // The widest values that fit are taken.
    directory widest;
    ASSERT_FALSE(read_fresh(R"({"local":{"limiter":{"lru2_shard_count":65535},"logger":{"log_level":"255"}},)"
                            R"("global":{"cluster":{"replication_factor":4294967295}}})",
                            widest)
                     .first);
    EXPECT_EQ(widest.local.limiter.lru2_shard_count, 65535);
    EXPECT_EQ(static_cast<int>(widest.local.logger.log_level), 255);
    EXPECT_EQ(widest.global.cluster.replication_factor, 4294967295u);
}

TEST(config_directory, numbers_follow_the_number_rules)
{
    directory model;
    ASSERT_FALSE(
        read_fresh(R"({"global":{"cluster":{"statistics_refresh_interval":2500.0,"replication_factor":0}},)"
                   R"("local":{"network":{"idle_timeout":1500.0,"max_bytes_soft":1},)"
                   R"("limiter":{"max_bytes_soft_percentage":150,"max_bytes_soft":9,"max_bytes_hard":3},)"
                   R"("depot":{"rocksdb":{"blob_garbage_collection_age_cutoff":1,"min_blob_size":4096.0,)"
                   R"("max_background_compactions":-1}}}})",
                   model)
            .first);
    EXPECT_EQ(model.global.cluster.statistics_refresh_interval.count(), 2500);
    EXPECT_EQ(model.global.cluster.replication_factor, 0u);
    EXPECT_EQ(model.local.network.idle_timeout.count(), 1500);
    EXPECT_EQ(model.local.limiter.max_bytes_soft_percentage, 150);
    EXPECT_EQ(model.local.limiter.max_bytes_soft, 9u);
    EXPECT_EQ(model.local.depot.rocksdb.blob_garbage_collection_age_cutoff, 1.0);
    EXPECT_EQ(model.local.depot.rocksdb.min_blob_size, 4096u);

    // A refused number zeroes an integer member but leaves a duration alone.
    directory refused;
    read_fresh(R"({"local":{"network":{"parallelism":-1}}})", refused);
    EXPECT_EQ(refused.local.network.parallelism, 0);
    read_fresh(R"({"local":{"network":{"idle_timeout":-1}}})", refused);
    EXPECT_EQ(refused.local.network.idle_timeout.count(), 900'000);
    read_fresh(R"({"global":{"cluster":{"statistics_refresh_interval":"5s"}}})", refused);
    EXPECT_EQ(refused.global.cluster.statistics_refresh_interval.count(), 5000);
}

TEST(config_directory, log_level_texts)
{
    struct level_case
    {
        const char * text;
        int level; // -1: refused
    };
    const level_case cases[] = {
        {"warning", 3}, {"detailed", 0}, {"panic", 5},  {"3", 3},      {"3x", 3}, {"+4", 4},  {"9", 9},
        {"-0", 0},      {"WARNING", -1}, {" info", -1}, {"info ", -1}, {"", -1},  {"x3", -1}, {"3 x", -1},
    };
    for (const auto & [text, level] : cases) {
        directory model;
        const std::string document = fmt::format(R"({{"local":{{"logger":{{"log_level":"{}"}}}}}})", text);
        const auto error = read_fresh(document, model).first;
        if (level < 0) {
            EXPECT_EQ(error, conversion_error::expected_log_level) << text;
        } else {
            EXPECT_FALSE(error) << text;
            EXPECT_EQ(static_cast<int>(model.local.logger.log_level), level) << text;
        }
    }

    // A level without a name is written as "unknown", which is then refused.
    directory model;
    ASSERT_FALSE(read_fresh(R"({"local":{"logger":{"log_level":"9"}}})", model).first);
    const std::string text = to_json_text(model);
    EXPECT_NE(text.find(R"("log_level":"unknown")"), std::string::npos);
    directory again;
    EXPECT_EQ(read_fresh(text, again).first, conversion_error::expected_log_level);
}

TEST(config_directory, chord_section)
{
    directory model;
    ASSERT_FALSE(read_fresh(R"({"local":{"chord":{"node_id":"abc-3-2-1","bootstrapping_peers":)"
                            R"(["10.0.0.1:2836","[::1]:2837","10.0.0.1:2836"],)"
                            R"("min_stabilization_interval":70000,"max_stabilization_interval":10}}})",
                            model)
                     .first);
    EXPECT_EQ(model.local.chord.node_id, (yvo::id{1, 2, 3, 0xabc}));
    ASSERT_EQ(model.local.chord.bootstrapping_peers.size(), 3u);
    const std::string text = to_json_text(model);
    EXPECT_NE(text.find(R"("chord":{"node_id":"abc-3-2-1","no_stabilization":false,)"
                        R"("bootstrapping_peers":["10.0.0.1:2836","[::1]:2837","10.0.0.1:2836"],)"
                        R"("min_stabilization_interval":70000,"max_stabilization_interval":10,)"),
              std::string::npos)
        << text;

    // A bad second peer: the vector was already resized and its first element replaced.
    directory bad;
    const auto [error, message] =
        read_fresh(R"({"local":{"chord":{"bootstrapping_peers":["10.0.0.2:1","nonsense"]}}})", bad);
    EXPECT_EQ(error, conversion_error::expected_endpoint);
    EXPECT_EQ(message, "At key 'local.chord.bootstrapping_peers': Expected an endpoint.\n<JSON array>: [\n"
                       "    \"10.0.0.2:1\",\n    \"nonsense\"\n]");
    ASSERT_EQ(bad.local.chord.bootstrapping_peers.size(), 2u);
    EXPECT_EQ(boost::asio::ip::to_string(bad.local.chord.bootstrapping_peers[0]), "10.0.0.2:1");
}

TEST(config_directory, network_endpoints_keep_their_static_defaults)
{
    directory model;
    ASSERT_FALSE(read_fresh(R"({"local":{"network":{"listen_on":"[fe80::1]:5000"}}})", model).first);
    EXPECT_EQ(boost::asio::ip::to_string(model.local.network.listen_on), "[fe80::1]:5000");
    EXPECT_EQ(boost::asio::ip::to_string(model.local.network.advertise_as), "127.0.0.1:24103");
    EXPECT_EQ(boost::asio::ip::to_string(model.local.network.firehose_endpoint), "127.0.0.1:25103");
}

TEST(config_directory, tiered_storage_vector)
{
    directory model;
    ASSERT_FALSE(
        read_fresh(R"({"local":{"depot":{"rocksdb":{"tiered_storage":[{"path":"/hot"}]}}}})", model).first);
    ASSERT_EQ(model.local.depot.rocksdb.tiered_storage.size(), 1u);
    EXPECT_EQ(model.local.depot.rocksdb.tiered_storage[0], (tiered_path{"/hot", 0}));
    ASSERT_FALSE(read_fresh(R"({"local":{"depot":{"rocksdb":{"tiered_storage":[]}}}})", model).first);
    EXPECT_TRUE(model.local.depot.rocksdb.tiered_storage.empty());

    directory bad;
    const auto [error, message] = read_fresh(
        R"({"local":{"depot":{"rocksdb":{"tiered_storage":[{"path":"/a","size":5},7],"max_open_files":3}}}})",
        bad);
    EXPECT_EQ(error, conversion_error::expected_object);
    ASSERT_EQ(bad.local.depot.rocksdb.tiered_storage.size(), 2u);
    EXPECT_EQ(bad.local.depot.rocksdb.tiered_storage[0], (tiered_path{"/a", 5}));
    EXPECT_EQ(bad.local.depot.rocksdb.tiered_storage[1], tiered_path{});
    EXPECT_EQ(bad.local.depot.rocksdb.max_open_files, 0u);
}

TEST(config_directory, column_options_merge_and_write_in_name_order)
{
    directory model;
    ASSERT_FALSE(
        read_fresh(
            R"({"local":{"depot":{"rocksdb":{"columns_options":{"zeta":{"block_size":4096},"alpha":{}}}}}})",
            model)
            .first);
    ASSERT_FALSE(read_fresh(R"({"local":{"depot":{"rocksdb":{"columns_options":null}}}})", model).first);
    ASSERT_EQ(model.local.depot.rocksdb.columns_options.size(), 2u);
    const std::string text = to_json_text(model);
    EXPECT_NE(text.find(R"("columns_options":{"alpha":{"sst_partitioner_threshold":134217728,)"),
              std::string::npos);
    EXPECT_LT(text.find(R"("alpha":)"), text.find(R"("zeta":)"));
    EXPECT_NE(text.find(R"("block_size":4096,"additional_options":"","block_based_table_options":""}})"),
              std::string::npos);

    ASSERT_FALSE(
        read_fresh(R"({"local":{"depot":{"rocksdb":{"columns_options":{"zeta":{}}}}}})", model).first);
    EXPECT_EQ(model.local.depot.rocksdb.columns_options.at("zeta").block_size, 65'536u);
}

TEST(config_directory, security_section)
{
    directory model;
    ASSERT_FALSE(read_fresh(R"({"global":{"security":{"enabled":true,"user_list":"/etc/users.cfg",)"
                            R"("block_user_properties":[{"key":"a","value":"1"},{"key":"b"}]}}})",
                            model)
                     .first);
    EXPECT_EQ(model.global.cluster.max_versions, 3);
    ASSERT_EQ(model.global.security.block_user_properties.size(), 2u);
    EXPECT_EQ(model.global.security.block_user_properties[1].key, "b");
    EXPECT_TRUE(model.global.security.block_user_properties[1].value.empty());
    const std::string text = to_json_text(model);
    EXPECT_NE(text.find(R"("security":{"enable_stop":false,"enable_purge_all":false,"enabled":true,)"
                        R"("encrypt_traffic":false,"cluster_private_file":"","user_list":"/etc/users.cfg",)"
                        R"("user_list_backup_path":"","block_user_properties":[{"key":"a","value":"1"},)"
                        R"({"key":"b","value":""}]}})"),
              std::string::npos)
        << text;
}

TEST(config_directory, unknown_keys_are_dropped_and_strings_kept)
{
    directory model;
    ASSERT_FALSE(read_fresh(R"({"locale":1,"local":{"depot":{"rocksdb":{"compaction":"tiered","rooot":"x",)"
                            R"("cloud":{"provider":"minio","aws":{"clients_count":4}}}}}})",
                            model)
                     .first);
    const std::string text = to_json_text(model);
    EXPECT_EQ(text.find("locale"), std::string::npos);
    EXPECT_EQ(text.find("rooot"), std::string::npos);
    EXPECT_NE(text.find(R"("compaction":"tiered")"), std::string::npos);
    EXPECT_NE(text.find(R"("provider":"minio")"), std::string::npos);
    EXPECT_EQ(model.local.depot.rocksdb.cloud.bucket.source_bucket, "yvo.db.test.bucket");
    EXPECT_EQ(model.local.depot.rocksdb.cloud.aws.clients_count, 4u);
}

TEST(config_directory, a_non_default_model_reads_back_to_the_same_text)
{
    directory model;
    model.local.depot.rocksdb.tiered_storage = {{"/hot", 10}, {"/cold", 0}};
    model.local.depot.rocksdb.columns_options["cf"].block_size = 1;
    model.local.depot.rocksdb.blob_garbage_collection_age_cutoff = 0.1;
    model.local.depot.rocksdb.cloud.aws.secret_key = "s3cr3t";
    model.local.logger.log_level = log::level::panic;
    model.local.chord.node_id = yvo::id{5, 0, 0, 1};
    model.local.chord.bootstrapping_peers = {yvo::config::network::default_endpoint()};
    model.global.cluster.persisted_firehose = "fh";
    model.global.security.block_user_properties = {{"k", "v"}};
    const std::string text = to_json_text(model);
    directory again;
    const auto [error, message] = read_fresh(text, again);
    ASSERT_FALSE(error) << message;
    EXPECT_EQ(to_json_text(again), text);
    EXPECT_NE(text, default_document_text());
}

TEST(config_directory, secrets_are_not_shown_in_messages)
{
    directory model;
    const auto [error, message] =
        read_fresh(R"({"local":{"depot":{"rocksdb":{"cloud":{"aws":{"secret_key":1234567}}}}}})", model);
    EXPECT_EQ(error, conversion_error::expected_string);
    EXPECT_EQ(message,
              "At key 'local.depot.rocksdb.cloud.aws.secret_key': Expected a string.\n<number>: (not shown)");
}

TEST(config_directory, parse_errors_point_at_the_line)
{
    directory model;
    const auto [error, message] = read_fresh("{\n\"local\":{},\n\"global\" {}\n}", model);
    EXPECT_TRUE(error);
    EXPECT_EQ(message, "At line 3: " + error.message() + ".\n\"global\" {}\n         ^");
}

TEST(json_strings, wiping_zeroes_every_string_value)
{
    boost::json::value tree = {{"a", "secret"}, {"b", {1, "xy"}}};
    json::wipe_strings(tree);
    const boost::json::string & a = tree.at("a").get_string();
    EXPECT_EQ(std::string(a.data(), a.size()), std::string(6, '\0'));
    EXPECT_EQ(tree.at("b").at(1).get_string()[0], '\0');
    EXPECT_EQ(tree.at("b").at(0).as_int64(), 1);
}

} // namespace YVO_FILE_ID
} // namespace yvo::config
