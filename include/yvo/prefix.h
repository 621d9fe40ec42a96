#ifndef YVO_PREFIX_H
#define YVO_PREFIX_H

/* Searches of the whole cluster by the beginning of aliases. A prefix is a
 * zero-terminated UTF-8 string of 1 to 1024 bytes; any prefix is allowed,
 * also one beginning with "..". */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* Lists at most `max_count` (> 0) aliases starting with `prefix`, the smallest
 * in byte order: *aliases receives an array of *alias_count zero-terminated
 * aliases (no terminating NULL entry), freed with one yvo_release of the
 * array. Nothing matching gives yvo_e_alias_not_found with NULL and 0. */
YVO_API yvo_error_t yvo_prefix_get(yvo_handle_t handle, const char * prefix, int64_t max_count,
                                   const char *** aliases, size_t * alias_count);

/* Counts the entries whose alias starts with `prefix`. */
YVO_API yvo_error_t yvo_prefix_count(yvo_handle_t handle, const char * prefix, size_t * count);

/* The same from the nodes' approximate counts, divided by the replication
 * factor. */
YVO_API yvo_error_t yvo_prefix_approximate_count(yvo_handle_t handle, const char * prefix, size_t * count);

YVO_EXTERN_C_END

#endif /* YVO_PREFIX_H */
