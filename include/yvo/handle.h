#ifndef YVO_HANDLE_H
#define YVO_HANDLE_H

/* Handles, library-owned buffers and the last error of a handle.
 *
 * A handle is one client session. Open it with yvo_open, configure it with the
 * yvo_option_* functions, connect it with yvo_connect and close it with
 * yvo_close. Every buffer or text that a function hands out belongs to the
 * handle: give it back with yvo_release, or it is freed when the handle closes. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/value_records.h>

#include <stddef.h>

YVO_EXTERN_C_BEGIN

/* An open client session. Never dereferenced by the caller. */
typedef struct yvo_handle_internal * yvo_handle_t;

/* The transport of a new handle; yvo_p_tcp is the only one. */
typedef enum yvo_protocol_t YVO_ENUM_BASE
{
    yvo_p_tcp = 0
} yvo_protocol_t;

/* Opens a new handle into *handle (NULL on failure). Returns
 * yvo_e_invalid_argument for a NULL output, yvo_e_invalid_protocol for any
 * protocol but yvo_p_tcp. */
YVO_API yvo_error_t yvo_open(yvo_handle_t * handle, yvo_protocol_t protocol);

/* yvo_open with yvo_p_tcp; NULL on failure. */
YVO_API yvo_handle_t yvo_open_tcp(void);

/* Connects to the cluster named by uri: "yvo://host:port", several
 * "host:port" separated by commas allowed. */
YVO_API yvo_error_t yvo_connect(yvo_handle_t handle, const char * uri);

/* Closes the handle and frees everything it still owns. The handle must not
 * be used afterwards, nor concurrently with this call. */
YVO_API yvo_error_t yvo_close(yvo_handle_t handle);

/* A new uninitialised buffer of buffer_size bytes owned by the handle. */
YVO_API yvo_error_t yvo_alloc_buffer(yvo_handle_t handle, size_t buffer_size, const void ** dest_buffer);

/* A new buffer owned by the handle holding a copy of the source bytes. */
YVO_API yvo_error_t yvo_copy_alloc_buffer(yvo_handle_t handle, const void * source_buffer,
                                          size_t source_buffer_size, const void ** dest_buffer);

/* Frees what the library handed out at this address. NULL, an unknown
 * address or an address already released is ignored. */
YVO_API void yvo_release(yvo_handle_t handle, const void * buffer);

/* The code and message of the last call made with the handle. Either output
 * may be NULL; the message is owned by the handle (free it with yvo_release). */
YVO_API yvo_error_t yvo_get_last_error(yvo_handle_t handle, yvo_error_t * error,
                                       const yvo_string_t ** message);

YVO_EXTERN_C_END

#endif /* YVO_HANDLE_H */
