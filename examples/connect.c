/* Connects to a cluster and reports why when it cannot. The cluster URI is
 * the first argument, as the test node prints it:
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/connect yvo://127.0.0.1:P1
 */
#include <stdio.h>
#include <yvo/yvo.h>

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    yvo_error_t error = yvo_open(&handle, yvo_p_tcp);
    if (error != yvo_e_ok) return 1;

    yvo_option_set_timeout(handle, 60000); /* milliseconds */
    const char * uri = argc > 1 ? argv[1] : "yvo://127.0.0.1:2836";
    error = yvo_connect(handle, uri);
    if (error == yvo_e_ok) {
        printf("connected to %s\n", uri);
    } else {
        const yvo_string_t * message = NULL;
        yvo_get_last_error(handle, NULL, &message);
        fprintf(stderr, "%s (%s)\n", yvo_error(error), message ? message->data : "");
        yvo_release(handle, message);
    }
    yvo_close(handle);
    return error == yvo_e_ok ? 0 : 1;
}
