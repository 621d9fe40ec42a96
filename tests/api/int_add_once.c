/* One run of a program, in a process of its own, for the tests of what a
 * run leaves to the next one:
 *
 *   int_add_once URI CLUSTER_PUBLIC_KEY_FILE USER_SECURITY_FILE ALIAS
 *
 * logs in to a secured cluster, adds 1 to the integer entry ALIAS once and
 * prints the answer on one line, "<code as 8 hex digits> <result>" (and
 * the last error on standard error when the call failed). Ends with status
 * 0 once it printed the answer, 1 when it could not log in. */
#include <yvo/yvo.h>

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char ** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s URI CLUSTER_PUBLIC_KEY_FILE USER_SECURITY_FILE ALIAS\n", argv[0]);
        return 2;
    }
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return 1;
    if (yvo_option_load_security_files(handle, argv[2], argv[3]) != yvo_e_ok ||
        yvo_connect(handle, argv[1]) != yvo_e_ok) {
        fprintf(stderr, "cannot log in to %s\n", argv[1]);
        yvo_close(handle);
        return 1;
    }
    int64_t result = -1;
    const yvo_error_t code = yvo_int_add(handle, argv[4], 1, &result);
    printf("%08" PRIX32 " %" PRId64 "\n", (uint32_t)code, result);
    if (code != yvo_e_ok) {
        const yvo_string_t * message = NULL;
        yvo_error_t last = yvo_e_ok;
        if (yvo_get_last_error(handle, &last, &message) == yvo_e_ok && message != NULL) {
            fprintf(stderr, "%.*s\n", (int)message->length, message->data);
            yvo_release(handle, message);
        }
    }
    yvo_close(handle);
    return 0;
}
