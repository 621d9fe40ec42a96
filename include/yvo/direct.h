#ifndef YVO_DIRECT_H
#define YVO_DIRECT_H

/* Direct access to one node of the cluster by its address, outside the
 * ring's routing: the entries that node stores, its aliases by prefix, and
 * its backups. A direct handle refers to a client handle without owning it:
 * close it first. Results handed out belong to the client handle (release
 * them with yvo_release on it). The expiry arguments of the writes are not
 * used.
 *
 * A write (a put, an update, an addition, a removal) whose request reached
 * the node while its answer was lost (the connection closed after sending,
 * the node stopped), late or unreadable may have been applied there: it
 * answers yvo_e_partial_failure, and the last error says what is known, e.g.
 * "Adding to integer 'i': the request reached node 127.0.0.1:2836
 * (Connection reset by peer.); its answer was lost; the addition may have
 * been made. Read the integer before making the call again." Any other
 * failure (the node's refusal, a connection refused) changed nothing. A
 * backup (to a folder or to S3) answers once it is whole, and is never sent
 * twice: one whose answer was lost answers yvo_e_partial_failure too, as it
 * may have been made or may still run on the node ("Backing up node
 * 127.0.0.1:2836 into '/srv/b': the request reached node ... (The operation
 * timed out.); its answer was lost; the backup may have been made, or may
 * still run there. Read its progress before starting it again."). */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

typedef struct yvo_direct_handle_internal * yvo_direct_handle_t;

/* Checkpoint flags (combinable) and the full backup (alone). */
typedef enum yvo_backup_flags_t YVO_ENUM_BASE
{
    yvo_backup_checkpoint = 1,
    yvo_backup_checkpoint_trim = 2,
    yvo_backup_full = 4
} yvo_backup_flags_t;

typedef struct yvo_backup_options_t
{
    uint64_t flags;
    uint64_t increments_limit;
} yvo_backup_options_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_backup_options_t) == 16, "yvo_backup_options_t is 16 bytes");

/* count: 1 to 1024 (clamped); flag: non-zero for true. */
typedef struct yvo_s3_backup_options_t
{
    int64_t count;
    int32_t flag;
} yvo_s3_backup_options_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_s3_backup_options_t) == 16, "yvo_s3_backup_options_t is 16 bytes");

typedef struct yvo_s3_backup_progress_t
{
    uint64_t first_counter;
    uint64_t second_counter;
} yvo_s3_backup_progress_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_s3_backup_progress_t) == 16, "yvo_s3_backup_progress_t is 16 bytes");

/* `uri` is "host:port" or "[IPv6]:port"; NULL on failure (the client
 * handle's last error says why). Nothing is sent. */
YVO_API yvo_direct_handle_t yvo_direct_connect(yvo_handle_t handle, const char * uri);
YVO_API void yvo_direct_close(yvo_direct_handle_t direct);

YVO_API yvo_error_t yvo_direct_remove(yvo_direct_handle_t direct, const char * alias);
YVO_API yvo_error_t yvo_direct_int_put(yvo_direct_handle_t direct, const char * alias, int64_t value,
                                       int64_t expiry_time);
YVO_API yvo_error_t yvo_direct_int_update(yvo_direct_handle_t direct, const char * alias, int64_t value,
                                          int64_t expiry_time);
YVO_API yvo_error_t yvo_direct_int_get(yvo_direct_handle_t direct, const char * alias, int64_t * integer);
YVO_API yvo_error_t yvo_direct_int_add(yvo_direct_handle_t direct, const char * alias, int64_t addend,
                                       int64_t * result);
YVO_API yvo_error_t yvo_direct_blob_put(yvo_direct_handle_t direct, const char * alias, const void * content,
                                        size_t content_length, int64_t expiry_time);
YVO_API yvo_error_t yvo_direct_blob_update(yvo_direct_handle_t direct, const char * alias,
                                           const void * content, size_t content_length, int64_t expiry_time);
YVO_API yvo_error_t yvo_direct_blob_get(yvo_direct_handle_t direct, const char * alias, const void ** content,
                                        size_t * content_length);
YVO_API yvo_error_t yvo_direct_prefix_get(yvo_direct_handle_t direct, const char * prefix, int64_t max_count,
                                          const char *** aliases, size_t * alias_count);
YVO_API yvo_error_t yvo_direct_node_backup(yvo_direct_handle_t direct, const char * output_directory,
                                           const yvo_backup_options_t * options);
YVO_API yvo_error_t yvo_direct_node_s3_backup(yvo_direct_handle_t direct, const char * bucket,
                                              const char * path_prefix, const char * region,
                                              const yvo_s3_backup_options_t * options);
YVO_API yvo_error_t yvo_direct_node_abort_backup(yvo_direct_handle_t direct);
YVO_API yvo_error_t yvo_direct_node_get_backup_progress(yvo_direct_handle_t direct, uint64_t * completed);
YVO_API yvo_error_t yvo_direct_node_get_s3_backup_progress(yvo_direct_handle_t direct,
                                                           yvo_s3_backup_progress_t * progress);

YVO_EXTERN_C_END

#endif /* YVO_DIRECT_H */
