/* One run of a program, in a process of its own, for the tests of what a
 * run leaves to the next one:
 *
 *   int_add_once URI CLUSTER_PUBLIC_KEY_FILE USER_SECURITY_FILE ALIAS [forked]
 *
 * logs in to a secured cluster, adds 1 to the integer entry ALIAS once and
 * prints the answer on one line, "<code as 8 hex digits> <result>" (and
 * the last error on standard error when the call failed). Ends with status
 * 0 once it printed the answer, 1 when it could not log in.
 *
 * With "forked" the process reads ALIAS once itself, closes its handle,
 * then forks two children one after the other, each of which logs in and
 * adds once as above: two lines, the first child's, then the second's. */
#define _POSIX_C_SOURCE 200809L

#include <yvo/yvo.h>

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static yvo_handle_t logged_in(char ** argv)
{
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return NULL;
    if (yvo_option_load_security_files(handle, argv[2], argv[3]) != yvo_e_ok ||
        yvo_connect(handle, argv[1]) != yvo_e_ok) {
        fprintf(stderr, "cannot log in to %s\n", argv[1]);
        yvo_close(handle);
        return NULL;
    }
    return handle;
}

static int add_once(char ** argv)
{
    yvo_handle_t handle = logged_in(argv);
    if (handle == NULL) return 1;
    int64_t result = -1;
    const yvo_error_t code = yvo_int_add(handle, argv[4], 1, &result);
    printf("%08" PRIX32 " %" PRId64 "\n", (uint32_t)code, result);
    fflush(stdout);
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

/* The parent's own request draws the ids of the process before the
 * children are made: each child then starts where the parent stood, unless
 * it draws again. */
static int add_in_two_children(char ** argv)
{
    yvo_handle_t handle = logged_in(argv);
    if (handle == NULL) return 1;
    int64_t value = 0;
    const yvo_error_t read = yvo_int_get(handle, argv[4], &value);
    yvo_close(handle);
    if (read != yvo_e_ok) return 1;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) _exit(add_once(argv));
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}

int main(int argc, char ** argv)
{
    const int forked = argc == 6 && strcmp(argv[5], "forked") == 0;
    if (argc != 5 && !forked) {
        fprintf(stderr, "usage: %s URI CLUSTER_PUBLIC_KEY_FILE USER_SECURITY_FILE ALIAS [forked]\n", argv[0]);
        return 2;
    }
    return forked ? add_in_two_children(argv) : add_once(argv);
}
