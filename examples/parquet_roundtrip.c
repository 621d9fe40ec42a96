/* A nightly export: COPY a day of readings to a Parquet file, read the file
 * back with IMPORT into a second table, and check that both hold the same
 * rows. DuckDB and the Arrow readers read the same file (read_parquet).
 *   ./build/bin/yvo-test-node --nodes 3   ->  ready yvo://127.0.0.1:P1,...
 *   ./build/bin/parquet_roundtrip yvo://127.0.0.1:P1 [folder]
 * The file is written into the folder (a new one under /tmp without it).
 * COPY and IMPORT run on the machine of the program, with its rights.
 */
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <yvo/yvo.h>

/* Tables of this program's own names, made anew at each run. */
#define READINGS "parquet_roundtrip_readings"
#define IMPORTED "parquet_roundtrip_imported"
#define ROWS 1440

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    yvo_close(handle);
    return 1;
}

static yvo_error_t run(yvo_handle_t handle, const char * text)
{
    yvo_query_result_t * result = NULL;
    const yvo_error_t error = yvo_query(handle, text, &result);
    yvo_release(handle, result);
    return error;
}

/* The count and the sum of a day of a table's temperatures. */
static yvo_error_t totals(yvo_handle_t handle, const char * table, uint64_t * count, double * sum)
{
    char text[256];
    snprintf(text, sizeof text, "SELECT count(temp), sum(temp) FROM %s IN RANGE(2024-01-01, +1d)", table);
    yvo_query_result_t * result = NULL;
    const yvo_error_t error = yvo_query(handle, text, &result);
    if (error == yvo_e_ok && result != NULL && result->row_count == 1) {
        *count = result->rows[0][0].payload[0];
        memcpy(sum, &result->rows[0][1].payload[0], sizeof *sum);
    }
    yvo_release(handle, result);
    return error;
}

int main(int argc, char ** argv)
{
    char folder[4096];
    if (argc > 2) {
        snprintf(folder, sizeof folder, "%s", argv[2]);
    } else {
        snprintf(folder, sizeof folder, "/tmp/parquet_roundtrip.XXXXXX");
        if (mkdtemp(folder) == NULL) return 1;
    }
    char path[4200];
    snprintf(path, sizeof path, "%s/readings-2024-01-01.parquet", folder);

    yvo_handle_t handle = NULL;
    yvo_error_t error = yvo_open(&handle, yvo_p_tcp);
    if (error != yvo_e_ok) return 1;
    error = yvo_connect(handle, argc > 1 ? argv[1] : "yvo://127.0.0.1:2836");
    if (error != yvo_e_ok) return fail(handle, "connect", error);
    /* zstd pages instead of the default Snappy. */
    error = yvo_option_set_parquet_compression(handle, yvo_parquet_comp_zstd);
    if (error != yvo_e_ok) return fail(handle, "parquet compression", error);

    run(handle, "DROP TABLE " READINGS ", " IMPORTED);
    const char * columns = " ($timestamp TIMESTAMP, temp DOUBLE, site STRING) SHARD_SIZE = 1h";
    char text[8192];
    snprintf(text, sizeof text, "CREATE TABLE %s%s", READINGS, columns);
    if ((error = run(handle, text)) != yvo_e_ok) return fail(handle, "create", error);
    snprintf(text, sizeof text, "CREATE TABLE %s%s", IMPORTED, columns);
    if ((error = run(handle, text)) != yvo_e_ok) return fail(handle, "create", error);

    /* One reading a minute; every tenth one has no temperature (NULL). */
    static yvo_timespec_t times[ROWS];
    static double temps[ROWS];
    static yvo_string_t sites[ROWS];
    for (int i = 0; i < ROWS; ++i) {
        times[i].tv_sec = 1704067200 + 60 * i;
        times[i].tv_nsec = 0;
        temps[i] = i % 10 == 9 ? NAN : 15.0 + (i % 60) * 0.125;
        sites[i].data = i % 2 == 0 ? "north" : "south";
        sites[i].length = 5;
    }
    const yvo_exp_batch_push_column_t data[] = {{"temp", yvo_ts_column_double, temps},
                                                {"site", yvo_ts_column_string, sites}};
    yvo_exp_batch_push_table_t table = {0};
    table.name = READINGS;
    table.data.row_count = ROWS;
    table.data.column_count = 2;
    table.data.timestamps = times;
    table.data.columns = data;
    error = yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, NULL, 1);
    if (error != yvo_e_ok) return fail(handle, "push", error);

    /* COPY writes beside the target and renames it over the target once every
     * byte is written: a COPY that fails leaves no half file behind. */
    snprintf(
        text, sizeof text,
        "COPY (SELECT $timestamp, temp, site FROM %s IN RANGE(2024-01-01, +1d)) INTO '%s' FORMAT PARQUET "
        "OVERWRITE",
        READINGS, path);
    if ((error = run(handle, text)) != yvo_e_ok) return fail(handle, "COPY", error);
    printf("wrote %s\n", path);

    snprintf(text, sizeof text, "IMPORT INTO %s FILES (uris = ['%s'], format = PARQUET)", IMPORTED, path);
    if ((error = run(handle, text)) != yvo_e_ok) return fail(handle, "IMPORT", error);

    uint64_t count[2] = {0, 0};
    double sum[2] = {0, 0};
    if ((error = totals(handle, READINGS, &count[0], &sum[0])) != yvo_e_ok)
        return fail(handle, "count", error);
    if ((error = totals(handle, IMPORTED, &count[1], &sum[1])) != yvo_e_ok)
        return fail(handle, "count", error);
    printf("pushed %d rows, %" PRIu64 " temperatures summing to %.3f\n", ROWS, count[0], sum[0]);
    printf("imported %" PRIu64 " temperatures summing to %.3f: %s\n", count[1], sum[1],
           count[0] == count[1] && sum[0] == sum[1] ? "the same" : "DIFFERENT");
    yvo_close(handle);
    if (argc <= 2) {
        remove(path);
        remove(folder);
    }
    return count[0] == count[1] && sum[0] == sum[1] ? 0 : 1;
}
