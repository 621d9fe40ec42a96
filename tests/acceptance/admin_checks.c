/* A plain C11 caller checks, from outside, the argument checks of the
 * cluster administration, node and entry information functions, the
 * not-connected answer of a handle that never connected, and the memory
 * report: what any program linking -lyvo sees. No cluster is needed. */
#include <yvo/yvo.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "expectations.h"

int main(void)
{
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) {
        fprintf(stderr, "failed: yvo_open\n");
        return 1;
    }

    expect(yvo_purge_all(handle, 0) == 0xC2000018u, "purge_all with a zero time-out");
    expect_last_error(handle, 0xC2000018u, "at yvo_purge_all: timeout must be strictly positive",
                      "purge_all text");
    expect(yvo_purge_cache(handle, 1000) == 0xD200001Bu, "purge_cache on a handle never connected");
    expect_last_error(handle, 0xD200001Bu, "at yvo_purge_cache: The handle is not connected.",
                      "purge_cache text");
    expect(yvo_trim_all(handle, -1, 1) == 0xC2000018u, "trim_all with a negative pause");
    expect_last_error(handle, 0xC2000018u, "at yvo_trim_all: pause must be positive", "trim_all text");

    {
        yvo_compact_params_t bad = {yvo_compact_cf, NULL};
        expect(yvo_cluster_compact(handle, &bad) == 0xC2000018u, "compact of a NULL column family");
        expect_last_error(handle, 0xC2000018u, "at yvo_cluster_compact: Got NULL column_family",
                          "compact text");
    }
    {
        uint64_t run = 7;
        expect(yvo_trim_all_progress(handle, &run) == 0xD200001Bu, "progress on a handle never connected");
        expect(yvo_cluster_get_compact_progress(handle, NULL) == 0xC2000018u, "progress into NULL");
    }
    {
        const char * content = (const char *)1;
        size_t length = 3;
        expect(yvo_node_status(handle, NULL, &content, &length) == 0xC2000018u, "status of a NULL uri");
        expect(content == NULL && length == 0, "status outputs reset");
        expect_last_error(handle, 0xC2000018u, "at yvo_node_status: Got NULL uri", "status text");
        expect(yvo_node_stop(handle, "127.0.0.1:1", "") == 0xC2000018u, "stop with an empty reason");
        expect_last_error(handle, 0xC2000018u, "at yvo_node_stop: Got empty reason", "stop text");
    }
    {
        yvo_entry_type_t type = yvo_entry_blob;
        expect(yvo_get_type(handle, "..reserved", &type) == 0xC200001Du, "type of a reserved alias");
        expect(type == yvo_entry_uninitialized, "type reset to -1");
        expect(yvo_get_metadata(handle, "a", NULL) == 0xC2000018u, "metadata into NULL");
        expect_last_error(handle, 0xC2000018u,
                          "at yvo_get_metadata: Got NULL entry metadata output parameter", "metadata text");
    }
    {
        const char * report = NULL;
        size_t length = 0;
        expect(yvo_option_client_get_memory_info(handle, &report, &length) == yvo_e_ok, "memory report");
        expect(report != NULL && strncmp(report, "TBB huge threshold bytes = ", 27) == 0,
               "memory report head");
        expect(report != NULL && strlen(report) == length, "memory report ends with a zero");
        yvo_release(handle, report);
    }
    expect(yvo_purge_cache(NULL, 1000) == yvo_e_invalid_handle, "NULL handle");

    yvo_close(handle);
    if (failures == 0) printf("admin checks: all passed\n");
    return failures == 0 ? 0 : 1;
}
