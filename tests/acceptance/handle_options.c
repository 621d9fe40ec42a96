/* A plain C11 caller: opens a handle, sets options, reads them back, reads
 * the last error of a refused call, and closes the handle. */
#include <yvo/yvo.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int condition, const char * what)
{
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

static void check_last_error(yvo_handle_t handle, yvo_error_t code, const char * text)
{
    yvo_error_t last = 0;
    const yvo_string_t * message = NULL;
    expect(yvo_get_last_error(handle, &last, &message) == yvo_e_ok, "yvo_get_last_error");
    expect(last == code, "last error code");
    expect(message != NULL && message->length == strlen(text) && strcmp(message->data, text) == 0,
           "last error message");
    yvo_release(handle, message);
}

int main(void)
{
    yvo_handle_t handle = NULL;
    int timeout = 0;
    size_t count = 0;
    const char * zone = NULL;
    int ttl = 0;

    expect(yvo_open(NULL, yvo_p_tcp) == yvo_e_invalid_argument, "open with NULL output");
    expect(yvo_close(NULL) == yvo_e_invalid_handle, "close NULL");
    expect(yvo_open(&handle, yvo_p_tcp) == yvo_e_ok && handle != NULL, "open");

    expect(yvo_option_set_timeout(handle, 999) == yvo_e_invalid_argument, "timeout 999 refused");
    expect(yvo_option_set_timeout(handle, 1999) == yvo_e_ok, "timeout 1999");
    expect(yvo_option_get_timeout(handle, &timeout) == yvo_e_ok && timeout == 1000, "timeout reads 1000");

    expect(yvo_option_set_connection_per_address_soft_limit(handle, 5) == yvo_e_ok, "connections 5");
    expect(yvo_option_get_connection_per_address_soft_limit(handle, &count) == yvo_e_ok && count == 4,
           "connections read 4");

    expect(yvo_option_set_compression(handle, yvo_comp_balanced) == yvo_e_ok, "compression");
    expect(yvo_option_set_encryption(handle, yvo_crypt_aes_gcm_256) == yvo_e_not_implemented,
           "AES-GCM refused");

    expect(yvo_option_set_timezone(handle, "Europe/Paris") == yvo_e_ok, "time zone");
    expect(yvo_option_get_timezone(handle, &zone) == yvo_e_ok && zone != NULL &&
               strcmp(zone, "Europe/Paris") == 0,
           "time zone reads back");
    yvo_release(handle, zone);

    expect(yvo_option_set_table_cache_ttl(handle, -1) == yvo_e_invalid_argument, "negative TTL");
    check_last_error(handle, yvo_e_invalid_argument,
                     "at yvo_option_set_table_cache_ttl: TTL ms must be positive");
    expect(yvo_option_set_table_cache_ttl(handle, 1500) == yvo_e_ok, "TTL 1500");
    expect(yvo_option_get_table_cache_ttl(handle, &ttl) == yvo_e_ok && ttl == 1000, "TTL reads 1000");
    check_last_error(handle, yvo_e_ok, "");

    expect(yvo_connect(handle, NULL) == yvo_e_invalid_argument, "connect NULL uri");
    check_last_error(handle, yvo_e_invalid_argument, "at yvo_connect: Got NULL uri");

    expect(yvo_close(handle) == yvo_e_ok, "close");
    if (failures != 0) return 1;
    return 0;
}
