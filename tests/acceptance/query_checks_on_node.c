/* A plain C11 caller checks, from outside and against a test cluster of
 * three nodes, the query functions: the argument checks, the report of a
 * text that does not parse, copies of result tables (also of one released
 * already), statements the library cannot run yet, and the Arrow export of
 * a table written by hand. */
#include <yvo/yvo.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "expectations.h"

static void check_arguments(yvo_handle_t handle)
{
    yvo_query_result_t * result = (yvo_query_result_t *)&result;
    const char ** aliases = NULL;
    size_t count = 0;
    char * too_long = malloc(100002);
    const yvo_query_result_t never = {0};

    expect(yvo_query(handle, "", &result) == 0xC2000042u && result == NULL, "empty query");
    expect(yvo_query_validate(handle, "", &result) == 0xC2000018u, "empty query validated");
    expect_last_error(handle, 0xC2000018u, "at yvo_query_validate: Got empty query", "validate text");
    expect(yvo_query_find(handle, "", &aliases, &count) == 0xC2000018u, "empty FIND");
    expect_last_error(handle, 0xC2000018u, "at yvo_query_find: Got empty FIND query", "FIND text");
    if (too_long != NULL) {
        memset(too_long, 'a', 100001);
        too_long[100001] = '\0';
        expect(yvo_query(handle, too_long, &result) == 0xC2000035u, "too long");
        /* The code's text as it stands, then a line that says what counts and what to change. */
        expect_last_error(
            handle, 0xC2000035u,
            "at yvo_query: Got too big query (max 100000 characters)\n"
            "the statement is longer than 100000 bytes, the handle's limit (counted in bytes of "
            "UTF-8, not in characters): yvo_option_set_query_max_length raises it",
            "too long text");
        free(too_long);
    }
    expect(yvo_query_copy_results(handle, &never, &result) == 0xC2000018u && result == NULL,
           "copy of a table never handed out");
}

static void check_parse_report(yvo_handle_t handle)
{
    yvo_query_result_t * result = NULL;
    yvo_query_result_t * copy = NULL;
    const char * report =
        "At line 1: expected max_rows_count.\nSELECT a FROM t LIMIT x\n                      ^";
    expect(yvo_query(handle, "SELECT a FROM t LIMIT x", &result) == 0xC2000042u, "syntax error code");
    if (result == NULL) {
        expect(0, "syntax error result");
        return;
    }
    expect(result->row_count == 0 && result->rows == NULL, "no rows");
    expect(strcmp(result->error_message.data, report) == 0 && result->error_message.length == strlen(report),
           "the parser's report");
    expect(yvo_query_copy_results(handle, result, &copy) == yvo_e_ok && copy != NULL, "copy");
    yvo_release(handle, result);
    if (copy != NULL) {
        expect(strcmp(copy->error_message.data, report) == 0, "copy outlives its source");
        yvo_release(handle, copy);
    }
    /* A released table is refused without being read. */
    expect(yvo_query_copy_results(handle, result, &copy) == 0xC2000018u && copy == NULL,
           "copy of a released table");
}

static void check_missing_source(yvo_handle_t handle)
{
    yvo_query_result_t * result = NULL;
    expect(yvo_query(handle, "INSERT INTO n SELECT a FROM t", &result) == 0xB1000008u,
           "INSERT ... SELECT from a table that does not exist");
    if (result != NULL) yvo_release(handle, result);
}

static void check_arrow(yvo_handle_t handle)
{
    yvo_string_t names[1] = {{"t", 1}};
    yvo_point_result_t cells[1];
    yvo_point_result_t * rows[1] = {cells};
    yvo_query_result_t table = {names, 1, rows, 1, 0, {"", 0}};
    yvo_query_arrow_result_t * arrow = NULL;
    int64_t nanoseconds = 0;

    cells[0].type = yvo_query_result_timestamp;
    cells[0].payload[0] = 9223372036u;
    cells[0].payload[1] = 0;
    expect(yvo_query_to_arrow(handle, &table, &arrow) == yvo_e_ok && arrow != NULL, "arrow export");
    if (arrow != NULL) {
        expect(arrow->column_count == 1 && strcmp(arrow->columns[0].schema.format, "tsn:") == 0,
               "timestamp field");
        memcpy(&nanoseconds, arrow->columns[0].array.buffers[1], sizeof nanoseconds);
        expect(nanoseconds == INT64_C(9223372036000000000), "nanoseconds");
        yvo_release(handle, arrow);
    }

    cells[0].payload[0] = 9223372037u;
    expect(yvo_query_to_arrow(handle, &table, &arrow) == 0xE3000002u && arrow == NULL, "overflow");
    expect_last_error(handle, 0xE3000002u,
                      "at yvo_query_to_arrow: Arrow error: Invalid: Could not store YVO timestamp "
                      "2262-04-11T23:47:17.000000000 in Arrow timestamp (an int64) : overflows after "
                      "2262-04-11T23:47:16.000000000",
                      "overflow text");
}

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    if (argc < 2) return 2;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, argv[1]) != yvo_e_ok) {
        fprintf(stderr, "failed: cannot connect to %s\n", argv[1]);
        return 1;
    }
    check_arguments(handle);
    check_parse_report(handle);
    check_missing_source(handle);
    check_arrow(handle);
    yvo_close(handle);
    if (failures == 0) printf("query checks: all passed\n");
    return failures == 0 ? 0 : 1;
}
