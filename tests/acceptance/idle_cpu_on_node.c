/* A library inside a user's service sleeps while it waits: over 1 000 small
 * calls one after the other (table creations, one-row pushes, counts and
 * removals), each of which mostly waits for the node's answer, the process
 * uses no more CPU time than 1.2 times their wall time, whatever the core
 * count. The test node runs in another process, so that only the library's
 * threads count here. A thread that spins or yields while a call waits, or
 * between calls, takes a core of its own all along. */
#define _XOPEN_SOURCE 700

#include <yvo/yvo.h>

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#define ROUNDS 250

static int failures = 0;

static void expect(int condition, const char * what)
{
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

static double wall_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static double cpu_seconds(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

/* Four calls: create, push one row, count it, remove. */
static void one_round(yvo_handle_t handle, int round)
{
    static const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                   {"x", yvo_ts_column_double}};
    char name[32];
    char text[96];
    snprintf(name, sizeof name, "idle_%d", round);
    expect(yvo_ts_create(handle, name, 3600000, columns, 2) == yvo_e_ok, "create");

    yvo_timespec_t time = {1704067200 + round, 0};
    double x = round;
    const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, &x}};
    yvo_exp_batch_push_table_t table;
    memset(&table, 0, sizeof table);
    table.name = name;
    table.data.row_count = 1;
    table.data.column_count = 1;
    table.data.timestamps = &time;
    table.data.columns = values;
    expect(yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, NULL, 1) == yvo_e_ok, "push");

    snprintf(text, sizeof text, "SELECT count(x) FROM %s", name);
    yvo_query_result_t * result = NULL;
    expect(yvo_query(handle, text, &result) == yvo_e_ok && result != NULL && result->row_count == 1, "count");
    yvo_release(handle, result);

    expect(yvo_remove(handle, name) == yvo_e_ok, "remove");
}

int main(int argc, char ** argv)
{
    if (argc < 2) return 2;
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, argv[1]) != yvo_e_ok) {
        fprintf(stderr, "failed: cannot connect to %s\n", argv[1]);
        return 1;
    }
    /* The first round starts what the handle starts once (connections,
     * threads); the rest is measured. */
    one_round(handle, 0);
    const double cpu_before = cpu_seconds();
    const double wall_before = wall_seconds();
    for (int round = 1; round <= ROUNDS; ++round)
        one_round(handle, round);
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = wall_seconds() - wall_before;

    printf("%d calls: %.3f s of CPU in %.3f s of wall time (%.2f)\n", 4 * ROUNDS, cpu, wall, cpu / wall);
    expect(cpu <= 1.2 * wall, "the process took more CPU time than 1.2 times the wall time of its calls");
    yvo_close(handle);
    return failures;
}
