/* A plain C11 caller checks, from outside, the exact codes and last-error
 * texts of the handle, option, validator, log and batch push entry checks:
 * what any program linking -lyvo sees. */
#include <yvo/yvo.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "expectations.h"

/* The documented text of each code these checks expect, written out here
 * rather than asked of the library under test. */
static const char * documented_text(yvo_error_t code)
{
    switch (code) {
    case yvo_e_invalid_argument:
        return "The argument is invalid.";
    case yvo_e_invalid_crypto_key:
        return "The provided cryptographic key is invalid.";
    case yvo_e_alias_too_long:
        return "The alias or prefix is too long.";
    case yvo_e_not_connected:
        return "The handle is not connected.";
    case yvo_e_not_implemented:
        return "The requested operation is not yet available.";
    default:
        return "(no documented text in this check)";
    }
}

/* The code's documented text, then the reason the option gives on the line
 * after it. The text lives until the next call. */
static const char * with_reason(yvo_error_t code, const char * reason)
{
    static char text[1024];
    snprintf(text, sizeof text, "%s\n%s", documented_text(code), reason);
    return text;
}

/* A call that returned `got` must have returned `code` and recorded `text`
 * behind the name of `function`; a NULL text stands for the code's own text. */
static void expect_failure(yvo_handle_t handle, yvo_error_t got, yvo_error_t code, const char * function,
                           const char * text, const char * what)
{
    char expected[2048];
    snprintf(expected, sizeof expected, "at %s: %s", function, text != NULL ? text : documented_text(code));
    if (got != code) {
        fprintf(stderr, "failed: %s: returned 0x%08X, expected 0x%08X\n", what, (unsigned)got,
                (unsigned)code);
        ++failures;
    }
    expect_last_error(handle, code, expected, what);
}

static void expect_success(yvo_handle_t handle, yvo_error_t got, const char * what)
{
    expect(got == yvo_e_ok, what);
    expect_last_error(handle, yvo_e_ok, "", what);
}

/* A zero-terminated text of `length` copies of `c`; the caller frees it. */
static char * repeated(char c, size_t length)
{
    char * text = malloc(length + 1);
    if (text == NULL) abort();
    memset(text, c, length);
    text[length] = '\0';
    return text;
}

static void defaults_of_a_new_handle(yvo_handle_t h)
{
    int value = -1;
    size_t size = 7;
    yvo_parquet_compression_t codec = yvo_parquet_comp_zstd;
    const char * zone = NULL;

    expect(yvo_option_get_timeout(h, &value) == yvo_e_ok && value == 300000, "default timeout");
    expect(yvo_option_get_stabilization_max_wait(h, &value) == yvo_e_ok && value == 0,
           "default stabilization");
    expect(yvo_option_get_transaction_max_wait(h, &value) == yvo_e_ok && value == 360000,
           "default transaction");
    expect(yvo_option_get_client_max_in_buf_size(h, &size) == yvo_e_ok && size == 268435456u,
           "default in buf");
    expect(yvo_option_get_cluster_max_in_buf_size(h, &size) == yvo_e_ok && size == 0, "default cluster buf");
    expect(yvo_option_get_connection_per_address_soft_limit(h, &size) == yvo_e_ok && size == 16,
           "default connections");
    expect(yvo_option_get_client_max_parallelism(h, &size) == yvo_e_ok && size >= 1, "default parallelism");
    expect(yvo_option_get_client_max_batch_load(h, &size) == yvo_e_ok && size == 256, "default batch load");
    expect(yvo_option_get_client_load_balancing(h, &value) == yvo_e_ok && value == 0, "default balancing");
    expect(yvo_option_get_parquet_compression(h, &codec, &value) == yvo_e_ok &&
               codec == yvo_parquet_comp_snappy && value == INT_MIN,
           "default parquet");
    expect(yvo_option_get_query_max_length(h, &size) == yvo_e_ok && size == 100000, "default query length");
    expect(yvo_option_get_table_cache_ttl(h, &value) == yvo_e_ok && value == 60000, "default TTL");
    expect(yvo_option_get_timezone(h, &zone) == yvo_e_ok && zone != NULL && strcmp(zone, "Etc/UTC") == 0,
           "default time zone");
    yvo_release(h, zone);
}

static void bounds_of_the_setters(yvo_handle_t h)
{
    int value = 0;
    size_t size = 0;

    expect_failure(h, yvo_option_set_timeout(h, 999), yvo_e_invalid_argument, "yvo_option_set_timeout",
                   "The time-out must be at least 1000 ms (got 999).", "timeout 999");
    expect_success(h, yvo_option_set_timeout(h, 1999), "timeout 1999");
    expect(yvo_option_get_timeout(h, &value) == yvo_e_ok && value == 1000, "timeout 1999 reads 1000");
    expect_success(h, yvo_option_set_timeout(h, 2000), "timeout 2000");
    expect(yvo_option_get_timeout(h, &value) == yvo_e_ok && value == 2000, "timeout reads 2000");
    expect_success(h, yvo_option_set_timeout(h, 300000), "timeout back to 300000");

    expect_success(h, yvo_option_set_stabilization_max_wait(h, 0), "stabilization 0");
    expect_success(h, yvo_option_set_stabilization_max_wait(h, 300000), "stabilization 300000");
    expect_failure(
        h, yvo_option_set_stabilization_max_wait(h, 1000), yvo_e_invalid_argument,
        "yvo_option_set_stabilization_max_wait",
        "The stabilization wait must be 0 or at least both 1000 ms and the time-out, 300000 ms (got 1000).",
        "stabilization below the timeout");
    expect_failure(
        h, yvo_option_set_stabilization_max_wait(h, -5), yvo_e_invalid_argument,
        "yvo_option_set_stabilization_max_wait",
        "The stabilization wait must be 0 or at least both 1000 ms and the time-out, 300000 ms (got -5).",
        "negative stabilization");
    expect(yvo_option_get_stabilization_max_wait(h, &value) == yvo_e_ok && value == 300000,
           "refused wait keeps the previous one");
    expect_success(h, yvo_option_set_transaction_max_wait(h, 0), "transaction 0");
    expect_failure(
        h, yvo_option_set_transaction_max_wait(h, 299999), yvo_e_invalid_argument,
        "yvo_option_set_transaction_max_wait",
        "The transaction wait must be 0 or at least both 1000 ms and the time-out, 300000 ms (got 299999).",
        "transaction below the timeout");
    expect_success(h, yvo_option_set_transaction_max_wait(h, 360000), "transaction 360000");

    expect_failure(h, yvo_option_set_client_max_in_buf_size(h, 1499), yvo_e_invalid_argument,
                   "yvo_option_set_client_max_in_buf_size",
                   with_reason(yvo_e_invalid_argument,
                               "The client's input buffer must be at least 1500 bytes (got 1499)."),
                   "in buf 1499");
    expect_success(h, yvo_option_set_client_max_in_buf_size(h, 1500), "in buf 1500");
    expect(yvo_option_get_client_max_in_buf_size(h, &size) == yvo_e_ok && size == 1500, "in buf reads 1500");

    expect_failure(
        h, yvo_option_set_connection_per_address_soft_limit(h, 1), yvo_e_invalid_argument,
        "yvo_option_set_connection_per_address_soft_limit",
        with_reason(yvo_e_invalid_argument, "The connections per address must be from 2 to 100000 (got 1)."),
        "connections 1");
    expect_failure(h, yvo_option_set_connection_per_address_soft_limit(h, 100001), yvo_e_invalid_argument,
                   "yvo_option_set_connection_per_address_soft_limit",
                   with_reason(yvo_e_invalid_argument,
                               "The connections per address must be from 2 to 100000 (got 100001)."),
                   "connections 100001");
    expect_success(h, yvo_option_set_connection_per_address_soft_limit(h, 100000), "connections 100000");
    expect_success(h, yvo_option_set_connection_per_address_soft_limit(h, 2), "connections 2");
    expect_success(h, yvo_option_set_connection_per_address_soft_limit(h, 5), "connections 5");
    expect(yvo_option_get_connection_per_address_soft_limit(h, &size) == yvo_e_ok && size == 4,
           "connections 5 read 4");

    expect(yvo_option_get_client_max_parallelism(h, &size) == yvo_e_ok, "read parallelism");
    expect_success(h, yvo_option_set_client_max_parallelism(h, size), "same parallelism");
    expect_success(h, yvo_option_set_client_max_parallelism(h, 0), "default parallelism");

    expect_success(h, yvo_option_set_client_max_batch_load(h, 0), "batch load 0");
    expect(yvo_option_get_client_max_batch_load(h, &size) == yvo_e_ok && size == SIZE_MAX,
           "batch load 0 means no limit");
    expect_success(h, yvo_option_enable_client_load_balancing(h), "enable balancing");
    expect(yvo_option_get_client_load_balancing(h, &value) == yvo_e_ok && value == 1, "balancing on");
    expect_success(h, yvo_option_disable_client_load_balancing(h), "disable balancing");
    expect(yvo_option_get_client_load_balancing(h, &value) == yvo_e_ok && value == 0, "balancing off");

    expect_failure(
        h, yvo_option_set_max_cardinality(h, 99), yvo_e_invalid_argument, "yvo_option_set_max_cardinality",
        with_reason(yvo_e_invalid_argument, "The maximum cardinality must be at least 100 (got 99)."),
        "cardinality 99");
    expect_success(h, yvo_option_set_max_cardinality(h, 100), "cardinality 100");
    expect_success(h, yvo_option_set_query_max_length(h, 0), "query length 0");
    expect(yvo_option_get_query_max_length(h, &size) == yvo_e_ok && size == 0, "query length reads 0");
    expect_success(h, yvo_option_enable_user_properties(h), "enable properties");
    expect_success(h, yvo_option_disable_user_properties(h), "disable properties");
}

static void codecs(yvo_handle_t h)
{
    yvo_parquet_compression_t codec = yvo_parquet_comp_zstd;
    int level = 0;

    expect_failure(
        h, yvo_option_set_compression(h, (yvo_compression_t)4), yvo_e_invalid_argument,
        "yvo_option_set_compression",
        with_reason(
            yvo_e_invalid_argument,
            "Compression 4 is none of yvo_comp_none (0), yvo_comp_fast (1) and yvo_comp_balanced (3)."),
        "compression 4");
    expect_failure(h, yvo_option_set_compression(h, (yvo_compression_t)2), yvo_e_not_implemented,
                   "yvo_option_set_compression",
                   with_reason(yvo_e_not_implemented, "Compression 2 is not available: yvo_comp_none (0), "
                                                      "yvo_comp_fast (1) and yvo_comp_balanced (3) are."),
                   "compression 2");
    expect_failure(h, yvo_option_set_compression(h, (yvo_compression_t)-1), yvo_e_not_implemented,
                   "yvo_option_set_compression",
                   with_reason(yvo_e_not_implemented, "Compression -1 is not available: yvo_comp_none (0), "
                                                      "yvo_comp_fast (1) and yvo_comp_balanced (3) are."),
                   "compression -1");
    expect_success(h, yvo_option_set_compression(h, yvo_comp_fast), "compression fast");
    expect_success(h, yvo_option_set_compression(h, yvo_comp_balanced), "compression balanced");
    expect_success(h, yvo_option_set_compression(h, yvo_comp_none), "compression none");

    expect_failure(
        h, yvo_option_set_encryption(h, yvo_crypt_aes_gcm_256), yvo_e_not_implemented,
        "yvo_option_set_encryption",
        with_reason(yvo_e_not_implemented,
                    "yvo_crypt_aes_gcm_256 is not available: yvo_crypt_aegis_256 (2) enciphers the session."),
        "encryption 1");
    expect_failure(h, yvo_option_set_encryption(h, (yvo_encryption_t)3), yvo_e_invalid_argument,
                   "yvo_option_set_encryption",
                   with_reason(yvo_e_invalid_argument,
                               "Encryption 3 is none of yvo_crypt_none (0) and yvo_crypt_aegis_256 (2)."),
                   "encryption 3");
    expect_failure(h, yvo_option_set_encryption(h, (yvo_encryption_t)-1), yvo_e_invalid_argument,
                   "yvo_option_set_encryption",
                   with_reason(yvo_e_invalid_argument,
                               "Encryption -1 is none of yvo_crypt_none (0) and yvo_crypt_aegis_256 (2)."),
                   "encryption -1");
    expect_success(h, yvo_option_set_encryption(h, yvo_crypt_aegis_256), "encryption aegis");
    expect_success(h, yvo_option_set_encryption(h, yvo_crypt_none), "encryption none");

    expect_failure(
        h, yvo_option_set_parquet_compression(h, (yvo_parquet_compression_t)6), yvo_e_invalid_argument,
        "yvo_option_set_parquet_compression",
        with_reason(
            yvo_e_invalid_argument,
            "Parquet compression 6 is none of yvo_parquet_comp_snappy (0) to yvo_parquet_comp_none (5)."),
        "parquet 6");
    expect_failure(
        h, yvo_option_set_parquet_compression(h, (yvo_parquet_compression_t)-1), yvo_e_invalid_argument,
        "yvo_option_set_parquet_compression",
        with_reason(
            yvo_e_invalid_argument,
            "Parquet compression -1 is none of yvo_parquet_comp_snappy (0) to yvo_parquet_comp_none (5)."),
        "parquet -1");
    expect_failure(h, yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_snappy, 1),
                   yvo_e_invalid_argument, "yvo_option_set_parquet_compression_level", NULL,
                   "snappy level 1");
    expect_failure(h, yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_none, 1),
                   yvo_e_invalid_argument, "yvo_option_set_parquet_compression_level", NULL,
                   "uncompressed level 1");
    expect_failure(h, yvo_option_set_parquet_compression_level(h, (yvo_parquet_compression_t)6, INT_MIN),
                   yvo_e_invalid_argument, "yvo_option_set_parquet_compression_level", NULL, "codec 6 level");
    expect_success(h, yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_snappy, INT_MIN),
                   "snappy default level");
    expect(yvo_option_get_parquet_compression(h, &codec, &level) == yvo_e_ok &&
               codec == yvo_parquet_comp_snappy && level == INT_MIN,
           "snappy default level reads back");
    expect_success(h, yvo_option_set_parquet_compression_level(h, yvo_parquet_comp_gzip, 9), "gzip 9");
    expect(yvo_option_get_parquet_compression(h, &codec, &level) == yvo_e_ok &&
               codec == yvo_parquet_comp_gzip && level == 9,
           "gzip 9 reads back");
    expect_success(h, yvo_option_set_parquet_compression(h, yvo_parquet_comp_none), "parquet none");
    expect(yvo_option_get_parquet_compression(h, &codec, &level) == yvo_e_ok &&
               codec == yvo_parquet_comp_none && level == INT_MIN,
           "a codec alone resets the level");

    codec = yvo_parquet_comp_lz4;
    expect_failure(h, yvo_option_get_parquet_compression(h, &codec, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_parquet_compression", "Got NULL compression level output parameter",
                   "parquet NULL level");
    expect(codec == 0, "the codec output is zeroed before the level is checked");
}

/* The refusal of a name the time-zone database does not know. */
static const char * unknown_zone(const char * name)
{
    static char text[1536];
    snprintf(
        text, sizeof text,
        "Unknown time zone '%s': give the name of a zone of the IANA time-zone database, as "
        "'Europe/Paris', 'America/New_York' or 'Etc/UTC'. A fixed offset is a zone 'Etc/GMT-2' (two hours "
        "east of UTC, as +02:00: the sign is reversed); the handle keeps its zone.",
        name);
    return text;
}

static void caches_and_time_zone(yvo_handle_t h)
{
    int ttl = -1;
    const char * zone = NULL;
    char * longest = repeated('z', 1024);
    char * too_long = repeated('z', 1025);

    expect_failure(h, yvo_option_set_table_cache_ttl(h, -1), yvo_e_invalid_argument,
                   "yvo_option_set_table_cache_ttl", "TTL ms must be positive", "TTL -1");
    expect_success(h, yvo_option_set_table_cache_ttl(h, 1500), "TTL 1500");
    expect(yvo_option_get_table_cache_ttl(h, &ttl) == yvo_e_ok && ttl == 1000, "TTL 1500 reads 1000");
    expect_success(h, yvo_option_set_table_cache_ttl(h, 500), "TTL 500");
    expect(yvo_option_get_table_cache_ttl(h, &ttl) == yvo_e_ok && ttl == 0, "TTL 500 reads 0");

    /* The string validator, seen through the time zone's name. */
    expect_failure(h, yvo_option_set_timezone(h, NULL), yvo_e_invalid_argument, "yvo_option_set_timezone",
                   "Got NULL timezone", "NULL zone");
    expect_failure(h, yvo_option_set_timezone(h, ""), yvo_e_invalid_argument, "yvo_option_set_timezone",
                   "Got empty timezone", "empty zone");
    expect_failure(h, yvo_option_set_timezone(h, too_long), yvo_e_alias_too_long, "yvo_option_set_timezone",
                   "Got too big timezone (max 1024 characters)", "1025-byte zone");
    /* 1024 bytes pass the validator; the zone database does not know them. */
    expect_failure(h, yvo_option_set_timezone(h, longest), yvo_e_invalid_argument, "yvo_option_set_timezone",
                   unknown_zone(longest), "1024-byte zone");
    expect_failure(h, yvo_option_set_timezone(h, "Europe/\xFF"), yvo_e_invalid_argument,
                   "yvo_option_set_timezone", "Got invalid UTF-8 string (size 8)", "stray 0xFF");
    expect_failure(h, yvo_option_set_timezone(h, "Europe/\xC3"), yvo_e_invalid_argument,
                   "yvo_option_set_timezone", "Got invalid UTF-8 string (size 8)", "unfinished sequence");
    expect_failure(h, yvo_option_set_timezone(h, "Mars/Olympus_Mons"), yvo_e_invalid_argument,
                   "yvo_option_set_timezone", unknown_zone("Mars/Olympus_Mons"), "unknown zone");
    expect_success(h, yvo_option_set_timezone(h, "Asia/Tokyo"), "known zone");
    expect(yvo_option_get_timezone(h, &zone) == yvo_e_ok && zone != NULL && strcmp(zone, "Asia/Tokyo") == 0,
           "zone reads back");
    yvo_release(h, zone);
    expect_failure(h, yvo_option_set_timezone(h, "Not/A_Zone"), yvo_e_invalid_argument,
                   "yvo_option_set_timezone", unknown_zone("Not/A_Zone"), "unknown zone keeps the old one");
    expect(yvo_option_get_timezone(h, &zone) == yvo_e_ok && zone != NULL && strcmp(zone, "Asia/Tokyo") == 0,
           "zone unchanged");
    yvo_release(h, zone);

    free(longest);
    free(too_long);
}

static void security_material(yvo_handle_t h)
{
    char * longest = repeated('u', 120);
    char * too_long = repeated('u', 121);
    char * long_file = repeated('f', 1025);
    const char * user = "yvo_option_set_user_credentials";
    const char * files = "yvo_option_load_security_files";
    yvo_error_t code = 0;
    const yvo_string_t * message = NULL;

    expect_failure(h, yvo_option_set_cluster_public_key(h, NULL), yvo_e_invalid_crypto_key,
                   "yvo_option_set_cluster_public_key", NULL, "NULL public key");
    expect_failure(h, yvo_option_set_cluster_public_key(h, ""), yvo_e_invalid_crypto_key,
                   "yvo_option_set_cluster_public_key", NULL, "empty public key");
    expect_failure(h, yvo_option_set_cluster_public_key(h, "Pnot-a-key"), yvo_e_invalid_crypto_key,
                   "yvo_option_set_cluster_public_key", NULL, "undecodable public key");

    expect_failure(h, yvo_option_set_user_credentials(h, too_long, "Ssecret"), yvo_e_alias_too_long, user,
                   "Got too big user name (max 120 characters)", "121-character user name");
    expect_failure(h, yvo_option_set_user_credentials(h, longest, "Ssecret-text"), yvo_e_invalid_crypto_key,
                   user, NULL, "120-character user name reaches the key check");
    expect_failure(h, yvo_option_set_user_credentials(h, NULL, "Ssecret"), yvo_e_invalid_argument, user,
                   "Got NULL user name", "NULL user name");
    expect_failure(h, yvo_option_set_user_credentials(h, "", "Ssecret"), yvo_e_invalid_argument, user,
                   "Got empty user name", "empty user name");
    expect_failure(h, yvo_option_set_user_credentials(h, "al\xFFice", "Ssecret"), yvo_e_invalid_argument,
                   user, "Got invalid UTF-8 string (size 6)", "user name not UTF-8");
    expect_failure(h, yvo_option_set_user_credentials(h, "alice", NULL), yvo_e_invalid_crypto_key, user, NULL,
                   "NULL private key");
    expect_failure(h, yvo_option_set_user_credentials(h, "alice", ""), yvo_e_invalid_crypto_key, user, NULL,
                   "empty private key");

    /* No secret ever reaches a message. */
    expect(yvo_option_set_user_credentials(h, "alice", "Ssecret-text") == yvo_e_invalid_crypto_key,
           "bad private key");
    expect(yvo_get_last_error(h, &code, &message) == yvo_e_ok && message != NULL &&
               strstr(message->data, "secret-text") == NULL,
           "the key text stays out of the message");
    yvo_release(h, message);

    expect_failure(h, yvo_option_load_security_files(h, NULL, "user.json"), yvo_e_invalid_argument, files,
                   "Got NULL cluster public key filename", "NULL key file");
    expect_failure(h, yvo_option_load_security_files(h, "", "user.json"), yvo_e_invalid_argument, files,
                   "Got empty cluster public key filename", "empty key file");
    expect_failure(h, yvo_option_load_security_files(h, long_file, "user.json"), yvo_e_alias_too_long, files,
                   "Got too big cluster public key filename (max 1024 characters)", "long key file");
    expect_failure(h, yvo_option_load_security_files(h, "cluster.key", NULL), yvo_e_invalid_argument, files,
                   "Got NULL user credentials filename", "NULL user file");
    expect_failure(h, yvo_option_load_security_files(h, "cluster.key", long_file), yvo_e_alias_too_long,
                   files, "Got too big user credentials filename (max 1024 characters)", "long user file");
    expect_failure(h, yvo_option_load_security_files(h, "/nonexistent/cluster.key", "/nonexistent/user.json"),
                   yvo_e_invalid_argument, files, NULL, "missing files");

    free(longest);
    free(too_long);
    free(long_file);
}

static void getters_name_their_null_outputs(yvo_handle_t h)
{
    const char * content = NULL;
    size_t length = 0;
    int enabled = 0;

    expect_failure(h, yvo_option_get_timeout(h, NULL), yvo_e_invalid_argument, "yvo_option_get_timeout",
                   "Got NULL timeout output parameter", "NULL timeout");
    expect_failure(h, yvo_option_get_stabilization_max_wait(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_stabilization_max_wait", "Got NULL wait output parameter", "NULL wait");
    expect_failure(h, yvo_option_get_transaction_max_wait(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_transaction_max_wait", "Got NULL wait output parameter", "NULL wait");
    expect_failure(h, yvo_option_get_client_max_in_buf_size(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_client_max_in_buf_size", "Got NULL max size output parameter",
                   "NULL size");
    expect_failure(h, yvo_option_get_cluster_max_in_buf_size(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_cluster_max_in_buf_size", "Got NULL max size output parameter",
                   "NULL size");
    expect_failure(h, yvo_option_get_connection_per_address_soft_limit(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_connection_per_address_soft_limit", "Got NULL max_count output parameter",
                   "NULL count");
    expect_failure(h, yvo_option_get_client_max_parallelism(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_client_max_parallelism", "Got NULL thread count output parameter",
                   "NULL thread count");
    expect_failure(h, yvo_option_get_client_max_batch_load(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_client_max_batch_load", "Got NULL shard count output parameter",
                   "NULL shard count");
    expect_failure(h, yvo_option_get_client_load_balancing(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_client_load_balancing", "Got NULL is_enabled output parameter",
                   "NULL flag");
    expect_failure(h, yvo_option_get_parquet_compression(h, NULL, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_parquet_compression", "Got NULL compression output parameter",
                   "NULL codec");
    expect_failure(h, yvo_option_get_query_max_length(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_query_max_length", "Got NULL max query length output parameter",
                   "NULL query length");
    expect_failure(h, yvo_option_get_table_cache_ttl(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_table_cache_ttl", "Got NULL TTL ms output parameter", "NULL TTL");
    expect_failure(h, yvo_option_get_timezone(h, NULL), yvo_e_invalid_argument, "yvo_option_get_timezone",
                   "Got NULL timezone output parameter", "NULL zone");
    expect_failure(h, yvo_option_get_cluster_async_flush(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_cluster_async_flush", "Got NULL enabled output parameter", "NULL enabled");
    expect_failure(h, yvo_option_get_cluster_async_queue_length(h, NULL), yvo_e_invalid_argument,
                   "yvo_option_get_cluster_async_queue_length", "Got NULL queue length output parameter",
                   "NULL queue length");
    expect_failure(h, yvo_option_client_get_memory_info(h, NULL, &length), yvo_e_invalid_argument,
                   "yvo_option_client_get_memory_info", "Got NULL memory info content output parameter",
                   "NULL memory content");
    expect_failure(h, yvo_option_client_get_memory_info(h, &content, NULL), yvo_e_invalid_argument,
                   "yvo_option_client_get_memory_info",
                   "Got NULL memory info content length output parameter", "NULL memory length");

    /* The cluster switches need a handle that connected once. */
    expect_failure(h, yvo_option_cluster_tidy_memory(h), yvo_e_not_connected,
                   "yvo_option_cluster_tidy_memory", NULL, "tidy cluster memory unconnected");
    expect_failure(h, yvo_option_cluster_enable_auto_compaction(h), yvo_e_not_connected,
                   "yvo_option_cluster_enable_auto_compaction", NULL, "auto compaction unconnected");
    expect_failure(h, yvo_option_cluster_disable_auto_compaction(h), yvo_e_not_connected,
                   "yvo_option_cluster_disable_auto_compaction", NULL, "auto compaction off unconnected");
    expect_failure(h, yvo_option_set_cluster_async_flush(h, 1), yvo_e_not_connected,
                   "yvo_option_set_cluster_async_flush", NULL, "async flush unconnected");
    enabled = 7;
    expect_failure(h, yvo_option_get_cluster_async_flush(h, &enabled), yvo_e_not_connected,
                   "yvo_option_get_cluster_async_flush", NULL, "read async flush unconnected");
    expect(enabled == 0, "a failed getter leaves 0");
    length = 7;
    expect_failure(h, yvo_option_get_cluster_async_queue_length(h, &length), yvo_e_not_connected,
                   "yvo_option_get_cluster_async_queue_length", NULL, "queue length unconnected");
    expect(length == 0, "a failed getter leaves 0");

    expect_success(h, yvo_option_client_tidy_memory(h), "tidy process memory");
    expect_success(h, yvo_option_client_get_memory_info(h, &content, &length), "memory report");
    expect(content != NULL && length > 0, "memory report content");
    yvo_release(h, content);
}

/* Every option refuses NULL and a pointer whose first word is not the live
 * word, and the handle's last error stays as it was. */
static void invalid_handles(yvo_handle_t h)
{
    uint32_t words[16] = {0xDEADBEEFu};
    yvo_handle_t handles[2];
    int value = 0;
    size_t size = 0;
    yvo_parquet_compression_t codec = yvo_parquet_comp_snappy;
    const char * text = NULL;
    yvo_error_t code = 0;
    const void * buffer = NULL;
    char kept[256];
    int k = 0;

    handles[0] = NULL;
    handles[1] = (yvo_handle_t)(void *)words;
    expect(yvo_option_set_timeout(h, 10) == yvo_e_invalid_argument, "a failure to keep");
    for (k = 0; k < 2; ++k) {
        const yvo_handle_t bad = handles[k];
        int refused = 0;
        refused += yvo_option_set_timeout(bad, 2000) == yvo_e_invalid_handle;
        refused += yvo_option_get_timeout(bad, &value) == yvo_e_invalid_handle;
        refused += yvo_option_set_stabilization_max_wait(bad, 0) == yvo_e_invalid_handle;
        refused += yvo_option_get_stabilization_max_wait(bad, &value) == yvo_e_invalid_handle;
        refused += yvo_option_set_transaction_max_wait(bad, 0) == yvo_e_invalid_handle;
        refused += yvo_option_get_transaction_max_wait(bad, &value) == yvo_e_invalid_handle;
        refused += yvo_option_set_client_max_in_buf_size(bad, 4096) == yvo_e_invalid_handle;
        refused += yvo_option_get_client_max_in_buf_size(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_get_cluster_max_in_buf_size(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_set_connection_per_address_soft_limit(bad, 4) == yvo_e_invalid_handle;
        refused += yvo_option_get_connection_per_address_soft_limit(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_set_client_max_parallelism(bad, 1) == yvo_e_invalid_handle;
        refused += yvo_option_get_client_max_parallelism(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_set_client_max_batch_load(bad, 1) == yvo_e_invalid_handle;
        refused += yvo_option_get_client_max_batch_load(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_enable_client_load_balancing(bad) == yvo_e_invalid_handle;
        refused += yvo_option_disable_client_load_balancing(bad) == yvo_e_invalid_handle;
        refused += yvo_option_get_client_load_balancing(bad, &value) == yvo_e_invalid_handle;
        refused += yvo_option_set_compression(bad, yvo_comp_none) == yvo_e_invalid_handle;
        refused += yvo_option_set_encryption(bad, yvo_crypt_none) == yvo_e_invalid_handle;
        refused += yvo_option_set_parquet_compression(bad, yvo_parquet_comp_none) == yvo_e_invalid_handle;
        refused +=
            yvo_option_set_parquet_compression_level(bad, yvo_parquet_comp_gzip, 1) == yvo_e_invalid_handle;
        refused += yvo_option_get_parquet_compression(bad, &codec, &value) == yvo_e_invalid_handle;
        refused += yvo_option_set_max_cardinality(bad, 1000) == yvo_e_invalid_handle;
        refused += yvo_option_set_query_max_length(bad, 10) == yvo_e_invalid_handle;
        refused += yvo_option_get_query_max_length(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_enable_user_properties(bad) == yvo_e_invalid_handle;
        refused += yvo_option_disable_user_properties(bad) == yvo_e_invalid_handle;
        refused += yvo_option_set_table_cache_ttl(bad, 1000) == yvo_e_invalid_handle;
        refused += yvo_option_get_table_cache_ttl(bad, &value) == yvo_e_invalid_handle;
        refused += yvo_option_set_timezone(bad, "Etc/UTC") == yvo_e_invalid_handle;
        refused += yvo_option_get_timezone(bad, &text) == yvo_e_invalid_handle;
        refused += yvo_option_set_cluster_public_key(bad, "P") == yvo_e_invalid_handle;
        refused += yvo_option_set_user_credentials(bad, "u", "S") == yvo_e_invalid_handle;
        refused += yvo_option_load_security_files(bad, "a", "b") == yvo_e_invalid_handle;
        refused += yvo_option_set_cluster_async_flush(bad, 1) == yvo_e_invalid_handle;
        refused += yvo_option_get_cluster_async_flush(bad, &value) == yvo_e_invalid_handle;
        refused += yvo_option_get_cluster_async_queue_length(bad, &size) == yvo_e_invalid_handle;
        refused += yvo_option_cluster_enable_auto_compaction(bad) == yvo_e_invalid_handle;
        refused += yvo_option_cluster_disable_auto_compaction(bad) == yvo_e_invalid_handle;
        refused += yvo_option_cluster_tidy_memory(bad) == yvo_e_invalid_handle;
        refused += yvo_option_set_client_soft_memory_limit(bad, 0) == yvo_e_invalid_handle;
        refused += yvo_option_client_tidy_memory(bad) == yvo_e_invalid_handle;
        refused += yvo_option_client_get_memory_info(bad, &text, &size) == yvo_e_invalid_handle;
        expect(refused == 44, "all 44 option functions refuse an invalid handle");

        expect(yvo_connect(bad, "yvo://127.0.0.1:2836") == yvo_e_invalid_handle, "connect, invalid handle");
        expect(yvo_close(bad) == yvo_e_invalid_handle, "close, invalid handle");
        expect(yvo_alloc_buffer(bad, 8, &buffer) == yvo_e_invalid_handle && buffer == NULL,
               "alloc, invalid handle");
        expect(yvo_exp_batch_push(bad, yvo_exp_batch_push_fast, NULL, NULL, 0) == yvo_e_invalid_handle,
               "push, invalid handle");
        expect(yvo_get_last_error(bad, &code, NULL) == yvo_e_invalid_handle, "last error, invalid handle");
    }
    expect(words[0] == 0xDEADBEEFu, "nothing written through an invalid handle");
    snprintf(kept, sizeof kept, "at yvo_option_set_timeout: %s",
             "The time-out must be at least 1000 ms (got 10).");
    expect_last_error(h, yvo_e_invalid_argument, kept, "invalid handles leave the last error");
}

static void handles_and_buffers(yvo_handle_t h)
{
    yvo_handle_t other = (yvo_handle_t)(void *)&failures;
    const void * buffer = NULL;
    yvo_error_t code = 0;

    expect(yvo_open(NULL, yvo_p_tcp) == yvo_e_invalid_argument, "open, NULL output");
    expect(yvo_open(&other, (yvo_protocol_t)1) == yvo_e_invalid_protocol && other == NULL,
           "open, protocol 1");
    other = yvo_open_tcp();
    expect(other != NULL, "open_tcp");
    expect(yvo_close(other) == yvo_e_ok, "close");
    expect(yvo_close(NULL) == yvo_e_invalid_handle, "close NULL");
    expect(strcmp(yvo_version(), "3.14.3") == 0, "version");

    expect_failure(h, yvo_connect(h, NULL), yvo_e_invalid_argument, "yvo_connect", "Got NULL uri",
                   "NULL uri");
    expect_success(h, yvo_option_set_timeout(h, 300000), "a success clears the last error");

    expect_failure(h, yvo_alloc_buffer(h, 0, NULL), yvo_e_invalid_argument, "yvo_alloc_buffer", NULL,
                   "alloc 0 bytes");
    expect_failure(h, yvo_alloc_buffer(h, 8, NULL), yvo_e_invalid_argument, "yvo_alloc_buffer",
                   "Got NULL destination buffer output parameter", "alloc NULL output");
    expect_failure(h, yvo_copy_alloc_buffer(h, "abc", 0, &buffer), yvo_e_invalid_argument,
                   "yvo_copy_alloc_buffer", NULL, "copy 0 bytes");
    expect_failure(h, yvo_copy_alloc_buffer(h, NULL, 3, &buffer), yvo_e_invalid_argument,
                   "yvo_copy_alloc_buffer", "Got NULL source buffer with size > 0", "copy from NULL");
    expect_failure(h, yvo_copy_alloc_buffer(h, "abc", 3, NULL), yvo_e_invalid_argument,
                   "yvo_copy_alloc_buffer", "Got NULL destination buffer output parameter",
                   "copy NULL output");
    expect_success(h, yvo_copy_alloc_buffer(h, "abc", 3, &buffer), "copy 3 bytes");
    expect(buffer != NULL && memcmp(buffer, "abc", 3) == 0, "copied bytes");
    yvo_release(h, buffer);
    yvo_release(h, buffer);
    yvo_release(h, &code);
    expect_success(h, yvo_alloc_buffer(h, 16, &buffer), "alloc 16 bytes");
    /* Left for yvo_close to free. */

    expect(yvo_get_last_error(NULL, NULL, NULL) == yvo_e_ok, "last error, no outputs");
    expect(yvo_get_last_error(NULL, &code, NULL) == yvo_e_invalid_handle, "last error, NULL handle");
}

static void batch_push_entry_checks(yvo_handle_t h)
{
    const yvo_exp_batch_options_t fast = {yvo_exp_batch_push_fast, yvo_exp_batch_push_flag_none};

    expect_failure(h, yvo_exp_batch_push_with_options(h, NULL, NULL, NULL, 0), yvo_e_invalid_argument,
                   "yvo_exp_batch_push_with_options", "Got NULL options", "push NULL options");
    expect_failure(h, yvo_exp_batch_push_with_options(h, &fast, NULL, NULL, 1), yvo_e_invalid_argument,
                   "yvo_exp_batch_push_with_options", "Got NULL tables with size > 0", "push NULL tables");
    expect_failure(h, yvo_exp_batch_push_arrow_with_options(h, NULL, NULL, NULL, 0), yvo_e_invalid_argument,
                   "yvo_exp_batch_push_arrow_with_options", "Got NULL options", "arrow push NULL options");
    expect_failure(h, yvo_exp_batch_push_arrow(h, yvo_exp_batch_push_fast, NULL, NULL, 2),
                   yvo_e_invalid_argument, "yvo_exp_batch_push_arrow_with_options",
                   "Got NULL tables with size > 0",
                   "arrow push NULL tables, recorded under the options form");
    expect_success(h, yvo_exp_batch_push(h, yvo_exp_batch_push_fast, NULL, NULL, 0), "empty push");
}

static void log_functions(void)
{
    char * longest = repeated('m', 4096);
    char * too_long = repeated('m', 4097);
    yvo_log_callback_id_t id = 0;

    expect(yvo_emit_api_log(yvo_log_info, longest) == yvo_e_ok, "4096-byte record");
    expect(yvo_emit_api_log(yvo_log_info, too_long) == yvo_e_alias_too_long, "4097-byte record");
    expect(yvo_emit_api_log(yvo_log_info, NULL) == yvo_e_invalid_argument, "NULL record");
    expect(yvo_emit_api_log(yvo_log_info, "") == yvo_e_invalid_argument, "empty record");
    expect(yvo_emit_api_log(yvo_log_info, "abc\xE2\x82") == yvo_e_invalid_argument, "unfinished UTF-8");
    expect(yvo_emit_api_log((yvo_log_level_t)350, "odd level") == yvo_e_ok, "odd level");

    expect(yvo_log_add_callback(NULL, &id) == yvo_e_invalid_argument, "NULL callback");
    expect(yvo_log_remove_callback(12345) == yvo_e_invalid_argument, "unknown callback id");
    expect(yvo_log_option_is_sync() == 0, "asynchronous at start");
    yvo_log_option_set_sync(2);
    expect(yvo_log_option_is_sync() == 1, "set_sync(2)");
    yvo_log_option_set_sync(0);
    expect(yvo_log_option_is_sync() == 0, "set_sync(0)");

    free(longest);
    free(too_long);
}

int main(void)
{
    yvo_handle_t h = NULL;
    if (yvo_open(&h, yvo_p_tcp) != yvo_e_ok || h == NULL) {
        fprintf(stderr, "cannot open a handle\n");
        return 1;
    }
    defaults_of_a_new_handle(h);
    bounds_of_the_setters(h);
    codecs(h);
    caches_and_time_zone(h);
    security_material(h);
    getters_name_their_null_outputs(h);
    invalid_handles(h);
    handles_and_buffers(h);
    batch_push_entry_checks(h);
    log_functions();
    expect(yvo_close(h) == yvo_e_ok, "close");
    return failures == 0 ? 0 : 1;
}
