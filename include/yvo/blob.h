#ifndef YVO_BLOB_H
#define YVO_BLOB_H

/* Blob entries: opaque bytes under an alias. Aliases are zero-terminated UTF-8
 * strings of 1 to 1024 bytes; those beginning with ".." are the library's own
 * and only the plain reads accept them. A content pointer may be NULL when its
 * size is 0. Content handed out stays valid until yvo_release of its pointer
 * or the closing of the handle. Expiry times: see expiry.h. Conflicts are
 * retried within the handle's transaction wait.
 *
 * What a write answers (put, update, merge, get-and-update and the swaps): 0
 * (or yvo_e_ok_created, yvo_e_unmatched_content) is the node's answer. A
 * write whose request reached the node that owns the blob while its answer
 * was lost (the connection closed after sending, the node stopped), late
 * (past the handle's time-out) or unreadable may have been applied there: it
 * answers yvo_e_partial_failure, and the last error says what is known, e.g.
 * "Putting blob 'b': the request reached node 127.0.0.1:2836 (Connection
 * reset by peer.); its answer was lost; the blob may have been made. Read
 * the blob before making the call again." ("Updating blob 'b'", "Writing
 * into blob 'b'": "the blob may have been written"; "Swapping the content of
 * blob 'b'": "the content may have been swapped"). Such a write was made once
 * or not at all, and nothing was handed out. A get-and-remove or a
 * remove-if whose commit, or rollback, the node has not confirmed answers
 * yvo_e_transaction_partial_failure (see yvo_remove in removal.h). Any other
 * failure changed nothing. */

#include <yvo/error.h>
#include <yvo/expiry.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* Makes a new entry; yvo_e_alias_already_exists when the alias is taken. */
YVO_API yvo_error_t yvo_blob_put(yvo_handle_t handle, const char * alias, const void * content,
                                 size_t content_length, int64_t expiry_time);

/* Replaces the entry or makes it (yvo_e_ok_created, a success). */
YVO_API yvo_error_t yvo_blob_update(yvo_handle_t handle, const char * alias, const void * content,
                                    size_t content_length, int64_t expiry_time);

/* Writes the content at `offset`; a non-zero `truncate` cuts what follows. */
YVO_API yvo_error_t yvo_reserved_blob_merge(yvo_handle_t handle, const char * alias, const void * content,
                                            size_t content_length, uint64_t offset, int truncate,
                                            int64_t expiry_time);

/* Hands out the whole content (NULL and 0 for an empty blob). */
YVO_API yvo_error_t yvo_blob_get(yvo_handle_t handle, const char * alias, const void ** content,
                                 size_t * content_length);

/* Copies the content into the caller's buffer. *content_length holds its
 * capacity and receives the content's length, also when the buffer is too
 * small (yvo_e_buffer_too_small, nothing copied). */
YVO_API yvo_error_t yvo_blob_get_noalloc(yvo_handle_t handle, const char * alias, void * content,
                                         size_t * content_length);

/* Hands out *content_length bytes from `offset` (0 for all of them); the
 * length receives the number handed out. */
YVO_API yvo_error_t yvo_reserved_blob_get(yvo_handle_t handle, const char * alias, const void ** content,
                                          size_t * content_length, uint64_t offset);

/* Replaces the content and hands out the one it had. */
YVO_API yvo_error_t yvo_blob_get_and_update(yvo_handle_t handle, const char * alias, const void * new_content,
                                            size_t new_content_length, int64_t expiry_time,
                                            const void ** get_content, size_t * get_content_length);

/* Replaces the content when it equals the comparand; otherwise gives
 * yvo_e_unmatched_content and hands out the current content. A refusal the
 * node sent without that content (out of the protocol's turn, which could
 * be an earlier answer played back) hands out nothing and gives
 * yvo_e_partial_failure: "Swapping the content of blob 'b': the request
 * reached node N (Invalid reply from the remote host.); its answer could
 * not be read; the content may have been swapped. Read the blob before
 * making the call again." */
YVO_API yvo_error_t yvo_blob_compare_and_swap(yvo_handle_t handle, const char * alias,
                                              const void * new_content, size_t new_content_length,
                                              const void * comparand, size_t comparand_length,
                                              int64_t expiry_time, const void ** original_content,
                                              size_t * original_content_length);

/* The same for the bytes from `offset` on. */
YVO_API yvo_error_t yvo_reserved_blob_cas_partial(yvo_handle_t handle, const char * alias,
                                                  const void * new_content, size_t new_content_length,
                                                  const void * comparand, size_t comparand_length,
                                                  uint64_t offset, int64_t expiry_time,
                                                  const void ** original_content,
                                                  size_t * original_content_length);

/* Removes the entry (a blob) with its tag links in one transaction and hands
 * out the content it had (NULL and 0 when it was empty). */
YVO_API yvo_error_t yvo_blob_get_and_remove(yvo_handle_t handle, const char * alias, const void ** content,
                                            size_t * content_length);

/* Removes the blob only when its content equals the comparand; otherwise
 * yvo_e_unmatched_content and the blob stays. */
YVO_API yvo_error_t yvo_blob_remove_if(yvo_handle_t handle, const char * alias, const void * comparand,
                                       size_t comparand_length);

/* Lists the aliases of the blobs whose content holds `pattern` (a byte string
 * of at least one byte), asking the nodes one after the other for the number
 * still wanted: the list may hold more than `max_count` aliases, in ring
 * order. *aliases receives *alias_count zero-terminated aliases (no NULL
 * entry), freed with one yvo_release of the array; nothing found gives
 * yvo_e_alias_not_found with NULL and 0. */
YVO_API yvo_error_t yvo_blob_scan(yvo_handle_t handle, const void * pattern, size_t pattern_length,
                                  int64_t max_count, const char *** aliases, size_t * alias_count);

/* The same with a regular expression (at most 1000 bytes), matched by the
 * nodes. */
YVO_API yvo_error_t yvo_blob_scan_regex(yvo_handle_t handle, const char * pattern, int64_t max_count,
                                        const char *** aliases, size_t * alias_count);

YVO_EXTERN_C_END

#endif /* YVO_BLOB_H */
