#ifndef YVO_HANDLE_H
#define YVO_HANDLE_H

/* Handles, library-owned buffers and the last error of a handle.
 *
 * A handle is one client session. Open it with yvo_open, configure it with the
 * yvo_option_* functions, connect it with yvo_connect and close it with
 * yvo_close. Every buffer or text that a function hands out belongs to the
 * handle: give it back with yvo_release, or it is freed when the handle closes.
 *
 * A handle is a value, not the address of anything: after yvo_close every
 * function refuses it (yvo_e_invalid_handle, nothing else touched), and no
 * handle opened later has the same value, so a stale handle never reaches
 * another session.
 *
 * Threads. One handle may be used by several threads at once: every function
 * that takes a handle (or a record of it) may run concurrently with the others
 * on that handle, except yvo_close, which must not overlap any other call on
 * the handle. A reader or a tag iterator record is used by one thread at a time
 * (reader.h, tag.h).
 *
 * The last error belongs to the handle, not to the thread: every call that
 * gets past the handle check replaces it, so with several threads on one handle
 * yvo_get_last_error gives the outcome of whichever call ended last, possibly
 * another thread's. Its code and message always belong to the same call. A
 * thread that needs the message of its own calls gives them a handle of its
 * own; the returned code is always the call's own. */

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
 * protocol but yvo_p_tcp. A new handle is not connected. Failures record no
 * message: there is no handle to keep it. */
YVO_API yvo_error_t yvo_open(yvo_handle_t * handle, yvo_protocol_t protocol);

/* yvo_open with yvo_p_tcp; NULL on failure. */
YVO_API yvo_handle_t yvo_open_tcp(void);

/* Connects to the cluster named by uri: "yvo://host:port", several
 * "host:port" separated by commas allowed ("yvo://10.0.0.1:2836,10.0.0.2:2836");
 * an IPv6 host goes in brackets ("yvo://[::1]:2836"). A text that is not such
 * a URI gives yvo_e_invalid_argument, and the last error says what is wrong
 * (the scheme, a host without a port, no host); a URI none of whose hosts
 * resolves gives yvo_e_host_not_found; a cluster that does not answer gives a
 * code of the connection origin (0xD...). */
/* The handle keeps the URI's addresses and reconnects by itself: a call made
 * when it holds no ring of nodes (a node answered out of turn, or the ring
 * was dropped after a failure) connects again to those addresses first, and
 * a closed connection to a node is opened again by the next request to it.
 * The call that met the failure fails with its code; the library does not
 * send it again. */
YVO_API yvo_error_t yvo_connect(yvo_handle_t handle, const char * uri);

/* Closes the handle and frees everything it still owns (buffers, readers,
 * blocks, streams it handed out and that were not released). Calls made with
 * the handle afterwards get yvo_e_invalid_handle; a second close too. Must not
 * run concurrently with another call on the same handle. */
YVO_API yvo_error_t yvo_close(yvo_handle_t handle);

/* A new uninitialised buffer of buffer_size bytes owned by the handle. */
YVO_API yvo_error_t yvo_alloc_buffer(yvo_handle_t handle, size_t buffer_size, const void ** dest_buffer);

/* A new buffer owned by the handle holding a copy of the source bytes. */
YVO_API yvo_error_t yvo_copy_alloc_buffer(yvo_handle_t handle, const void * source_buffer,
                                          size_t source_buffer_size, const void ** dest_buffer);

/* Frees what the library handed out at this address (a buffer, text, array,
 * block, stream or reader of this handle). NULL, an unknown address, an
 * address already released, one handed out by another handle or a closed
 * handle is ignored. */
YVO_API void yvo_release(yvo_handle_t handle, const void * buffer);

/* The code and message of the last call made with the handle (see "The last
 * error" above): the message names the function, then what was wrong, e.g.
 * "at yvo_connect: Got NULL uri"; it is empty after a call that succeeded with
 * yvo_e_ok. Either output may be NULL (both NULL: returns yvo_e_ok at once).
 * The message is a zero-terminated text of `length` bytes owned by the handle:
 * free it with yvo_release. Reading it does not change it. */
YVO_API yvo_error_t yvo_get_last_error(yvo_handle_t handle, yvo_error_t * error,
                                       const yvo_string_t ** message);

YVO_EXTERN_C_END

#endif /* YVO_HANDLE_H */
