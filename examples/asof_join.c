/* ASOF JOIN: trades and quotes of one day, each trade shown beside the last
 * quote at or before its time, and the spread it paid.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/asof_join yvo://127.0.0.1:P1
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <yvo/yvo.h>

/* Tables of this program's own names, made anew at each run. */
#define TRADES "asof_join_trades"
#define QUOTES "asof_join_quotes"

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

/* Runs a statement that gives no table to read. */
static yvo_error_t run(yvo_handle_t handle, const char * text)
{
    yvo_query_result_t * result = NULL;
    const yvo_error_t error = yvo_query(handle, text, &result);
    yvo_release(handle, result);
    return error;
}

static double double_cell(const yvo_point_result_t * cell)
{
    double value = 0;
    if (cell->type == yvo_query_result_double) memcpy(&value, &cell->payload[0], sizeof value);
    return value;
}

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    yvo_error_t error = yvo_open(&handle, yvo_p_tcp);
    if (error != yvo_e_ok) return 1;
    error = yvo_connect(handle, argc > 1 ? argv[1] : "yvo://127.0.0.1:2836");
    if (error != yvo_e_ok) return fail(handle, "connect", error);

    /* A table left by an earlier run goes first (absent is fine). */
    run(handle, "DROP TABLE " TRADES ", " QUOTES);
    const char * setup[] = {
        "CREATE TABLE " TRADES " ($timestamp TIMESTAMP, price DOUBLE, qty INT64) SHARD_SIZE = 1d",
        "CREATE TABLE " QUOTES " ($timestamp TIMESTAMP, bid DOUBLE, ask DOUBLE) SHARD_SIZE = 1d",
        "INSERT INTO " QUOTES " ($timestamp, bid, ask) VALUES (2024-01-01T10:00:00, 100.0, 100.5), "
        "(2024-01-01T10:05:00, 101.0, 101.25), (2024-01-01T10:10:00, 99.75, 100.0)",
        "INSERT INTO " TRADES " ($timestamp, price, qty) VALUES (2024-01-01T09:59:00, 100.25, 5), "
        "(2024-01-01T10:06:00, 101.25, 7), (2024-01-01T10:10:00, 100.0, 2), (2024-01-01T10:20:00, 99.75, 1)",
    };
    for (size_t i = 0; i < sizeof setup / sizeof setup[0]; ++i)
        if ((error = run(handle, setup[i])) != yvo_e_ok) return fail(handle, setup[i], error);

    /* LEFT: one row per trade. A trade before the first quote has no quote:
     * its bid and ask are NULL cells (kind yvo_query_result_none). */
    const char * text = "SELECT $timestamp, " TRADES ".price, " TRADES ".qty, " QUOTES ".bid, " QUOTES ".ask "
                        "FROM " TRADES " LEFT ASOF JOIN " QUOTES " IN RANGE(2024-01-01, +1d)";
    yvo_query_result_t * result = NULL;
    error = yvo_query(handle, text, &result);
    if (error != yvo_e_ok) {
        yvo_release(handle, result);
        return fail(handle, "ASOF JOIN", error);
    }
    for (size_t r = 0; r < result->row_count; ++r) {
        const yvo_point_result_t * row = result->rows[r];
        const int64_t seconds = (int64_t)row[0].payload[0] % 86400;
        printf("%02" PRId64 ":%02" PRId64 " trade %" PRId64 " @ %.2f", seconds / 3600, seconds / 60 % 60,
               (int64_t)row[2].payload[0], double_cell(&row[1]));
        if (row[3].type == yvo_query_result_none)
            printf(", no quote yet\n");
        else
            printf(", quote %.2f/%.2f, paid %.2f over the bid\n", double_cell(&row[3]), double_cell(&row[4]),
                   double_cell(&row[1]) - double_cell(&row[3]));
    }
    printf("%zu trades joined\n", result->row_count);
    yvo_release(handle, result);
    yvo_close(handle);
    return 0;
}
