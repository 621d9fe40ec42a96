#ifndef YVO_CLUSTER_H
#define YVO_CLUSTER_H

/* The nodes of the cluster a handle is connected to. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* One node: its IP address as text (owned by the handle) and its TCP port. */
typedef struct yvo_remote_node_t
{
    const char * address;
    uint16_t port;
} yvo_remote_node_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_remote_node_t) == 16, "yvo_remote_node_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_remote_node_t, port) == 8, "port at offset 8");

/* Walks the ring again and lists every node's endpoint in ascending node id
 * order. *endpoints receives an array of *endpoints_count records that the
 * handle owns: give it back with yvo_release. Both outputs are set to NULL
 * and 0 first; a NULL output gives yvo_e_invalid_argument. */
YVO_API yvo_error_t yvo_cluster_endpoints(yvo_handle_t handle, yvo_remote_node_t ** endpoints,
                                          uint64_t * endpoints_count);

YVO_EXTERN_C_END

#endif
