/* A sensor logger: readings of four sensors, one every 100 ms over the last
 * 10 000 seconds, pushed in batches; then the last hour read back row by row
 * with the typed getters, where a missing humidity is an empty cell.
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/sensor_logger yvo://127.0.0.1:P1
 */
#include <yvo/yvo.h>

#include <inttypes.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define ROWS 100000
#define BATCH 10000
#define HOUR 3600

/* A table of this program's own name: a table of that name made by
 * something else with other columns makes the push fail ("column 'sensor'
 * not found in schema"); then drop it or change TABLE. */
#define TABLE "sensor_logger_readings"

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

/* A code is a failure when its severity bits are set (see yvo/error.h). */
static int failed(yvo_error_t error)
{
    return (error & 0x0F000000u) != 0;
}

static const char * const sensors[] = {"north", "south", "east", "west"};

/* One batch of readings: rows [first, first + BATCH) of the log. */
static yvo_timespec_t times[BATCH];
static yvo_string_t names[BATCH];
static double temperatures[BATCH];
static int64_t humidities[BATCH];

static void fill_batch(int64_t start, int first)
{
    for (int r = 0; r < BATCH; ++r) {
        const int i = first + r;
        times[r].tv_sec = start + i / 10;
        times[r].tv_nsec = (int64_t)(i % 10) * 100000000;
        names[r].data = sensors[i % 4];
        names[r].length = strlen(sensors[i % 4]);
        temperatures[r] = 15.0 + (double)(i % 200) / 10.0;
        /* Every 100th reading has no humidity: the null of int64. */
        humidities[r] = i % 100 == 99 ? INT64_MIN : 40 + i % 30;
    }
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

    /* One-hour shards: the last hour touches at most two of them. */
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"sensor", yvo_ts_column_string},
                                            {"temperature", yvo_ts_column_double},
                                            {"humidity", yvo_ts_column_int64}};
    error = yvo_ts_create(handle, TABLE, HOUR * 1000, columns, 4);
    if (error != yvo_e_ok && error != yvo_e_alias_already_exists) return fail(handle, "create", error);

    /* The log ends just before now: reading i is at start + i / 10 s. */
    const int64_t now = (int64_t)time(NULL);
    const int64_t start = now - ROWS / 10;
    const yvo_exp_batch_push_column_t data[] = {{"sensor", yvo_ts_column_string, names},
                                                {"temperature", yvo_ts_column_double, temperatures},
                                                {"humidity", yvo_ts_column_int64, humidities}};
    for (int first = 0; first < ROWS; first += BATCH) {
        fill_batch(start, first);
        yvo_exp_batch_push_table_t table = {0};
        table.name = TABLE;
        table.data.row_count = BATCH;
        table.data.column_count = 3;
        table.data.timestamps = times;
        table.data.columns = data;
        error = yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, NULL, 1);
        if (error != yvo_e_ok) return fail_push(handle, error);
    }
    printf("pushed %d rows in %d batches\n", ROWS, ROWS / BATCH);

    /* The last hour, [now - 1 h, now), row by row through three columns. */
    const yvo_ts_column_info_t wanted[] = {{"sensor", yvo_ts_column_string},
                                           {"temperature", yvo_ts_column_double},
                                           {"humidity", yvo_ts_column_int64}};
    yvo_local_table_t reader = NULL;
    error = yvo_ts_local_table_init(handle, TABLE, wanted, 3, &reader);
    if (error != yvo_e_ok) return fail(handle, "reader", error);
    const yvo_ts_range_t last_hour = {{now - HOUR, 0}, {now, 0}};
    error = yvo_ts_table_get_ranges(reader, &last_hour, 1);
    if (error != yvo_e_ok) return fail(handle, "read", error);

    size_t rows = 0, without_humidity = 0;
    double warmest = -INFINITY;
    for (;;) {
        yvo_timespec_t at;
        error = yvo_ts_table_next_row(reader, &at);
        if (error == yvo_e_iterator_end) break;
        if (error != yvo_e_ok) return fail(handle, "next row", error);
        /* A view of the reader's bytes: not zero-terminated, read `size` bytes. */
        const char * sensor = NULL;
        size_t size = 0;
        error = yvo_ts_row_get_string_no_copy(reader, 0, &sensor, &size);
        if (failed(error)) return fail(handle, "sensor", error);
        double temperature = 0;
        error = yvo_ts_row_get_double(reader, 1, &temperature);
        if (failed(error)) return fail(handle, "temperature", error);
        if (temperature > warmest) warmest = temperature;
        int64_t humidity = 0;
        error = yvo_ts_row_get_int64(reader, 2, &humidity);
        if (error == yvo_e_element_not_found) {
            ++without_humidity; /* an empty cell: not a failure */
        } else if (error != yvo_e_ok) {
            return fail(handle, "humidity", error);
        }
        if (rows < 3)
            printf("%" PRId64 ".%03" PRId64 "  %.*s  %.1f C  %" PRId64 " %%\n", at.tv_sec,
                   at.tv_nsec / 1000000, (int)size, sensor, temperature, humidity);
        ++rows;
    }
    printf("read %zu rows of the last hour, %zu without humidity, warmest %.1f C\n", rows, without_humidity,
           warmest);
    yvo_release(handle, reader);
    yvo_close(handle);
    return 0;
}
