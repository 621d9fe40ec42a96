/* A plain C11 caller keeps handles and readers after closing or releasing
 * them and calls through them anyway, in both orders: every such call is
 * refused with its code, and none reaches the handle or reader made after it
 * (which may take the same memory). Under a memory checker none of these
 * calls reads freed memory. */
#include <yvo/yvo.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "expectations.h"

static yvo_handle_t connected(const char * uri)
{
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, uri) != yvo_e_ok) {
        fprintf(stderr, "failed: cannot connect to %s\n", uri);
        return NULL;
    }
    return handle;
}

static yvo_local_table_t reader_of(yvo_handle_t handle)
{
    const yvo_ts_column_info_t columns[] = {{"x", yvo_ts_column_double}};
    yvo_local_table_t reader = NULL;
    expect(yvo_ts_local_table_init(handle, "t", columns, 1, &reader) == yvo_e_ok, "reader made");
    return reader;
}

int main(int argc, char ** argv)
{
    if (argc < 2) return 2;
    yvo_handle_t keeper = connected(argv[1]);
    if (keeper == NULL) return 1;
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_double}};
    expect(yvo_ts_create(keeper, "t", 3600000, columns, 2) == yvo_e_ok, "table made");
    expect(yvo_int_put(keeper, "n", 41, 0) == yvo_e_ok, "integer made");

    /* A closed handle, then a new one. */
    yvo_handle_t closed = connected(argv[1]);
    if (closed == NULL) return 1;
    expect(yvo_close(closed) == yvo_e_ok, "close");
    yvo_handle_t later = connected(argv[1]);
    if (later == NULL) return 1;
    int64_t value = 7;
    expect(yvo_int_get(closed, "n", &value) == yvo_e_invalid_handle, "get through a closed handle");
    expect(value == 7, "its output untouched");
    expect(yvo_int_get(later, "n", &value) == yvo_e_ok && value == 41, "the new handle works");
    expect(yvo_close(closed) == yvo_e_invalid_handle, "a second close");
    {
        yvo_error_t code = 0;
        expect(yvo_get_last_error(closed, &code, NULL) == yvo_e_invalid_handle,
               "last error of a closed handle");
    }

    /* A released reader, then a new one on the same handle. */
    yvo_local_table_t released = reader_of(later);
    yvo_release(later, released);
    yvo_local_table_t fresh = reader_of(later);
    const yvo_ts_range_t range = {{0, 0}, {1, 0}};
    expect(yvo_ts_table_get_ranges(released, &range, 1) == yvo_e_invalid_argument, "a released reader");
    expect_last_error(later, yvo_e_invalid_argument, "at yvo_ts_table_get_ranges: Got released local table",
                      "the handle says why");
    expect(yvo_ts_table_get_ranges(fresh, &range, 1) == yvo_e_ok, "the new reader works");
    yvo_release(later, released);

    /* A reader whose handle was closed first. */
    yvo_handle_t owner = connected(argv[1]);
    if (owner == NULL) return 1;
    yvo_local_table_t orphan = reader_of(owner);
    expect(yvo_close(owner) == yvo_e_ok, "close the reader's handle");
    yvo_timespec_t at;
    expect(yvo_ts_table_next_row(orphan, &at) == yvo_e_invalid_argument, "a reader of a closed handle");
    {
        double x = 0;
        expect(yvo_ts_row_get_double(orphan, 0, &x) == yvo_e_invalid_argument, "its getters too");
    }

    yvo_release(later, fresh);
    yvo_close(later);
    yvo_close(keeper);
    if (failures == 0) printf("stale objects: all refused\n");
    return failures == 0 ? 0 : 1;
}
