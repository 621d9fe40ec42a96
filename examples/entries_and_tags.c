/* Entries and tags: blobs and integers under the prefix "demo.", a tag on
 * some of them, listings by prefix and by tag, a removal, and a counter that
 * four threads add to at once through one shared handle.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/entries_and_tags yvo://127.0.0.1:P1
 */
#include <yvo/yvo.h>

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <threads.h>

#define THREADS 4
#define ADDS_PER_THREAD 1000

/* A code is a failure when its severity bits are set (see yvo/error.h):
 * yvo_e_ok_created and yvo_e_tag_already_set are not. */
static int failed(yvo_error_t error)
{
    return (error & 0x0F000000u) != 0;
}

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

static int by_text(const void * a, const void * b)
{
    return strcmp(*(const char * const *)a, *(const char * const *)b);
}

/* Prints a list the library handed out, sorted, then gives it back. */
static void print_list(yvo_handle_t handle, const char * title, const char ** aliases, size_t count)
{
    qsort((void *)aliases, count, sizeof *aliases, by_text);
    printf("%s:", title);
    for (size_t i = 0; i < count; ++i)
        printf(" %s", aliases[i]);
    printf("\n");
    yvo_release(handle, aliases);
}

struct adder
{
    yvo_handle_t handle;
    yvo_error_t error;
};

/* One thread's share of the counter. A handle may be shared by threads;
 * its last error then may be another thread's, so each thread keeps the
 * codes its own calls returned. */
static int add_to_counter(void * argument)
{
    struct adder * self = argument;
    for (int i = 0; i < ADDS_PER_THREAD && self->error == yvo_e_ok; ++i)
        self->error = yvo_int_add(self->handle, "demo.counter", 1, NULL);
    return 0;
}

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return 1;
    const char * uri = argc > 1 ? argv[1] : "yvo://127.0.0.1:2836";
    yvo_error_t error = yvo_connect(handle, uri);
    if (error != yvo_e_ok) return fail(handle, "connect", error);

    /* Update creates or replaces (yvo_e_ok_created is a success), so the
     * program can run again. Expiry 0: the entries never expire. */
    const char config[] = "{\"interval_ms\": 100}";
    const char note[] = "remove me";
    if (failed(error = yvo_blob_update(handle, "demo.config", config, sizeof config - 1, 0)) ||
        failed(error = yvo_blob_update(handle, "demo.note", note, sizeof note - 1, 0)) ||
        failed(error = yvo_int_update(handle, "demo.visits", 12, 0)) ||
        failed(error = yvo_int_update(handle, "demo.counter", 0, 0)))
        return fail(handle, "write", error);

    /* A tag is an entry of its own that marks others. */
    if (failed(error = yvo_attach_tag(handle, "demo.config", "important")) ||
        failed(error = yvo_attach_tag(handle, "demo.counter", "important")))
        return fail(handle, "tag", error);

    const void * content = NULL;
    size_t length = 0;
    error = yvo_blob_get(handle, "demo.config", &content, &length);
    if (error != yvo_e_ok) return fail(handle, "read", error);
    printf("demo.config: %.*s\n", (int)length, (const char *)content);
    yvo_release(handle, content);

    const char ** aliases = NULL;
    size_t count = 0;
    error = yvo_prefix_get(handle, "demo.", 100, &aliases, &count);
    if (error != yvo_e_ok) return fail(handle, "prefix", error);
    print_list(handle, "by prefix demo.", aliases, count);
    error = yvo_get_tagged(handle, "important", &aliases, &count);
    if (error != yvo_e_ok) return fail(handle, "tagged", error);
    print_list(handle, "tagged important", aliases, count);

    error = yvo_remove(handle, "demo.note");
    if (error != yvo_e_ok) return fail(handle, "remove", error);
    error = yvo_prefix_count(handle, "demo.", &count);
    if (error != yvo_e_ok) return fail(handle, "count", error);
    printf("entries under demo. after the removal: %zu\n", count);

    /* Four threads add to one counter through the same handle: the node adds
     * each in one step, so every add counts. */
    thrd_t threads[THREADS];
    struct adder adders[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        adders[t].handle = handle;
        adders[t].error = yvo_e_ok;
        if (thrd_create(&threads[t], add_to_counter, &adders[t]) != thrd_success) return 1;
    }
    for (int t = 0; t < THREADS; ++t)
        thrd_join(threads[t], NULL);
    for (int t = 0; t < THREADS; ++t)
        if (adders[t].error != yvo_e_ok) return fail(handle, "add", adders[t].error);
    int64_t counter = 0;
    error = yvo_int_get(handle, "demo.counter", &counter);
    if (error != yvo_e_ok) return fail(handle, "counter", error);
    printf("counter: %" PRId64 " after %d threads added %d each\n", counter, THREADS, ADDS_PER_THREAD);

    yvo_close(handle);
    return counter == THREADS * ADDS_PER_THREAD ? 0 : 1;
}
