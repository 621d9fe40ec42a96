#ifndef YVO_LOG_H
#define YVO_LOG_H

/* The library's log as the host sees it. The logger is one per process:
 * these functions take no handle.
 *
 * No function of the flat interface starts the logger, and a program that
 * only links libyvo has none: every record is then dropped,
 * yvo_log_add_callback returns yvo_e_ok with the id
 * yvo_log_invalid_callback_id, and its callback is never called. Check the
 * id, not only the code, to know whether records will arrive. The records
 * the other headers and the reference name ("logged at level info",
 * "warning") are such records: a program without a logger never sees them,
 * and none of them is the only place where a call's outcome is told.
 *
 * When a logger exists, each callback receives every record at or above the
 * logger's level once, in order, on the thread that delivers the log: the
 * logger's own flush thread, at its flush period, or, while logging is
 * synchronous (yvo_log_option_set_sync), the caller's thread at the end of
 * each call of the flat interface. */

#include <yvo/error.h>
#include <yvo/export.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

typedef enum yvo_log_level_t YVO_ENUM_BASE
{
    yvo_log_detailed = 100,
    yvo_log_debug = 200,
    yvo_log_info = 300,
    yvo_log_warning = 400,
    yvo_log_error = 500,
    yvo_log_panic = 600
} yvo_log_level_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_log_level_t) == 4, "yvo_log_level_t is 32 bits");

/* Receives one log record: its level; its UTC time as year, month (1-12),
 * day (1-31), hour, minute, second and nanosecond; the process and thread
 * ids; the message and its length (not zero-terminated). The pointers are
 * valid only during the call. The function runs while the logger's lock is
 * held: it must not add or remove callbacks, nor call the flat interface
 * while logging is synchronous. */
typedef void (*yvo_log_callback_t)(yvo_log_level_t level, const uint64_t * date, uint64_t pid, uint64_t tid,
                                   const char * message_buffer, size_t message_size);

typedef uint64_t yvo_log_callback_id_t;

/* The id of no callback. */
#define yvo_log_invalid_callback_id ((yvo_log_callback_id_t)UINT64_MAX)

/* Registers a callback; *callback_id (if not NULL) receives its id. Returns
 * yvo_e_invalid_argument for a NULL callback; otherwise yvo_e_ok, also when
 * no logger exists: the id is then yvo_log_invalid_callback_id (2^64 - 1)
 * and nothing was registered. */
YVO_API yvo_error_t yvo_log_add_callback(yvo_log_callback_t callback, yvo_log_callback_id_t * callback_id);

/* Removes a callback; yvo_e_invalid_argument when no callback has this id
 * (yvo_log_invalid_callback_id included) or no logger exists. */
YVO_API yvo_error_t yvo_log_remove_callback(yvo_log_callback_id_t callback_id);

/* 1 when every call of the flat interface drains the log before it returns. */
YVO_API int yvo_log_option_is_sync(void);

/* Non-zero: every call drains the log before it returns. */
YVO_API void yvo_log_option_set_sync(int sync);

/* Puts a record of the host into the library's log ("user provided: " and the
 * message, at most 4096 bytes of UTF-8). */
YVO_API yvo_error_t yvo_emit_api_log(yvo_log_level_t level, const char * message);

YVO_EXTERN_C_END

#endif /* YVO_LOG_H */
