#ifndef YVO_INTEGER_H
#define YVO_INTEGER_H

/* Integer entries: one signed 64-bit value under an alias. Aliases are
 * zero-terminated UTF-8 strings of 1 to 1024 bytes that do not begin with "..".
 * Expiry times are milliseconds since the epoch (see expiry.h). None of these
 * functions retries a conflict: the caller sees it at once.
 *
 * What a write answers: 0 means the change was made once. A write whose
 * request reached the node that owns the entry while its answer was lost (the
 * connection closed after sending, the node stopped), late (past the
 * handle's time-out) or unreadable (a reply of another kind or form) may have
 * been applied there: it answers yvo_e_partial_failure, and the last error
 * says what is known, e.g. "Adding to integer 'i': the request reached node
 * 127.0.0.1:2836 (Connection reset by peer.); its answer was lost; the
 * addition may have been made. Read the integer before making the call
 * again." ("Putting integer 'i'", "the integer may have been made";
 * "Updating integer 'i'", "the integer may have been written"). Such a write
 * was made once or not at all and is not sent again by the library: an
 * addition made twice would count twice. Any other failure (the node's
 * refusal, a connection refused, a ring that could not place the request)
 * changed nothing. */

#include <yvo/error.h>
#include <yvo/expiry.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* Reads the entry into *value (required; 0 on any failure). An alias that is
 * not an integer gives yvo_e_incompatible_type. */
YVO_API yvo_error_t yvo_int_get(yvo_handle_t handle, const char * alias, int64_t * value);

/* Makes a new entry; yvo_e_alias_already_exists when the alias is taken. */
YVO_API yvo_error_t yvo_int_put(yvo_handle_t handle, const char * alias, int64_t value, int64_t expiry_time);

/* Replaces the entry or makes it: yvo_e_ok_created (a success) when it was
 * made. */
YVO_API yvo_error_t yvo_int_update(yvo_handle_t handle, const char * alias, int64_t value,
                                   int64_t expiry_time);

/* Adds `addend` (which may be negative) to the entry in one step on the node
 * that owns it, so that concurrent adds from any number of threads or clients
 * all count; the entry keeps its expiry. The new value goes to *result when
 * result is not NULL (0 on any failure). The sum wraps around in two's
 * complement: past INT64_MAX it continues from INT64_MIN (INT64_MAX + 1 reads
 * INT64_MIN) and the call succeeds; no overflow is reported. */
YVO_API yvo_error_t yvo_int_add(yvo_handle_t handle, const char * alias, int64_t addend, int64_t * result);

YVO_EXTERN_C_END

#endif /* YVO_INTEGER_H */
