#ifndef YVO_NODE_H
#define YVO_NODE_H

/* Calls to one node, named by "host:port" with an optional "yvo://" in
 * front (at most 1000 characters). The document calls hand out compact JSON
 * text, zero-terminated, owned by the handle until yvo_release of *content;
 * *content_length counts the bytes without the zero. Both outputs are set
 * to NULL and 0 first and filled only on success. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

YVO_API yvo_error_t yvo_node_status(yvo_handle_t handle, const char * uri, const char ** content,
                                    size_t * content_length);
YVO_API yvo_error_t yvo_node_config(yvo_handle_t handle, const char * uri, const char ** content,
                                    size_t * content_length);
/* {"predecessor":{...},"center":{...},"successor":{...}}, each node as
 * {"reference":"<id>","endpoint":"<address>:<port>"}. */
YVO_API yvo_error_t yvo_node_topology(yvo_handle_t handle, const char * uri, const char ** content,
                                      size_t * content_length);
/* The stop and the interrupt run once: when the request reached the node and
 * its answer was lost or could not be read, they answer
 * yvo_e_partial_failure (the node may have carried it out; the message names
 * the node) and are not sent again. */
/* Asks the node to stop; reason: 1 to 2000 characters of UTF-8. */
YVO_API yvo_error_t yvo_node_stop(yvo_handle_t handle, const char * uri, const char * reason);
/* Both numbers reach the node unchanged. */
YVO_API yvo_error_t yvo_node_interrupt_partition(yvo_handle_t handle, const char * uri, int16_t partition,
                                                 uint64_t argument);

YVO_EXTERN_C_END

#endif /* YVO_NODE_H */
