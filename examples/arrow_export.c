/* An Arrow export of a whole table: the bulk reader hands the rows out as
 * Arrow C streams of one record batch each, which any Arrow consumer
 * imports; here the schema and every batch are printed.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/arrow_export yvo://127.0.0.1:P1
 */
#include <yvo/yvo.h>

#include <inttypes.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define ROWS 1000
#define ROWS_PER_BATCH 400

/* A table of this program's own name: a table of that name made by
 * something else with other columns makes the push fail ("column 'price'
 * not found in schema"); then drop it or change TABLE. */
#define TABLE "arrow_export_trades"

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

/* A table of trades, one a second from 2024-01-01T00:00:00Z; every tenth
 * price is missing (NaN, the null of doubles). */
static yvo_error_t push_trades(yvo_handle_t handle)
{
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"price", yvo_ts_column_double},
                                            {"volume", yvo_ts_column_int64},
                                            {"venue", yvo_ts_column_string}};
    yvo_error_t error = yvo_ts_create(handle, TABLE, 24 * 3600 * 1000, columns, 4);
    if (error != yvo_e_ok && error != yvo_e_alias_already_exists) return error;

    static yvo_timespec_t times[ROWS];
    static double prices[ROWS];
    static int64_t volumes[ROWS];
    static yvo_string_t venues[ROWS];
    static const char * const names[] = {"XPAR", "XAMS", "XLON"};
    for (int i = 0; i < ROWS; ++i) {
        times[i].tv_sec = 1704067200 + i;
        times[i].tv_nsec = 0;
        prices[i] = i % 10 == 9 ? NAN : 100.0 + (double)(i % 50) / 4.0;
        volumes[i] = 10 + i % 7;
        venues[i].data = names[i % 3];
        venues[i].length = strlen(names[i % 3]);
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
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, NULL, 1);
}

static void print_schema(const struct ArrowSchema * schema)
{
    printf("schema %s:", schema->format);
    for (int64_t c = 0; c < schema->n_children; ++c)
        printf(" %s (%s%s)", schema->children[c]->name, schema->children[c]->format,
               (schema->children[c]->flags & ARROW_FLAG_NULLABLE) != 0 ? ", nullable" : "");
    printf("\n");
}

/* One batch: its length and, per column, how many values are null; the
 * first price of the batch, read through the child's buffers. */
static void print_batch(size_t number, const struct ArrowSchema * schema, const struct ArrowArray * batch)
{
    printf("batch %zu: %" PRId64 " rows, nulls", number, batch->length);
    for (int64_t c = 0; c < batch->n_children; ++c)
        printf(" %s=%" PRId64, schema->children[c]->name, batch->children[c]->null_count);
    const struct ArrowArray * price = batch->children[1];
    const double * values = (const double *)price->buffers[1];
    printf(", first price %.2f\n", values[price->offset]);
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
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return 1;
    const char * uri = argc > 1 ? argv[1] : "yvo://127.0.0.1:2836";
    yvo_error_t error = yvo_connect(handle, uri);
    if (error != yvo_e_ok) return fail(handle, "connect", error);
    error = push_trades(handle);
    if (error != yvo_e_ok) return fail_push(handle, error);

    /* The whole table (no ranges) through the named columns. */
    const yvo_bulk_reader_table_t whole = {TABLE, NULL, 0};
    const char * wanted[] = {"$timestamp", "price", "volume", "venue"};
    yvo_bulk_reader_t reader = NULL;
    error = yvo_bulk_reader_fetch(handle, wanted, 4, &whole, 1, &reader);
    if (error != yvo_e_ok) return fail(handle, "fetch", error);

    size_t batches = 0;
    int64_t rows = 0;
    for (;;) {
        struct ArrowArrayStream * stream = NULL;
        error = yvo_bulk_reader_get_data_arrow(reader, &stream, ROWS_PER_BATCH);
        if (error == yvo_e_iterator_end) break;
        if (error != yvo_e_ok) return fail(handle, "export", error);

        struct ArrowSchema schema;
        if (stream->get_schema(stream, &schema) != 0) return fail(handle, "schema", yvo_e_internal_local);
        if (batches == 0) print_schema(&schema);
        /* A stream holds one batch; the next get_next marks the end. */
        for (;;) {
            struct ArrowArray batch;
            if (stream->get_next(stream, &batch) != 0) return fail(handle, "batch", yvo_e_internal_local);
            if (batch.release == NULL) break;
            print_batch(++batches, &schema, &batch);
            rows += batch.length;
            batch.release(&batch);
        }
        schema.release(&schema);
        /* The stream record is the handle's: yvo_release frees it (and
         * releases the stream first if we had not). */
        yvo_release(handle, stream);
    }
    printf("exported %" PRId64 " rows in %zu batches\n", rows, batches);
    yvo_release(handle, reader);
    yvo_close(handle);
    return 0;
}
