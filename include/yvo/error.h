#ifndef YVO_ERROR_H
#define YVO_ERROR_H

/* Error codes of the flat interface.
 *
 * Success rule: a code is a failure when its severity bits (24-27) are not 0.
 * yvo_e_ok (0) and the informational codes (severity 0) are not failures:
 * they report how a call that worked ended, e.g. yvo_e_iterator_end (no more
 * rows) or yvo_e_element_not_found (an empty cell). yvo_e_alias_not_found is
 * a failure (severity 1, warning). In C:
 *
 *     if ((code & 0x0F000000u) != 0) ... the call failed
 *
 * Every yvo_* function that can fail returns a yvo_error_t, a 32-bit value:
 *
 *   bits 28-31  origin    0xA protocol, 0xB operation, 0xC input,
 *                         0xD connection, 0xE local system, 0xF remote system
 *   bits 24-27  severity  0 informational, 1 warning, 2 error, 3 unrecoverable
 *   bits  0-23  the error number
 *
 * yvo_error gives a code's text; yvo_get_last_error (handle.h) the message of
 * the handle's last call, which says what was wrong.
 *
 * The codes are macros rather than enumerators because C11 limits enumerator
 * values to the range of int, which the origins exceed. */

#include <yvo/export.h>

#include <stdint.h>

YVO_EXTERN_C_BEGIN

typedef uint32_t yvo_error_t;
typedef uint32_t yvo_error_origin_t;
typedef uint32_t yvo_error_severity_t;

/* Origins (bits 28-31). */
#define yvo_e_origin_protocol ((yvo_error_origin_t)0xA0000000u)
#define yvo_e_origin_operation ((yvo_error_origin_t)0xB0000000u)
#define yvo_e_origin_input ((yvo_error_origin_t)0xC0000000u)
#define yvo_e_origin_connection ((yvo_error_origin_t)0xD0000000u)
#define yvo_e_origin_system_local ((yvo_error_origin_t)0xE0000000u)
#define yvo_e_origin_system_remote ((yvo_error_origin_t)0xF0000000u)

/* Severities (bits 24-27). */
#define yvo_e_severity_info ((yvo_error_severity_t)0x00000000u)
#define yvo_e_severity_warning ((yvo_error_severity_t)0x01000000u)
#define yvo_e_severity_error ((yvo_error_severity_t)0x02000000u)
#define yvo_e_severity_unrecoverable ((yvo_error_severity_t)0x03000000u)

/* Success. */
#define yvo_e_ok ((yvo_error_t)0x00000000u)

/* Protocol. */

/* The node speaks another protocol; also an unknown yvo_protocol_t. */
#define yvo_e_invalid_protocol ((yvo_error_t)0xA3000004u)
/* The node's and the library's versions do not work together. */
#define yvo_e_invalid_version ((yvo_error_t)0xA3000016u)
/* A node's reply cannot be read or does not fit the request. */
#define yvo_e_invalid_reply ((yvo_error_t)0xA3000031u)

/* Operation: informational outcomes. */

/* A compare-and-swap found other content. */
#define yvo_e_unmatched_content ((yvo_error_t)0xB000001Eu)
/* No such element, e.g. an empty cell of a row. */
#define yvo_e_element_not_found ((yvo_error_t)0xB0000025u)
/* The entry already holds the element. */
#define yvo_e_element_already_exists ((yvo_error_t)0xB0000026u)
/* The entry already carries the tag. */
#define yvo_e_tag_already_set ((yvo_error_t)0xB0000029u)
/* The entry does not carry the tag. */
#define yvo_e_tag_not_set ((yvo_error_t)0xB000002Au)
/* No more rows or entries: the walk is over. */
#define yvo_e_iterator_end ((yvo_error_t)0xB0000030u)
/* Success, and the entry was created. */
#define yvo_e_ok_created ((yvo_error_t)0xB0000032u)

/* Operation: warnings. */

/* No entry or table has this name. */
#define yvo_e_alias_not_found ((yvo_error_t)0xB1000008u)
/* An entry or table of this name exists. */
#define yvo_e_alias_already_exists ((yvo_error_t)0xB1000009u)
/* Not done: another operation of the batch failed. */
#define yvo_e_skipped ((yvo_error_t)0xB1000021u)
/* The entry or column is of another type. */
#define yvo_e_incompatible_type ((yvo_error_t)0xB1000022u)
/* The container is empty. */
#define yvo_e_container_empty ((yvo_error_t)0xB1000023u)
/* The container is full. */
#define yvo_e_container_full ((yvo_error_t)0xB1000024u)
/* The result would exceed the largest value. */
#define yvo_e_overflow ((yvo_error_t)0xB1000027u)
/* The result would fall below the smallest value. */
#define yvo_e_underflow ((yvo_error_t)0xB1000028u)
/* The table has no column of this name. */
#define yvo_e_column_not_found ((yvo_error_t)0xB1000039u)

/* Operation: errors. */

/* Another operation changed the entry first; may be repeated. */
#define yvo_e_conflict ((yvo_error_t)0xB200001Au)
/* A transaction's commit was sent and some node has not confirmed it
 * (its answer late, lost, or its connection gone), after the library sent
 * it again within the handle's time-out. The last error says what is known
 * and names each such node:
 * - "Every node prepared the transaction and the commit was sent to all of
 *   them; node N (...) has not confirmed it: it applies the commit when it
 *   answers." The transaction is decided: its changes are, or become, all
 *   visible.
 * - "The commit was sent to the transaction's only participant, node N
 *   (...), which has not confirmed it": the changes may have been applied.
 * In both cases the statement must not be run again: run again, it would
 * apply its changes twice (UPDATE SET v = v + 1 would add 2; INSERT,
 * INSERT ... SELECT and a push would store their rows twice). Answered by
 * yvo_exp_batch_push* in the transactional and truncate modes, and by
 * yvo_query for UPDATE, INSERT, INSERT ... SELECT, ALTER TABLE (ADD, DROP
 * COLUMN, RENAME COLUMN, SET TTL) and CREATE TABLE with tags (also CREATE
 * TABLE ... AS SELECT); likewise by yvo_remove, yvo_blob_get_and_remove,
 * yvo_blob_remove_if, the tag changes of tag.h and ATTACH TAGS and DETACH
 * TAGS. A failure before every node prepared is never this code for the
 * statements above: the transaction was rolled back, nothing of it was
 * applied, and it may be run again. The removals and tag changes, whose
 * nodes apply each change as it arrives and take it back at the rollback,
 * send that rollback again to a node that has not confirmed it, within the
 * handle's time-out; a node that never confirmed it may still hold its
 * part, and the call answers this code: "The changes failed (...) and were
 * rolled back, but node N (...) has not confirmed the rollback: its part of
 * the changes may stand. The handle sends the rollback again at its next
 * calls; when it reaches the node, it takes back only what no later write
 * has changed. Read the entries before making the call again." What another
 * client wrote over that part meanwhile (rows into a table the call made,
 * an entry linked to its tag, the name written again) stays. */
#define yvo_e_transaction_partial_failure ((yvo_error_t)0xB200002Cu)
/* Another client holds a lock on the entry. */
#define yvo_e_resource_locked ((yvo_error_t)0xB200002Du)
/* The cluster has this operation turned off. */
#define yvo_e_operation_disabled ((yvo_error_t)0xB200002Eu)
/* Not allowed in the current state. */
#define yvo_e_operation_not_permitted ((yvo_error_t)0xB200002Fu)
/* The user lacks the right for this entry. The last error (and a refused
 * statement's error_message) names what was refused on the line after the
 * code's text, from what the library asked: "User 'reader_north' lacks
 * SELECT on table 'fleet_south_s1'." (one line per right, the first five
 * entries and then how many more); nothing when the handle logs no user in. */
#define yvo_e_access_denied ((yvo_error_t)0xB2000037u)
/* Refused: it would load the cluster too much. */
#define yvo_e_query_too_complex ((yvo_error_t)0xB2000040u)
/* Part of the call failed, part may have succeeded.
 * - The writes of integer.h and blob.h (put, update, add, merge,
 *   get-and-update, the swaps), PUT through yvo_query, yvo_ts_set_ttl and
 *   yvo_detach_tag: the request reached the node and its answer was lost,
 *   late or unreadable; the change was made once or not at all, and the
 *   last error says so: "Adding to integer 'i': the request reached node N
 *   (...); its answer was lost; the addition may have been made. Read the
 *   integer before making the call again." (see integer.h, blob.h).
 * - yvo_remove (and the removals of blob.h): the entry is kept, but some of
 *   its tag links may have been removed (see removal.h).
 * - yvo_exp_batch_push* in the fast and async modes (and INSERT or IMPORT
 *   through yvo_query): the connection was lost after some rows were sent;
 *   some or all of them may be stored. The push is not sent again by the
 *   library. Read the range back before sending again.
 * - yvo_query of a SELECT: the result table holds the rows of the parts
 *   that answered; the last error says what failed.
 * - yvo_query of a DELETE: some node may have carried it out while it
 *   failed on another (a node whose answer was lost is first sent the
 *   request again within the handle's time-out). The last error says which: "the request reached
 *   node N (...); its answer was lost; the rows may have been deleted" (the
 *   outcome on node N is unknown), or "node A deleted its rows; node B (...)
 *   refused it: its rows are kept". A DELETE may be run again: it deletes
 *   what is left. Over several tables, the result table gives each table's
 *   return code (0 for those emptied, the failure, then skipped); run it
 *   again for the tables not emptied.
 * - yvo_query of CREATE TABLE, ALTER TABLE ... ADD, DROP COLUMN, RENAME
 *   COLUMN or SET TTL (and yvo_ts_create*, yvo_ts_set_ttl): the request that changes the definition
 *   may have reached the node that holds it, and its answer was lost. The
 *   request is sent once more; a second answer that is a success, or that
 *   finds the definition asked for, makes the call a success (the lost
 *   answer is logged at level info, see log.h). A creation (without IF NOT
 *   EXISTS) that finds the table asked cannot tell it from one that stood
 *   before: "Creating table 't': the request reached node N (...); its
 *   answer was lost; a table of this definition exists; it may have been
 *   created by this statement or may have existed before." (with tags,
 *   none attached: "Its tags 'a' were not attached."). Otherwise: "Creating table 't': the
 *   request reached node N (...); its answer was lost; the table may have
 *   been created." ("Adding columns to table 't'", "Dropping columns of",
 *   "Renaming columns of": "the columns may have been added", "dropped",
 *   "renamed"; "Setting the time to live of table 't'", "the time to live
 *   may have been set"), or, when the second sending was refused and the definition
 *   is not the one asked, "...; sent again, it was refused (...), and what
 *   the table holds now cannot be told apart from another client's change;
 *   ...". Read the definition before running the statement again.
 * - yvo_query of CREATE USER: the user is sent to every node at once, and
 *   an answer lost or garbled, or a node that failed or could not be
 *   reached, may leave it registered on the others: "Creating user 'u': the
 *   request may have reached some nodes before it failed; the user may be
 *   registered there. The user security file 'path' is kept. Read the users
 *   (SHOW USER 'u') before running the statement again."
 *   A refused CREATE USER takes back only its own file: when another
 *   CREATE USER of the same path put its file there meanwhile, that file
 *   stays. A program that stops while CREATE USER waits for the cluster
 *   leaves the file it replaced under a hidden second name beside the path
 *   (".name.<16 hex digits>.tmp", in the old file's mode); the next
 *   CREATE USER of that path removes it.
 *   DROP USER and ALTER USER, likewise: "Dropping users 'a', 'b': the
 *   request may have reached some nodes before it failed; the change may
 *   have been made there. Read the users (SHOW USERS) before running the
 *   statement again." ("Altering users").
 * - yvo_query of GRANT and REVOKE: a change of an entry's privileges whose
 *   answer was lost after it may have reached the node, or came back
 *   unreadable, is sent once more (each sending within the handle's
 *   time-out); a second answer that is a success makes the call a success.
 *   Otherwise: "Granting privileges on 't' to 'u': the request reached node
 *   N (...); its answer was lost; sent again, it failed (...); the
 *   privileges may have been granted. Read the grants (SHOW GRANTS ON t)
 *   before running the statement again." ("Revoking privileges on 't' from
 *   'u'", "revoked"; ", handed down to 'e'" for an entry a tag marks). The
 *   pairs before it keep their change, those after it were not sent.
 * - yvo_query of DROP TABLE: "Dropping table 't': the request reached node
 *   N (...); its answer was lost; its rows were erased, and the table may
 *   have been dropped." ("its answer could not be read" for an answer that
 *   came back unreadable);
 *   "Dropping table 't': erasing its rows failed (...); the table is kept,
 *   but its rows may have been erased on some nodes." (run it again to drop
 *   the table); "Dropping table 't': the table is dropped; removing its tag
 *   links failed (...): links to it may be left on some nodes. The
 *   statement must not be run again."
 * - yvo_purge_all: some nodes purged, or may have, while others refused it
 *   or were not reached (see admin.h); run it again to purge what is left.
 * - yvo_query of ALTER TABLE ... DROP COLUMN once the columns are dropped
 *   (committed): erasing their values failed on some node. "DROP COLUMN of
 *   table 't', erasing the dropped columns' values: the request reached
 *   node N (...); its answer was lost; the values may still be stored
 *   there." or "...: node A erased its values; node B (...) was not
 *   reached: its values are kept, under no column.", then "The columns are
 *   dropped from the table. The statement must not be run again." The table
 *   never lists a column whose values were erased.
 * - yvo_query of ALTER TABLE ... SET TTL and yvo_ts_set_ttl once the time
 *   to live is set: moving the table's rows to the buckets it names stopped
 *   on a fault. "The time to live of table 't' is set to N s, but K of its
 *   M shards still hold rows in buckets named by an earlier time to live
 *   (...): run the statement again to move them." Every shard is moved
 *   whole or not at all, and every reader gives each row once meanwhile;
 *   run again, the change goes on where it stopped and moves nothing twice.
 *   Every row moved, a marker of the move that could not be removed (its
 *   node silent past the handle's time-out) is said: "The time to live of
 *   table 't' is set to N s and its rows are moved to the buckets it names,
 *   but the marker of the move (...) could not be removed: ... Run the
 *   statement again to remove it." (a success leaves none that holds other
 *   clients).
 *   A write that compares a shard's stored rows (a truncating or
 *   deduplicating push, IMPORT with DEDUPLICATE, DELETE ... WHERE DUPLICATE,
 *   TRIM TABLE) finishes the move first, or is refused with "A change of
 *   the time to live of table 't' is unfinished: ... Run ALTER TABLE ...
 *   SET TTL (or yvo_ts_set_ttl) on the table again with its time to live;
 *   nothing was written."; while another client moves the table's rows it
 *   waits for it within the handle's time-out, then is refused with
 *   yvo_e_resource_locked, "Another client is moving the rows of table
 *   't' ... This write would not meet the rows still under an earlier time
 *   to live: nothing of it was written; send it again once that change is
 *   done." A push that is not transactional whose shards a change of the
 *   time to live kept refusing answers yvo_e_partial_failure: "A change of
 *   the time to live of table 't' by another client ran while this push
 *   was sent: the nodes refused the R rows of S of its shards, which are not
 *   written; the other rows of the push are. Sending those rows again is
 *   safe (...)." (docs/query-language.md, "ALTER TABLE").
 * A definition statement's other failures changed nothing: "Could not
 * insert columns into table 't'.", "Could not drop columns of table 't'.",
 * "Could not rename columns of table 't'.", "Could not drop table 't'."
 * with the node's or the connection's code (yvo_e_connection_refused: the
 * request never reached the node), yvo_e_alias_already_exists for CREATE
 * TABLE of a table that existed before, yvo_e_alias_not_found ("Could not
 * find table 't'."), yvo_e_column_not_found ("Table 't' does not contain
 * column 'c'."). */
#define yvo_e_partial_failure ((yvo_error_t)0xB2000049u)

/* Input. */

/* The caller's buffer cannot hold the result. */
#define yvo_e_buffer_too_small ((yvo_error_t)0xC100000Bu)
/* An index past the end, e.g. of a reader's columns. */
#define yvo_e_out_of_bounds ((yvo_error_t)0xC1000019u)
/* A wrong argument; the last error names it and why. */
#define yvo_e_invalid_argument ((yvo_error_t)0xC2000018u)
/* NULL, a closed handle, or no handle at all. */
#define yvo_e_invalid_handle ((yvo_error_t)0xC200001Cu)
/* A name beginning with "..", kept for the cluster. */
#define yvo_e_reserved_alias ((yvo_error_t)0xC200001Du)
/* No current row or entry, or a closed iterator. */
#define yvo_e_invalid_iterator ((yvo_error_t)0xC200001Fu)
/* The entry exceeds the node's size limit. */
#define yvo_e_entry_too_large ((yvo_error_t)0xC200002Bu)
/* A name or text over its limit (1024 bytes for names). */
#define yvo_e_alias_too_long ((yvo_error_t)0xC2000035u)
/* A key or credentials file that cannot be used. */
#define yvo_e_invalid_crypto_key ((yvo_error_t)0xC2000041u)
/* The query text is not valid. */
#define yvo_e_invalid_query ((yvo_error_t)0xC2000042u)
/* The regular expression is not valid. */
#define yvo_e_invalid_regex ((yvo_error_t)0xC2000043u)
/* The cluster does not know the user. */
#define yvo_e_unknown_user ((yvo_error_t)0xC2000044u)
/* A code variable that no call has set. */
#define yvo_e_uninitialized ((yvo_error_t)0xC300FFFFu)

/* Connection. */

/* No address of the URI could be resolved. */
#define yvo_e_host_not_found ((yvo_error_t)0xD2000005u)
/* No answer within the handle's time-out. */
#define yvo_e_timeout ((yvo_error_t)0xD200000Au)
/* The node closed the connection. */
#define yvo_e_connection_reset ((yvo_error_t)0xD200000Fu)
/* The ring is changing (a node joins or leaves, or the handle's view of the
 * ring has no owner for the entry); try again later. */
#define yvo_e_unstable_cluster ((yvo_error_t)0xD2000012u)
/* A passing failure (a node answered that it cannot serve the request now,
 * or the system had no resource at that moment); try again.
 *
 * What to do on these two: any call that reaches the cluster may answer
 * them. With a stabilization wait (yvo_option_set_stabilization_max_wait,
 * options.h) the library connects to the ring again and runs the call again
 * itself, up to three times; a call whose effect depends on how often it
 * runs (an add, a compare-and-swap, a creating put) only where the failure
 * shows that nothing was applied. Without one (the default), or when those
 * passes did not help, the call returns the code: wait and call again,
 * with growing pauses (from about 100 ms, doubling to a few seconds), for
 * as long as the program can wait; a ring settles within the time a node
 * takes to join or leave. Before calling a write again, read whether it
 * applied where the last error says it may have (yvo_e_partial_failure). */
#define yvo_e_try_again ((yvo_error_t)0xD2000017u)
/* The handle was never connected. */
#define yvo_e_not_connected ((yvo_error_t)0xD200001Bu)
/* The network failed. */
#define yvo_e_network_error ((yvo_error_t)0xD2000047u)
/* No node listens at the address. */
#define yvo_e_connection_refused ((yvo_error_t)0xD300000Eu)

/* Local system. */

/* A message larger than the input buffer. */
#define yvo_e_network_inbuf_too_small ((yvo_error_t)0xE2000046u)
/* A local system call failed. */
#define yvo_e_system_local ((yvo_error_t)0xE3000001u)
/* A fault inside the library. */
#define yvo_e_internal_local ((yvo_error_t)0xE3000002u)
/* The library ran out of memory. */
#define yvo_e_no_memory_local ((yvo_error_t)0xE3000003u)

/* Remote system. */

/* The nodes' clocks disagree; may be repeated. */
#define yvo_e_clock_skew ((yvo_error_t)0xF2000036u)
/* The cluster refused the user or its key. */
#define yvo_e_login_failed ((yvo_error_t)0xF2000038u)
/* A node interrupted the operation. */
#define yvo_e_interrupted ((yvo_error_t)0xF2000045u)
/* A node's asynchronous pipeline is full: slow down. */
#define yvo_e_async_pipe_full ((yvo_error_t)0xF200004Au)
/* A node's system call failed. */
#define yvo_e_system_remote ((yvo_error_t)0xF3000001u)
/* A fault inside a node. */
#define yvo_e_internal_remote ((yvo_error_t)0xF3000002u)
/* A node ran out of memory. */
#define yvo_e_no_memory_remote ((yvo_error_t)0xF3000003u)
/* Not available (in this library, or for this table). */
#define yvo_e_not_implemented ((yvo_error_t)0xF3000011u)
/* A node's disk is full. */
#define yvo_e_no_space_left ((yvo_error_t)0xF3000033u)
/* The user's disk quota is used up. */
#define yvo_e_quota_exceeded ((yvo_error_t)0xF3000034u)
/* A node found corrupted data. */
#define yvo_e_data_corruption ((yvo_error_t)0xF3000048u)

/* The English text of a code: a constant text that lives as long as the
 * process; never NULL, never to be freed. A code without a text of its own
 * gets the text of its origin, or "An unknown error occurred." when it has
 * no known origin. Thread safe. */
YVO_API const char * yvo_error(yvo_error_t code);

YVO_EXTERN_C_END

#endif /* YVO_ERROR_H */
