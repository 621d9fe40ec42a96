#ifndef YVO_ADMIN_H
#define YVO_ADMIN_H

/* Administration of the whole cluster: every function sends one command to
 * every node of the ring and returns 0 only when every node succeeded;
 * otherwise the code of the first failed node in ascending node id order
 * (but a purge that may have erased anything, see yvo_purge_all).
 * Each needs a connected handle. Time-outs and pauses are in milliseconds;
 * a time-out is each node's own budget, not one deadline for all. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* Removes every entry of the cluster. Migration and replication are stopped
 * before and restarted after, whatever happened in between. timeout > 0.
 * A plain failure purged nothing (the stop failed, or every node refused the
 * purge or was not reached: the first such node's code). Once any node
 * purged, or may have (its answer was lost or unreadable), a failure is
 * yvo_e_partial_failure, whose last error names the nodes that purged, those
 * whose entries are kept (with their codes) and those that may have purged:
 * "Purging the cluster: node A purged its entries; node B (...) refused it:
 * its entries are kept. Run the purge again to purge what is left."; a
 * restart that failed after the purge is told there too, naming the nodes
 * that may be left stopped ("Restarting migration and replication failed on
 * node B (...): they may be left stopped there; run the purge again to
 * restart them."). A failed stop
 * purged nothing, but where a node carried it out and its restart failed,
 * or its stop's answer was lost (the stop may reach it after the restart),
 * the failure is yvo_e_partial_failure naming the nodes whose migration and
 * replication are, or may be, left stopped: "Purging the cluster: nothing
 * was purged: stopping migration and replication failed (...); they may be
 * left stopped on node A (...): ... Run the purge again to restart them." */
YVO_API yvo_error_t yvo_purge_all(yvo_handle_t handle, int timeout);

/* Empties the nodes' caches. timeout > 0. */
YVO_API yvo_error_t yvo_purge_cache(yvo_handle_t handle, int timeout);

/* Starts the background trim of every entry; pause >= 0, timeout > 0. */
YVO_API yvo_error_t yvo_trim_all(yvo_handle_t handle, int pause, int timeout);
YVO_API yvo_error_t yvo_abort_trim_all(yvo_handle_t handle);

/* The kinds of compaction (32 bits, unsigned in C++). */
#if defined(__cplusplus)
typedef enum yvo_compact_option_t : uint32_t
#else
typedef enum yvo_compact_option_t
#endif
{
    yvo_compact_full = 0,
    yvo_compact_piecewise = 1,
    yvo_compact_cf = 2,
    yvo_compact_prefix = 3
} yvo_compact_option_t;

/* The text is the column family for yvo_compact_cf, the key prefix for
 * yvo_compact_prefix, and is not read otherwise. */
typedef struct yvo_compact_params_t
{
    yvo_compact_option_t option;
    const char * text;
} yvo_compact_params_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_compact_params_t) == 16, "yvo_compact_params_t is 16 bytes");

/* A NULL options record compacts everything. */
YVO_API yvo_error_t yvo_cluster_compact(yvo_handle_t handle, const yvo_compact_params_t * options);
YVO_API yvo_error_t yvo_cluster_abort_compact(yvo_handle_t handle);
YVO_API yvo_error_t yvo_cluster_sync_with_master(yvo_handle_t handle);
YVO_API yvo_error_t yvo_cluster_reload_user_config(yvo_handle_t handle);

/* The sum of the progress figures the nodes report (0 first). After a
 * failure *run holds the sum of the nodes that answered. */
YVO_API yvo_error_t yvo_trim_all_progress(yvo_handle_t handle, uint64_t * run);
YVO_API yvo_error_t yvo_cluster_get_compact_progress(yvo_handle_t handle, uint64_t * run);
YVO_API yvo_error_t yvo_cluster_get_sync_with_master_progress(yvo_handle_t handle, uint64_t * run);

/* Walks the ring until it closes or timeout (> 0) milliseconds have passed. */
YVO_API yvo_error_t yvo_wait_for_stabilization(yvo_handle_t handle, int timeout);

YVO_EXTERN_C_END

#endif /* YVO_ADMIN_H */
