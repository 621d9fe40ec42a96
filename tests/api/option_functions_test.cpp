#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"

#include "api_test_support.hpp"

#include <climits>
#include <functional>
#include <string>
#include <string_view>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

yvo::client::node_client_base & client_of(yvo_handle_t handle)
{
    return *yvo::api::live_client(handle);
}

TEST(options, bounds_of_the_setters)
{
    open_handle h;
    struct row
    {
        const char * what;
        std::function<yvo_error_t()> call;
        yvo_error_t expected;
        // The reason a refusal gives, where the code's own text would not say it.
        const char * reason = nullptr;
    };
    const row rows[] = {
        {"timeout 999", [&] { return yvo_option_set_timeout(h, 999); }, yvo_e_invalid_argument},
        {"timeout 1000", [&] { return yvo_option_set_timeout(h, 1000); }, yvo_e_ok},
        {"stabilization 0", [&] { return yvo_option_set_stabilization_max_wait(h, 0); }, yvo_e_ok},
        {"transaction 999", [&] { return yvo_option_set_transaction_max_wait(h, 999); },
         yvo_e_invalid_argument},
        {"in buffer 1499", [&] { return yvo_option_set_client_max_in_buf_size(h, 1499); },
         yvo_e_invalid_argument, "The client's input buffer must be at least 1500 bytes (got 1499)."},
        {"in buffer 1500", [&] { return yvo_option_set_client_max_in_buf_size(h, 1500); }, yvo_e_ok},
        {"connections 1", [&] { return yvo_option_set_connection_per_address_soft_limit(h, 1); },
         yvo_e_invalid_argument, "The connections per address must be from 2 to 100000 (got 1)."},
        {"connections 2", [&] { return yvo_option_set_connection_per_address_soft_limit(h, 2); }, yvo_e_ok},
        {"connections 100000", [&] { return yvo_option_set_connection_per_address_soft_limit(h, 100000); },
         yvo_e_ok},
        {"connections 100001", [&] { return yvo_option_set_connection_per_address_soft_limit(h, 100001); },
         yvo_e_invalid_argument, "The connections per address must be from 2 to 100000 (got 100001)."},
        {"cardinality 99", [&] { return yvo_option_set_max_cardinality(h, 99); }, yvo_e_invalid_argument,
         "The maximum cardinality must be at least 100 (got 99)."},
        {"cardinality 100", [&] { return yvo_option_set_max_cardinality(h, 100); }, yvo_e_ok},
        {"compression 4", [&] { return yvo_option_set_compression(h, static_cast<yvo_compression_t>(4)); },
         yvo_e_invalid_argument,
         "Compression 4 is none of yvo_comp_none (0), yvo_comp_fast (1) and yvo_comp_balanced (3)."},
        {"compression 2", [&] { return yvo_option_set_compression(h, static_cast<yvo_compression_t>(2)); },
         yvo_e_not_implemented,
         "Compression 2 is not available: yvo_comp_none (0), yvo_comp_fast (1) and yvo_comp_balanced (3) "
         "are."},
        {"compression -1", [&] { return yvo_option_set_compression(h, static_cast<yvo_compression_t>(-1)); },
         yvo_e_not_implemented,
         "Compression -1 is not available: yvo_comp_none (0), yvo_comp_fast (1) and yvo_comp_balanced (3) "
         "are."},
        {"encryption 1", [&] { return yvo_option_set_encryption(h, yvo_crypt_aes_gcm_256); },
         yvo_e_not_implemented,
         "yvo_crypt_aes_gcm_256 is not available: yvo_crypt_aegis_256 (2) enciphers the session."},
        {"encryption 3", [&] { return yvo_option_set_encryption(h, static_cast<yvo_encryption_t>(3)); },
         yvo_e_invalid_argument, "Encryption 3 is none of yvo_crypt_none (0) and yvo_crypt_aegis_256 (2)."},
        {"encryption -1", [&] { return yvo_option_set_encryption(h, static_cast<yvo_encryption_t>(-1)); },
         yvo_e_invalid_argument, "Encryption -1 is none of yvo_crypt_none (0) and yvo_crypt_aegis_256 (2)."},
        {"parquet 6",
         [&] { return yvo_option_set_parquet_compression(h, static_cast<yvo_parquet_compression_t>(6)); },
         yvo_e_invalid_argument,
         "Parquet compression 6 is none of yvo_parquet_comp_snappy (0) to yvo_parquet_comp_none (5)."},
        {"parquet -1",
         [&] { return yvo_option_set_parquet_compression(h, static_cast<yvo_parquet_compression_t>(-1)); },
         yvo_e_invalid_argument,
         "Parquet compression -1 is none of yvo_parquet_comp_snappy (0) to yvo_parquet_comp_none (5)."},
        {"snappy level 1",
         [&] { return yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_snappy, 1); },
         yvo_e_invalid_argument},
        {"gzip level 10",
         [&] { return yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_gzip, 10); },
         yvo_e_invalid_argument},
        {"gzip level 9",
         [&] { return yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_gzip, 9); }, yvo_e_ok},
        {"timezone unknown", [&] { return yvo_option_set_timezone(h, "Mars/Olympus_Mons"); },
         yvo_e_invalid_argument},
        {"public key empty", [&] { return yvo_option_set_cluster_public_key(h, ""); },
         yvo_e_invalid_crypto_key},
        {"public key null", [&] { return yvo_option_set_cluster_public_key(h, nullptr); },
         yvo_e_invalid_crypto_key},
    };
    for (const row & r : rows) {
        EXPECT_EQ(r.call(), r.expected) << r.what;
        // A refused time-out or wait says its bound (a_refused_time_out_or_wait_says_its_bound),
        // and an unknown zone names the rule (error_messages_test.cpp).
        const std::string message = last_error(h).second;
        const std::string_view what{r.what};
        const bool says_bound = what.starts_with("timeout") || what.starts_with("transaction");
        const bool says_rule = what.starts_with("timezone");
        if (r.expected != yvo_e_ok && !says_bound && !says_rule) {
            // The code's own text first, then the reason on a line of its own.
            const std::string text = std::string{yvo_error(r.expected)} +
                                     (r.reason != nullptr ? std::string{"\n"} + r.reason : std::string{});
            EXPECT_TRUE(message.starts_with("at yvo_option_") && message.ends_with(": " + text))
                << r.what << ": " << message;
        }
    }
}

TEST(options, values_read_back)
{
    open_handle h;
    int value = 0;
    size_t size = 0;

    EXPECT_EQ(yvo_option_set_timeout(h, 1999), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_timeout(h, &value), yvo_e_ok);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(yvo_option_set_timeout(h, 2000), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_timeout(h, &value), yvo_e_ok);
    EXPECT_EQ(value, 2000);

    EXPECT_EQ(yvo_option_get_connection_per_address_soft_limit(h, &size), yvo_e_ok);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(yvo_option_set_connection_per_address_soft_limit(h, 5), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_connection_per_address_soft_limit(h, &size), yvo_e_ok);
    EXPECT_EQ(size, 4u);

    EXPECT_EQ(yvo_option_get_client_max_in_buf_size(h, &size), yvo_e_ok);
    EXPECT_EQ(size, 268435456u);
    EXPECT_EQ(yvo_option_get_cluster_max_in_buf_size(h, &size), yvo_e_ok);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(yvo_option_set_client_max_batch_load(h, 0), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_client_max_batch_load(h, &size), yvo_e_ok);
    EXPECT_EQ(size, SIZE_MAX);

    EXPECT_EQ(yvo_option_get_client_load_balancing(h, &value), yvo_e_ok);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(yvo_option_enable_client_load_balancing(h), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_client_load_balancing(h, &value), yvo_e_ok);
    EXPECT_EQ(value, 1);

    EXPECT_EQ(yvo_option_get_query_max_length(h, &size), yvo_e_ok);
    EXPECT_EQ(size, 100000u);
    EXPECT_EQ(yvo_option_set_query_max_length(h, 0), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_query_max_length(h, &size), yvo_e_ok);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(yvo_option_enable_user_properties(h), yvo_e_ok);
    EXPECT_TRUE(client_of(h).properties().enabled());
    EXPECT_EQ(yvo_option_disable_user_properties(h), yvo_e_ok);
    EXPECT_FALSE(client_of(h).properties().enabled());
}

TEST(options, waits_must_outlast_the_timeout)
{
    open_handle h;
    for (auto setter : {&yvo_option_set_stabilization_max_wait, &yvo_option_set_transaction_max_wait}) {
        EXPECT_EQ(setter(h, 0), yvo_e_ok);
        EXPECT_EQ(setter(h, 300000), yvo_e_ok);
        EXPECT_EQ(setter(h, 1000), yvo_e_invalid_argument);
        EXPECT_EQ(setter(h, 200000), yvo_e_invalid_argument);
    }
    int wait = 0;
    EXPECT_EQ(yvo_option_get_transaction_max_wait(h, &wait), yvo_e_ok);
    EXPECT_EQ(wait, 300000);
}

// A refused time-out or wait says its bound in the last error, as error.h
// says of every wrong argument.
TEST(options, a_refused_time_out_or_wait_says_its_bound)
{
    open_handle h;
    const struct
    {
        const char * what;
        std::function<yvo_error_t()> call;
        std::string message;
    } cases[] = {
        {"timeout 999", [&] { return yvo_option_set_timeout(h, 999); },
         "The time-out must be at least 1000 ms (got 999)."},
        {"stabilization 500", [&] { return yvo_option_set_stabilization_max_wait(h, 500); },
         "The stabilization wait must be 0 or at least both 1000 ms and the time-out, 300000 ms (got 500)."},
        {"transaction 200000", [&] { return yvo_option_set_transaction_max_wait(h, 200000); },
         "The transaction wait must be 0 or at least both 1000 ms and the time-out, 300000 ms (got 200000)."},
    };
    for (const auto & item : cases) {
        EXPECT_EQ(item.call(), yvo_e_invalid_argument) << item.what;
        const auto [code, message] = last_error(h);
        EXPECT_EQ(code, yvo_e_invalid_argument) << item.what;
        EXPECT_NE(message.find(item.message), std::string::npos) << item.what << ": " << message;
    }
}

TEST(options, parquet_codec_and_level)
{
    open_handle h;
    yvo_parquet_compression_t codec = yvo_parquet_comp_zstd;
    int level = 0;
    EXPECT_EQ(yvo_option_get_parquet_compression(h, &codec, &level), yvo_e_ok);
    EXPECT_EQ(codec, yvo_parquet_comp_snappy);
    EXPECT_EQ(level, INT_MIN);
    EXPECT_EQ(yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_snappy, INT_MIN), yvo_e_ok);
    EXPECT_EQ(yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_zstd, 5), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_parquet_compression(h, &codec, &level), yvo_e_ok);
    EXPECT_EQ(codec, yvo_parquet_comp_zstd);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(yvo_option_set_parquet_compression(h, yvo_parquet_comp_none), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_parquet_compression(h, &codec, &level), yvo_e_ok);
    EXPECT_EQ(codec, yvo_parquet_comp_none);
    EXPECT_EQ(level, INT_MIN);

    // A NULL level fails after the codec output was zeroed.
    codec = yvo_parquet_comp_lz4;
    EXPECT_EQ(yvo_option_get_parquet_compression(h, &codec, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(codec, 0);
    EXPECT_EQ(last_error(h).second,
              "at yvo_option_get_parquet_compression: Got NULL compression level output parameter");
}

TEST(options, wire_codec_follows_compression_and_encryption)
{
    open_handle h;
    auto & broker = client_of(h).broker();
    auto codec = [&] { return broker.sync_pool().codec.load(); };
    using yvo::protocol::compression_codec;

    EXPECT_EQ(yvo_option_set_encryption(h, yvo_crypt_aegis_256), yvo_e_ok);
    EXPECT_EQ(codec(), compression_codec::stored);
    EXPECT_TRUE(broker.async_pool().encryption.load());
    EXPECT_EQ(yvo_option_set_compression(h, yvo_comp_balanced), yvo_e_ok);
    EXPECT_EQ(codec(), compression_codec::zstd);
    EXPECT_EQ(yvo_option_set_encryption(h, yvo_crypt_none), yvo_e_ok);
    EXPECT_EQ(codec(), compression_codec::zstd);
    EXPECT_FALSE(broker.sync_pool().encryption.load());
    EXPECT_EQ(yvo_option_set_compression(h, yvo_comp_fast), yvo_e_ok);
    EXPECT_EQ(broker.async_pool().codec.load(), compression_codec::lz4);
    EXPECT_EQ(yvo_option_set_compression(h, static_cast<yvo_compression_t>(2)), yvo_e_not_implemented);
    EXPECT_EQ(codec(), compression_codec::lz4);

    // Compression turned off under encryption keeps the stored codec, which
    // enciphered frames need.
    EXPECT_EQ(yvo_option_set_encryption(h, yvo_crypt_aegis_256), yvo_e_ok);
    EXPECT_EQ(yvo_option_set_compression(h, yvo_comp_none), yvo_e_ok);
    EXPECT_EQ(codec(), compression_codec::stored);
    EXPECT_EQ(broker.async_pool().codec.load(), compression_codec::stored);
    EXPECT_EQ(yvo_option_set_encryption(h, yvo_crypt_none), yvo_e_ok);
    EXPECT_EQ(codec(), compression_codec::none);
}

TEST(options, table_cache_ttl)
{
    open_handle h;
    int ttl = 0;
    EXPECT_EQ(yvo_option_get_table_cache_ttl(h, &ttl), yvo_e_ok);
    EXPECT_EQ(ttl, 60000);
    EXPECT_EQ(yvo_option_set_table_cache_ttl(h, -1), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h),
              std::make_pair(yvo_e_invalid_argument,
                             std::string{"at yvo_option_set_table_cache_ttl: TTL ms must be positive"}));
    EXPECT_EQ(yvo_option_set_table_cache_ttl(h, 1500), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_table_cache_ttl(h, &ttl), yvo_e_ok);
    EXPECT_EQ(ttl, 1000);
    EXPECT_EQ(yvo_option_set_table_cache_ttl(h, 500), yvo_e_ok);
    EXPECT_EQ(yvo_option_get_table_cache_ttl(h, &ttl), yvo_e_ok);
    EXPECT_EQ(ttl, 0);
}

TEST(options, timezone)
{
    open_handle h;
    const char * zone = nullptr;
    EXPECT_EQ(yvo_option_get_timezone(h, &zone), yvo_e_ok);
    EXPECT_STREQ(zone, "Etc/UTC");
    yvo_release(h, zone);
    EXPECT_EQ(yvo_option_set_timezone(h, "America/New_York"), yvo_e_ok);
    EXPECT_EQ(yvo_option_set_timezone(h, "Not/A_Zone"), yvo_e_invalid_argument);
    EXPECT_EQ(yvo_option_set_timezone(h, ""), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_option_set_timezone: Got empty timezone");
    EXPECT_EQ(yvo_option_get_timezone(h, &zone), yvo_e_ok);
    EXPECT_STREQ(zone, "America/New_York");
    yvo_release(h, zone);
}

TEST(options, getters_refuse_null_outputs_by_name)
{
    open_handle h;
    struct row
    {
        const char * function;
        std::function<yvo_error_t()> call;
        const char * name;
    };
    const row rows[] = {
        {"get_timeout", [&] { return yvo_option_get_timeout(h, nullptr); }, "timeout"},
        {"get_stabilization_max_wait", [&] { return yvo_option_get_stabilization_max_wait(h, nullptr); },
         "wait"},
        {"get_transaction_max_wait", [&] { return yvo_option_get_transaction_max_wait(h, nullptr); }, "wait"},
        {"get_client_max_in_buf_size", [&] { return yvo_option_get_client_max_in_buf_size(h, nullptr); },
         "max size"},
        {"get_cluster_max_in_buf_size", [&] { return yvo_option_get_cluster_max_in_buf_size(h, nullptr); },
         "max size"},
        {"get_connection_per_address_soft_limit",
         [&] { return yvo_option_get_connection_per_address_soft_limit(h, nullptr); }, "max_count"},
        {"get_client_max_parallelism", [&] { return yvo_option_get_client_max_parallelism(h, nullptr); },
         "thread count"},
        {"get_client_max_batch_load", [&] { return yvo_option_get_client_max_batch_load(h, nullptr); },
         "shard count"},
        {"get_client_load_balancing", [&] { return yvo_option_get_client_load_balancing(h, nullptr); },
         "is_enabled"},
        {"get_parquet_compression", [&] { return yvo_option_get_parquet_compression(h, nullptr, nullptr); },
         "compression"},
        {"get_query_max_length", [&] { return yvo_option_get_query_max_length(h, nullptr); },
         "max query length"},
        {"get_table_cache_ttl", [&] { return yvo_option_get_table_cache_ttl(h, nullptr); }, "TTL ms"},
        {"get_timezone", [&] { return yvo_option_get_timezone(h, nullptr); }, "timezone"},
        {"get_cluster_async_flush", [&] { return yvo_option_get_cluster_async_flush(h, nullptr); },
         "enabled"},
        {"get_cluster_async_queue_length",
         [&] { return yvo_option_get_cluster_async_queue_length(h, nullptr); }, "queue length"},
        {"client_get_memory_info",
         [&] {
             size_t n;
             return yvo_option_client_get_memory_info(h, nullptr, &n);
         },
         "memory info content"},
        {"client_get_memory_info",
         [&] {
             const char * c;
             return yvo_option_client_get_memory_info(h, &c, nullptr);
         },
         "memory info content length"},
    };
    for (const row & r : rows) {
        EXPECT_EQ(r.call(), yvo_e_invalid_argument) << r.function;
        EXPECT_EQ(last_error(h).second,
                  std::string{"at yvo_option_"} + r.function + ": Got NULL " + r.name + " output parameter");
    }
}

TEST(options, every_option_refuses_an_invalid_handle)
{
    int value = 0;
    size_t size = 0;
    EXPECT_EQ(yvo_option_set_timeout(nullptr, 2000), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_option_get_timeout(nullptr, &value), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_option_get_client_max_parallelism(nullptr, &size), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_option_set_cluster_public_key(nullptr, "P"), yvo_e_invalid_handle);
    EXPECT_EQ(yvo_option_client_tidy_memory(nullptr), yvo_e_invalid_handle);
}

TEST(options, user_name_bounds)
{
    open_handle h;
    const std::string longest(120, 'u');
    const std::string too_long(121, 'u');
    EXPECT_EQ(yvo_option_set_user_credentials(h, too_long.c_str(), "Sabc"), yvo_e_alias_too_long);
    EXPECT_EQ(last_error(h).second,
              "at yvo_option_set_user_credentials: Got too big user name (max 120 characters)");
    // 120 characters reach the handle, which refuses the key text.
    EXPECT_EQ(yvo_option_set_user_credentials(h, longest.c_str(), "Snot-a-key"), yvo_e_invalid_crypto_key);
    EXPECT_EQ(yvo_option_set_user_credentials(h, longest.c_str(), ""), yvo_e_invalid_crypto_key);
    EXPECT_EQ(yvo_option_set_user_credentials(h, nullptr, "S"), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_option_set_user_credentials: Got NULL user name");
    // A message never carries the key text.
    EXPECT_EQ(last_error(h).second.find("not-a-key"), std::string::npos);
    EXPECT_EQ(yvo_option_load_security_files(h, "", "x"), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second,
              "at yvo_option_load_security_files: Got empty cluster public key filename");
}

TEST(options, cluster_switches_need_a_connection)
{
    open_handle h;
    int enabled = 7;
    size_t length = 7;
    EXPECT_EQ(yvo_option_cluster_tidy_memory(h), yvo_e_not_connected);
    EXPECT_EQ(yvo_option_cluster_enable_auto_compaction(h), yvo_e_not_connected);
    EXPECT_EQ(yvo_option_cluster_disable_auto_compaction(h), yvo_e_not_connected);
    EXPECT_EQ(yvo_option_set_cluster_async_flush(h, 1), yvo_e_not_connected);
    EXPECT_EQ(yvo_option_get_cluster_async_flush(h, &enabled), yvo_e_not_connected);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(yvo_option_get_cluster_async_queue_length(h, &length), yvo_e_not_connected);
    EXPECT_EQ(length, 0u);
}

TEST(options, process_memory)
{
    open_handle h;
    EXPECT_EQ(yvo_option_client_tidy_memory(h), yvo_e_ok);
    const char * content = nullptr;
    size_t length = 0;
    EXPECT_EQ(yvo_option_client_get_memory_info(h, &content, &length), yvo_e_ok);
    ASSERT_NE(content, nullptr);
    EXPECT_GT(length, 0u);
    EXPECT_NE(std::string(content, length).find("<malloc"), std::string::npos);
    yvo_release(h, content);
}

} // namespace YVO_FILE_ID
