/* Four threads push rows through one handle with the asynchronous client
 * push: each call returns once its rows are handed to the handle's threads,
 * and the next call that is not such a push (here the count) first waits
 * until every node has answered them.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/async_push_threads yvo://127.0.0.1:P1
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <threads.h>
#include <yvo/yvo.h>

/* A table of this program's own name, made anew at each run. */
#define TABLE "async_push_threads_ticks"
#define THREADS 4
#define PUSHES_PER_THREAD 25
#define ROWS_PER_PUSH 1000

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

struct pusher
{
    yvo_handle_t handle;
    int index;
    yvo_error_t error;
};

/* One thread's pushes: rows of its own times (thread t writes second
 * t, t + 4, ...), so that no two threads write the same row. The arrays may
 * be reused once the call returns: the push copied the rows. */
static int push_rows(void * argument)
{
    struct pusher * self = argument;
    static _Thread_local yvo_timespec_t times[ROWS_PER_PUSH];
    static _Thread_local int64_t values[ROWS_PER_PUSH];
    const yvo_exp_batch_push_column_t column = {"v", yvo_ts_column_int64, values};
    const yvo_exp_batch_options_t options = {yvo_exp_batch_push_fast,
                                             yvo_exp_batch_push_flag_asynchronous_client_push};
    for (int p = 0; p < PUSHES_PER_THREAD && self->error == yvo_e_ok; ++p) {
        for (int i = 0; i < ROWS_PER_PUSH; ++i) {
            const int64_t row = ((int64_t)p * ROWS_PER_PUSH + i) * THREADS + self->index;
            times[i].tv_sec = 1704067200 + row;
            times[i].tv_nsec = 0;
            values[i] = row;
        }
        yvo_exp_batch_push_table_t table = {0};
        table.name = TABLE;
        table.data.row_count = ROWS_PER_PUSH;
        table.data.column_count = 1;
        table.data.timestamps = times;
        table.data.columns = &column;
        self->error = yvo_exp_batch_push_with_options(self->handle, &options, &table, NULL, 1);
    }
    return 0;
}

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    yvo_error_t error = yvo_open(&handle, yvo_p_tcp);
    if (error != yvo_e_ok) return 1;
    error = yvo_connect(handle, argc > 1 ? argv[1] : "yvo://127.0.0.1:2836");
    if (error != yvo_e_ok) return fail(handle, "connect", error);

    yvo_query_result_t * result = NULL;
    yvo_query(handle, "DROP TABLE " TABLE, &result);
    yvo_release(handle, result);
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"v", yvo_ts_column_int64}};
    error = yvo_ts_create(handle, TABLE, 3600 * 1000, columns, 2);
    if (error != yvo_e_ok) return fail(handle, "create", error);

    struct pusher pushers[THREADS];
    thrd_t threads[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        pushers[t] = (struct pusher){handle, t, yvo_e_ok};
        if (thrd_create(&threads[t], push_rows, &pushers[t]) != thrd_success) return 1;
    }
    for (int t = 0; t < THREADS; ++t)
        thrd_join(threads[t], NULL);
    for (int t = 0; t < THREADS; ++t)
        if (pushers[t].error != yvo_e_ok) return fail(handle, "asynchronous push", pushers[t].error);

    /* A failure that a node gave after a push had returned comes back here,
     * from the first call that is no such push, with the node and the shard
     * in its last error. */
    error = yvo_query(handle, "SELECT count(v), sum(v) FROM " TABLE, &result);
    if (error != yvo_e_ok) {
        yvo_release(handle, result);
        return fail(handle, "count", error);
    }
    const uint64_t count = result->rows[0][0].payload[0];
    const int64_t sum = (int64_t)result->rows[0][1].payload[0];
    yvo_release(handle, result);
    const int64_t rows = (int64_t)THREADS * PUSHES_PER_THREAD * ROWS_PER_PUSH;
    printf("%d threads pushed %" PRId64 " rows, the table holds %" PRIu64 ", summing to %" PRId64 "%s\n",
           THREADS, rows, count, sum, sum == rows * (rows - 1) / 2 ? " as pushed" : ", NOT as pushed");
    yvo_close(handle);
    return (int64_t)count == rows && sum == rows * (rows - 1) / 2 ? 0 : 1;
}
