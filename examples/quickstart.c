/* The whole round: connect, create a table, push rows, read them back.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/quickstart yvo://127.0.0.1:P1
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <yvo/yvo.h>

/* Any other count: -DROWS=1000000 */
#ifndef ROWS
#define ROWS 10000
#endif

/* A table of this program's own name: a table of that name made by
 * something else with other columns makes the push fail ("column 'price'
 * not found in schema"); then drop it or change TABLE. */
#define TABLE "quickstart_quotes"

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

/* A push that finds a column missing or of another type: the table of
 * that name was made with other columns. */
static int fail_push(yvo_handle_t handle, yvo_error_t error)
{
    if (error == yvo_e_column_not_found || error == yvo_e_invalid_argument)
        fprintf(stderr, "table '%s' exists with other columns: drop it (DROP TABLE %s) or change TABLE\n",
                TABLE, TABLE);
    return fail(handle, "push", error);
}

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    yvo_error_t error = yvo_open(&handle, yvo_p_tcp);
    if (error != yvo_e_ok) return 1;
    const char * uri = argc > 1 ? argv[1] : "yvo://127.0.0.1:2836";
    error = yvo_connect(handle, uri);
    if (error != yvo_e_ok) return fail(handle, "connect", error);

    /* A table of one-hour shards, its rows keyed by their "$timestamp". */
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"price", yvo_ts_column_double},
                                            {"volume", yvo_ts_column_int64},
                                            {"venue", yvo_ts_column_string}};
    error = yvo_ts_create(handle, TABLE, 3600 * 1000, columns, 4);
    if (error != yvo_e_ok && error != yvo_e_alias_already_exists) return fail(handle, "create", error);

    /* 10 000 rows, one a second from 2024-01-01T00:00:00Z. */
    static yvo_timespec_t times[ROWS];
    static double prices[ROWS];
    static int64_t volumes[ROWS];
    static yvo_string_t venues[ROWS];
    const char * names[] = {"north", "south", "east"};
    for (int i = 0; i < ROWS; ++i) {
        times[i].tv_sec = 1704067200 + i;
        times[i].tv_nsec = 0;
        prices[i] = 100.0 + (i % 50) * 0.25;
        volumes[i] = 10 + i % 7;
        venues[i].data = names[i % 3];
        venues[i].length = 5;
        if (i % 3 == 2) venues[i].length = 4;
    }
    const yvo_exp_batch_push_column_t data[] = {{"price", yvo_ts_column_double, prices},
                                                {"volume", yvo_ts_column_int64, volumes},
                                                {"venue", yvo_ts_column_string, venues}};
    yvo_exp_batch_push_table_t table = {0};
    table.name = TABLE;
    table.data.row_count = ROWS;
    table.data.column_count = 3;
    table.data.timestamps = times;
    table.data.columns = data;
    error = yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, NULL, 1);
    if (error != yvo_e_ok) return fail_push(handle, error);
    printf("pushed %d rows\n", ROWS);

    /* Read everything back, block by block. */
    const yvo_bulk_reader_table_t read = {TABLE, NULL, 0};
    const char * wanted[] = {"$timestamp", "price", "volume", "venue"};
    yvo_bulk_reader_t reader = NULL;
    error = yvo_bulk_reader_fetch(handle, wanted, 4, &read, 1, &reader);
    if (error != yvo_e_ok) return fail(handle, "read", error);
    size_t count = 0;
    for (;;) {
        yvo_exp_batch_push_table_data_t * block = NULL;
        error = yvo_bulk_reader_get_data(reader, &block, 4096);
        if (error == yvo_e_iterator_end) break;
        if (error != yvo_e_ok) return fail(handle, "read", error);
        if (count == 0) {
            const yvo_timespec_t * at = block->columns[0].data;
            const double * price = block->columns[1].data;
            const int64_t * volume = block->columns[2].data;
            const yvo_string_t * venue = block->columns[3].data;
            for (size_t r = 0; r < 3 && r < block->row_count; ++r)
                printf("%" PRId64 ".%09" PRId64 "  %.2f  %" PRId64 "  %.*s\n", at[r].tv_sec, at[r].tv_nsec,
                       price[r], volume[r], (int)venue[r].length, venue[r].data);
        }
        count += block->row_count;
        yvo_release(handle, block);
    }
    printf("read back %zu rows\n", count);
    yvo_release(handle, reader);
    yvo_close(handle);
    return count == ROWS ? 0 : 1;
}
