/* A plain C11 caller describes statements without running them, against a
 * test cluster of three nodes: the fixed columns of the listing statements
 * (names, and one row of null cells typed after them), a statement that
 * returns no rows, one refused while prepared, and one the library cannot
 * describe yet. */
#include <yvo/yvo.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "expectations.h"

#define INT64_NULL_BITS 0x8000000000000000u

typedef struct expected_column
{
    const char * name;
    yvo_query_result_value_type_t type;
    uint64_t first;
    uint64_t second;
} expected_column;

static void check_description(yvo_handle_t handle, const char * query, const expected_column * columns,
                              size_t count)
{
    yvo_query_result_t * result = NULL;
    size_t i;
    if (yvo_query_validate(handle, query, &result) != yvo_e_ok || result == NULL) {
        fprintf(stderr, "failed: %s: no description\n", query);
        ++failures;
        return;
    }
    expect(result->column_count == count, query);
    expect(result->row_count == 1 && result->rows != NULL, query);
    expect(result->error_message.length == 0, query);
    for (i = 0; i < count && i < result->column_count && result->row_count == 1; ++i) {
        const yvo_point_result_t * cell = &result->rows[0][i];
        if (result->column_names[i].length != strlen(columns[i].name) ||
            strcmp(result->column_names[i].data, columns[i].name) != 0) {
            fprintf(stderr, "failed: %s: column %u is \"%s\", expected \"%s\"\n", query, (unsigned)i,
                    result->column_names[i].data, columns[i].name);
            ++failures;
        }
        if (cell->type != columns[i].type || cell->payload[0] != columns[i].first ||
            cell->payload[1] != columns[i].second) {
            fprintf(stderr, "failed: %s: cell %u is %d (%llx, %llx)\n", query, (unsigned)i, (int)cell->type,
                    (unsigned long long)cell->payload[0], (unsigned long long)cell->payload[1]);
            ++failures;
        }
    }
    yvo_release(handle, result);
}

static void check_fixed_columns(yvo_handle_t handle)
{
    static const expected_column tables[] = {{"$table", yvo_query_result_string, 0, 0}};
    static const expected_column users[] = {
        {"$node", yvo_query_result_string, 0, 0},
        {"user name", yvo_query_result_string, 0, 0},
        {"uid", yvo_query_result_int64, INT64_NULL_BITS, 0},
        {"privileges", yvo_query_result_string, 0, 0},
        {"super user", yvo_query_result_int64, INT64_NULL_BITS, 0},
        {"disabled", yvo_query_result_int64, INT64_NULL_BITS, 0},
    };
    check_description(handle, "SHOW TABLES", tables, 1);
    check_description(handle, "SHOW USERS", users, 6);
}

static void check_without_rows(yvo_handle_t handle)
{
    yvo_query_result_t * result = (yvo_query_result_t *)&result;
    expect(yvo_query_validate(handle, "CREATE TABLE described (a INT64)", &result) == yvo_e_ok &&
               result == NULL,
           "CREATE TABLE describes no rows");
    result = (yvo_query_result_t *)&result;
    expect(yvo_query_validate(handle, "CREATE TABLE described (a INT64, a DOUBLE)", &result) == 0xC2000042u,
           "repeated column refused while prepared");
    if (result != NULL && result != (yvo_query_result_t *)&result) {
        const char * reason = "The 1st and 2nd columns are the same ('a').";
        expect(result->column_count == 0 && result->row_count == 0 &&
                   result->error_message.length == strlen(reason) &&
                   strcmp(result->error_message.data, reason) == 0,
               "the refusal's message");
        yvo_release(handle, result);
    } else {
        expect(0, "the refusal comes with its message");
    }
    expect_last_error(handle, 0xC2000042u,
                      "at yvo_query_validate: The provided query is invalid.\n"
                      "The 1st and 2nd columns are the same ('a').",
                      "the refusal and its reason as the last error");
    /* A SELECT is prepared: a table that does not exist refuses it there. */
    result = (yvo_query_result_t *)&result;
    expect(yvo_query_validate(handle, "SELECT a FROM t", &result) == 0xB1000008u,
           "SELECT on a missing table");
    if (result != NULL && result != (yvo_query_result_t *)&result) {
        const char * reason = "Could not find table 't'.\nCould not list table columns.";
        expect(result->row_count == 0 && result->error_message.length == strlen(reason) &&
                   strcmp(result->error_message.data, reason) == 0,
               "the missing table's message");
        yvo_release(handle, result);
    } else {
        expect(0, "the missing table comes with its message");
    }
}

int main(int argc, char ** argv)
{
    yvo_handle_t handle = NULL;
    if (argc < 2) return 2;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, argv[1]) != yvo_e_ok) {
        fprintf(stderr, "failed: cannot connect to %s\n", argv[1]);
        return 1;
    }
    check_fixed_columns(handle);
    check_without_rows(handle);
    yvo_close(handle);
    if (failures == 0) printf("query validation: all passed\n");
    return failures == 0 ? 0 : 1;
}
