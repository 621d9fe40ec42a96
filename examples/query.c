/* Queries: push 1 000 rows, then ask for them back, for their count and sum,
 * and for the mean of the larger values of each key, with SELECT.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/query yvo://127.0.0.1:P1
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <yvo/yvo.h>

#define ROWS 1000

/* A table of this program's own name: a table of that name made by
 * something else with other columns makes the push fail ("column 'x'
 * not found in schema"); then drop it or change TABLE. */
#define TABLE "query_example"

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

/* One cell as text: a result column's kind is read from its cells. */
static void print_cell(const yvo_point_result_t * cell)
{
    switch (cell->type) {
    case yvo_query_result_double: {
        double value;
        memcpy(&value, &cell->payload[0], sizeof value);
        printf("%g", value);
        break;
    }
    case yvo_query_result_int64:
        printf("%" PRId64, (int64_t)cell->payload[0]);
        break;
    case yvo_query_result_count:
        printf("%" PRIu64, cell->payload[0]);
        break;
    case yvo_query_result_timestamp:
        printf("%" PRId64 ".%09" PRId64, (int64_t)cell->payload[0], (int64_t)cell->payload[1]);
        break;
    case yvo_query_result_string:
    case yvo_query_result_blob:
        printf("%.*s", (int)cell->payload[1], (const char *)(uintptr_t)cell->payload[0]);
        break;
    default:
        printf("(null)");
    }
}

/* Runs a statement and prints its names and at most `shown` rows. */
static int print_query(yvo_handle_t handle, const char * text, size_t shown)
{
    yvo_query_result_t * result = NULL;
    const yvo_error_t error = yvo_query(handle, text, &result);
    if (error != yvo_e_ok) {
        /* The last error repeats the table's error_message after the code's text. */
        const yvo_string_t * message = NULL;
        yvo_get_last_error(handle, NULL, &message);
        fprintf(stderr, "%s: %s\n%s\n", text, yvo_error(error), message ? message->data : "");
        yvo_release(handle, message);
        yvo_release(handle, result);
        return 1;
    }
    printf("%s\n", text);
    if (result == NULL) return 0;
    for (size_t c = 0; c < result->column_count; ++c)
        printf("  %s", result->column_names[c].data);
    printf("\n");
    for (size_t r = 0; r < result->row_count && r < shown; ++r) {
        for (size_t c = 0; c < result->column_count; ++c) {
            printf("  ");
            print_cell(&result->rows[r][c]);
        }
        printf("\n");
    }
    printf("  (%zu rows)\n", result->row_count);
    yvo_release(handle, result);
    return 0;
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

    const yvo_ts_column_info_t columns[] = {
        {"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}, {"k", yvo_ts_column_string}};
    error = yvo_ts_create(handle, TABLE, 24 * 3600 * 1000, columns, 3);
    if (error != yvo_e_ok && error != yvo_e_alias_already_exists) return fail(handle, "create", error);

    /* 1 000 rows, one a minute from 2024-01-01T00:00:00Z: x = 0.5, 1.0, ...
     * and k = "a", "b", "c", "a", ... */
    static const char * const keys[] = {"a", "b", "c"};
    static yvo_timespec_t times[ROWS];
    static double xs[ROWS];
    static yvo_string_t ks[ROWS];
    for (int i = 0; i < ROWS; ++i) {
        times[i].tv_sec = 1704067200 + 60 * i;
        times[i].tv_nsec = 0;
        xs[i] = 0.5 * (i + 1);
        ks[i].data = keys[i % 3];
        ks[i].length = 1;
    }
    const yvo_exp_batch_push_column_t data[] = {{"x", yvo_ts_column_double, xs},
                                                {"k", yvo_ts_column_string, ks}};
    yvo_exp_batch_push_table_t table = {0};
    table.name = TABLE;
    table.data.row_count = ROWS;
    table.data.column_count = 2;
    table.data.timestamps = times;
    table.data.columns = data;
    error = yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, NULL, 1);
    if (error != yvo_e_ok) return fail_push(handle, error);
    printf("pushed %d rows\n", ROWS);

    int failed = print_query(handle, "SELECT $timestamp, x FROM " TABLE, 5);
    failed |= print_query(handle, "SELECT count(x), sum(x) FROM " TABLE, 1);
    failed |= print_query(handle, "SELECT k, avg(x) FROM " TABLE " WHERE x > 250 GROUP BY k", 3);
    yvo_close(handle);
    return failed;
}
