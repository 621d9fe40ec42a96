#ifndef YVO_ENTRY_INFO_H
#define YVO_ENTRY_INFO_H

/* What the cluster knows about single entries, and their expiry. Aliases
 * are zero-terminated UTF-8 texts of at most 1024 bytes; the functions that
 * change an entry refuse aliases that begin with "..". */

#include <yvo/cluster.h>
#include <yvo/entry_type.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* The 32 bytes identifying an entry. */
typedef struct yvo_id_t
{
    uint64_t data[4];
} yvo_id_t;

/* What a node stores about one entry. The alias text is owned by the handle:
 * give it back with yvo_release of the record's own address. */
typedef struct yvo_entry_metadata_t
{
    yvo_string_t alias;
    yvo_id_t reference;
    yvo_entry_type_t type;
    uint64_t size;
    yvo_timespec_t modification_time;
    yvo_timespec_t expiry_time;
} yvo_entry_metadata_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_id_t) == 32, "yvo_id_t is 32 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_entry_metadata_t, reference) == 16, "reference at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_entry_metadata_t, type) == 48, "type at offset 48");
YVO_LAYOUT_ASSERT(offsetof(yvo_entry_metadata_t, size) == 56, "size at offset 56");
YVO_LAYOUT_ASSERT(offsetof(yvo_entry_metadata_t, modification_time) == 64, "modification_time at offset 64");
YVO_LAYOUT_ASSERT(sizeof(yvo_entry_metadata_t) == 96, "yvo_entry_metadata_t is 96 bytes");

/* The alias of a time-series table reads the metadata of its storage. */
YVO_API yvo_error_t yvo_get_metadata(yvo_handle_t handle, const char * alias,
                                     yvo_entry_metadata_t * entry_metadata);
YVO_API yvo_error_t yvo_get_metadata_by_id(yvo_handle_t handle, const yvo_id_t * reference,
                                           yvo_entry_metadata_t * entry_metadata);
/* -1 is left in *entry_type on failure. */
YVO_API yvo_error_t yvo_get_type(yvo_handle_t handle, const char * alias, yvo_entry_type_t * entry_type);
/* Milliseconds since the epoch; 0 is left on failure. */
YVO_API yvo_error_t yvo_get_expiry_time(yvo_handle_t handle, const char * alias, int64_t * expiry_time);
/* The node that owns the entry; the address text is owned by the handle,
 * released with yvo_release of the record's address. */
YVO_API yvo_error_t yvo_get_location(yvo_handle_t handle, const char * alias, yvo_remote_node_t * location);
/* expiry_time in milliseconds since the epoch (yvo_never_expires,
 * yvo_preserve_expiration); expiry_delta in milliseconds from now. A change
 * of the expiry is a write as integer.h describes them: one whose request
 * reached the node while its answer was lost, late or unreadable may have
 * been applied, and answers yvo_e_partial_failure with what is known in the
 * last error ("Setting the expiry of entry 'e': the request reached node
 * ...; its answer was lost; the expiry may have been set. Read the entry's
 * expiry time before making the call again."); any other failure changed
 * nothing. */
YVO_API yvo_error_t yvo_expires_at(yvo_handle_t handle, const char * alias, int64_t expiry_time);
YVO_API yvo_error_t yvo_expires_from_now(yvo_handle_t handle, const char * alias, int64_t expiry_delta);
/* Trims the entry's stored versions; *bytes_trimmed is 0 unless the node
 * reported a count. */
YVO_API yvo_error_t yvo_trim_entry(yvo_handle_t handle, const char * alias, uint64_t * bytes_trimmed);

YVO_EXTERN_C_END

#endif /* YVO_ENTRY_INFO_H */
