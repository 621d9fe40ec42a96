#ifndef YVO_OPTIONS_H
#define YVO_OPTIONS_H

/* Settings of one handle (yvo_option_*). Times are milliseconds. A setter
 * changes its setting only when it returns yvo_e_ok; a getter zeroes its
 * outputs first, so a failing call leaves them at 0 (NULL for texts). */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>

YVO_EXTERN_C_BEGIN

/* Wire compression. Value 2 is reserved and refused (yvo_e_not_implemented). */
typedef enum yvo_compression_t YVO_ENUM_BASE
{
    yvo_comp_none = 0,
    yvo_comp_fast = 1,
    yvo_comp_balanced = 3
} yvo_compression_t;

/* Session encryption. yvo_crypt_aes_gcm_256 is refused (yvo_e_not_implemented).
 * With security material (the cluster's public key and the user's
 * credentials, below) every connection starts with a handshake that logs
 * the user in without sending a secret key and derives session keys of that
 * connection's own.
 * yvo_crypt_aegis_256 then enciphers and authenticates every frame after the
 * handshake with those keys: a reply that is forged, changed on the way or
 * played back, from another connection or the same one, is refused
 * (yvo_e_login_failed, and the last error says that the reply failed
 * authentication; a change whose request went out answers
 * yvo_e_partial_failure instead: it may have been made).
 * yvo_crypt_none with security material protects the login only, not the
 * traffic: the frames after the handshake travel plain and unchecked, so
 * anyone on the path can read the requests and replies, forge, change or
 * replay a reply unnoticed (an earlier refusal played back is taken for the
 * node's), and play a recorded handshake to a later connection.
 * yvo_crypt_aegis_256 without security material fails every connection
 * (yvo_e_login_failed) before anything is sent. */
typedef enum yvo_encryption_t YVO_ENUM_BASE
{
    yvo_crypt_none = 0,
    yvo_crypt_aes_gcm_256 = 1,
    yvo_crypt_aegis_256 = 2
} yvo_encryption_t;

/* Compression of the Parquet files that the query engine writes (COPY ...
 * FORMAT PARQUET): snappy at its default level unless the handle is told
 * otherwise (yvo_option_set_parquet_compression, below). */
typedef enum yvo_parquet_compression_t YVO_ENUM_BASE
{
    yvo_parquet_comp_snappy = 0,
    yvo_parquet_comp_gzip = 1,
    yvo_parquet_comp_brotli = 2,
    yvo_parquet_comp_zstd = 3,
    yvo_parquet_comp_lz4 = 4,
    yvo_parquet_comp_none = 5
} yvo_parquet_compression_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_compression_t) == 4, "yvo_compression_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_encryption_t) == 4, "yvo_encryption_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_parquet_compression_t) == 4, "yvo_parquet_compression_t is 32 bits");

/* The level that stands for a Parquet codec's default level. */
#define yvo_parquet_default_compression_level ((int)(-2147483647 - 1))

/* Time-outs and waits. The time-out (at least 1000) is cut to whole seconds;
 * a wait is 0 or at least both 1000 and the current time-out (a time-out
 * set later does not check the waits again); a refused value gives
 * yvo_e_invalid_argument and a last error that names the bound.
 * The time-out (milliseconds, 300000 by default) bounds each exchange with
 * one node: a connection with its handshake, and a request until the last
 * byte of its reply. It does not bound a whole call: a statement or a push
 * that sends many requests may take longer, each request within it.
 * The transaction wait (360000 by default; 0: none) is how long a call that
 * a node answers yvo_e_conflict (another transaction holds the entry) or
 * yvo_e_clock_skew runs again, after pauses that grow from 50-250 ms by that
 * much each time; a read retries a conflict at most 5 times and within the
 * time-out. A call still refused then returns that code.
 * The stabilization wait (0 by default: off) lets a call whose connection
 * failed, or that met yvo_e_unstable_cluster, connect to the ring again and
 * run again, up to three times, each reconnection waiting for the ring at
 * most this long. A time-out is not such a failure: the node that left an
 * exchange unanswered is still on the ring, so the call ends with
 * yvo_e_timeout, the last error naming that node and the time-out (the bulk
 * reader's fetch, a SELECT and a COPY run again, reader.h). A call whose effect depends on how often it runs
 * (an add, a compare-and-swap, a creating PUT) runs again only where the failure shows that its request was
 * not applied. With 0, such a failure is the call's answer at once: the program decides (yvo_e_try_again and
 * yvo_e_unstable_cluster, error.h). */
YVO_API yvo_error_t yvo_option_set_timeout(yvo_handle_t handle, int timeout);
YVO_API yvo_error_t yvo_option_get_timeout(yvo_handle_t handle, int * timeout);
YVO_API yvo_error_t yvo_option_set_stabilization_max_wait(yvo_handle_t handle, int wait);
YVO_API yvo_error_t yvo_option_get_stabilization_max_wait(yvo_handle_t handle, int * wait);
YVO_API yvo_error_t yvo_option_set_transaction_max_wait(yvo_handle_t handle, int wait);
YVO_API yvo_error_t yvo_option_get_transaction_max_wait(yvo_handle_t handle, int * wait);

/* Buffers, connections and client threads. */
/* The largest reply the handle takes from a node, in bytes: 268435456
 * (256 MiB) by default, at least 1500. The handle drops the connection of a
 * reply that announces more. A read (the bulk reader and its Arrow output,
 * COPY ... TO, SELECT, the random and local table readers) whose answer from
 * a node is larger asks again in smaller pieces and still gives every row
 * once: the bulk reader sends the shards of a pass in halves down to one
 * shard, and one shard in pieces of its time down to a millisecond; SELECT
 * asks for each table's rows from the first to the last its nodes hold, the
 * random and local table readers for their ranges, each piece on its own: a
 * piece whose answer fits keeps its rows, one that does not is cut in two by
 * time, down to a millisecond. Only rows that no smaller piece leaves out
 * (one row larger than the buffer) fail the read with
 * yvo_e_network_inbuf_too_small and a message naming the table, the piece
 * that did not fit, the size announced and this limit. Other calls whose
 * reply is larger fail with it. Each piece asked again costs its nodes the
 * work of the refused answer: a buffer that holds a load of shards
 * (yvo_option_set_client_max_batch_load) reads fastest. */
YVO_API yvo_error_t yvo_option_set_client_max_in_buf_size(yvo_handle_t handle, size_t max_size);
YVO_API yvo_error_t yvo_option_get_client_max_in_buf_size(yvo_handle_t handle, size_t * max_size);
/* The nodes' incoming buffer. A push sends the rows of each shard in one
 * request of at most three quarters of it (192 MiB for 256 MiB); the rows of
 * one shard above that fail the push with yvo_e_network_inbuf_too_small, and
 * nothing of that shard is sent. The nodes' configuration
 * (network.max_in_buffer_size) raises it; shorter shards lower a shard's
 * rows. */
YVO_API yvo_error_t yvo_option_get_cluster_max_in_buf_size(yvo_handle_t handle, size_t * max_size);
/* How many connections to one node the handle keeps open for reuse: 16 by
 * default, from 2 to 100000. The limit is shared by the handle's two pools
 * (the calls' and the asynchronous pushes'), half each, so an odd count
 * reads back one lower (5 reads 4). A call that needs a connection when all
 * are lent out opens another; the ones above the limit close once their
 * request is answered. */
YVO_API yvo_error_t yvo_option_set_connection_per_address_soft_limit(yvo_handle_t handle, size_t max_count);
YVO_API yvo_error_t yvo_option_get_connection_per_address_soft_limit(yvo_handle_t handle, size_t * max_count);
/* The handle's own threads: its event-loop threads and at most this many
 * pool threads (README.md, "Use"). Only before the handle connects: a
 * connected handle refuses it with yvo_e_operation_not_permitted. 0 means
 * half the hardware threads, at least 1 (the default). */
YVO_API yvo_error_t yvo_option_set_client_max_parallelism(yvo_handle_t handle, size_t thread_count);
YVO_API yvo_error_t yvo_option_get_client_max_parallelism(yvo_handle_t handle, size_t * thread_count);
/* 0 means no limit. The end of a transaction (its precommit, commit or
 * rollback) sends each node at most this many of its entries in a message. */
YVO_API yvo_error_t yvo_option_set_client_max_batch_load(yvo_handle_t handle, size_t shard_count);
YVO_API yvo_error_t yvo_option_get_client_max_batch_load(yvo_handle_t handle, size_t * shard_count);
/* Off by default. When on, the single-entry reads (yvo_blob_get,
 * yvo_int_get and the double, string and timestamp gets) go to one of the
 * nodes that hold a copy of the entry, drawn at random with the nodes
 * nearer the caller's own address weighted more, instead of always to the
 * node that owns it; when that read fails, the owner is asked. Reads then
 * spread over the copies, and a copy may answer with a value that a write
 * of the last moments has not reached yet. Writes, queries and the readers
 * are not moved. */
YVO_API yvo_error_t yvo_option_enable_client_load_balancing(yvo_handle_t handle);
YVO_API yvo_error_t yvo_option_disable_client_load_balancing(yvo_handle_t handle);
YVO_API yvo_error_t yvo_option_get_client_load_balancing(yvo_handle_t handle, int * is_enabled);

/* Compression and encryption (what each encryption protects: yvo_encryption_t).
 * yvo_option_set_compression chooses how the frames the handle sends are
 * compressed: yvo_comp_none (the default) sends them plain, yvo_comp_fast
 * with LZ4, yvo_comp_balanced with zstd; the nodes answer as they choose.
 * It has no getter. A value above 3 gives yvo_e_invalid_argument, 2 or a
 * negative value yvo_e_not_implemented. */
YVO_API yvo_error_t yvo_option_set_compression(yvo_handle_t handle, yvo_compression_t compression);
YVO_API yvo_error_t yvo_option_set_encryption(yvo_handle_t handle, yvo_encryption_t encryption);
YVO_API yvo_error_t yvo_option_set_parquet_compression(yvo_handle_t handle,
                                                       yvo_parquet_compression_t compression);
YVO_API yvo_error_t yvo_option_set_parquet_compression_level(yvo_handle_t handle,
                                                             yvo_parquet_compression_t compression,
                                                             int level);
YVO_API yvo_error_t yvo_option_get_parquet_compression(yvo_handle_t handle,
                                                       yvo_parquet_compression_t * compression, int * level);

/* Queries, caches, time zone and user properties. */
/* The most entries a FIND (yvo_query_find, FROM FIND(...)), a prefix count
 * (yvo_prefix_count) or a count of tagged entries (yvo_get_tagged_count)
 * gathers: 100003 by default, at least 100 (a smaller count gives
 * yvo_e_invalid_argument). It has no getter. */
YVO_API yvo_error_t yvo_option_set_max_cardinality(yvo_handle_t handle, size_t max_cardinality);
/* The longest statement text yvo_query, yvo_query_validate, yvo_query_find
 * and yvo_query_split take, in bytes of UTF-8 (not characters): 100000 by
 * default, any value (0 refuses every text). A longer text gives
 * yvo_e_alias_too_long, "Got too big query (max N characters)", and a line
 * after it that names this option. */
YVO_API yvo_error_t yvo_option_set_query_max_length(yvo_handle_t handle, size_t max_length);
YVO_API yvo_error_t yvo_option_get_query_max_length(yvo_handle_t handle, size_t * max_length);
YVO_API yvo_error_t yvo_option_enable_user_properties(yvo_handle_t handle);
YVO_API yvo_error_t yvo_option_disable_user_properties(yvo_handle_t handle);
/* The table cache keeps, per table, the definition the cluster gave last:
 * its columns with their types and numbers, symbol tables, shard size and
 * time to live. A definition is kept for ttl_ms from when it was read, cut
 * to whole seconds (60 000 by default; below 1000 keeps nothing, and the
 * getter reads back the whole seconds: 1500 reads 1000), so that the
 * statements, readers and pushes of the next minute need not ask for it.
 * It may be older than the table: a push checks its columns against it and,
 * when they do not match, against the definition the cluster holds now,
 * before refusing anything, and a column another handle dropped or renamed
 * since is refused by the nodes, with the table and the column named
 * (batch_push.h). The cache belongs to the handle; an ALTER TABLE through
 * the handle drops that table's entry. A negative ttl_ms gives
 * yvo_e_invalid_argument. */
YVO_API yvo_error_t yvo_option_set_table_cache_ttl(yvo_handle_t handle, int ttl_ms);
YVO_API yvo_error_t yvo_option_get_table_cache_ttl(yvo_handle_t handle, int * ttl_ms);
/* The time zone of the handle's results (a name of the IANA database,
 * "Etc/UTC" by default; an unknown name gives yvo_e_invalid_argument). On a
 * handle of another zone, every timestamp cell that yvo_query gives back,
 * $timestamp, now and today included, is moved by the zone's offset at that
 * instant: it holds the zone's wall-clock time. Nothing else moves: ORDER
 * BY, OFFSET and LIMIT order and cut the instants (where a clock goes back,
 * a later row may show an earlier time), time literals and IN RANGE bounds
 * are UTC, time buckets are UTC days (their starts come back moved), and
 * INSERT ... VALUES, IMPORT, COPY, pushes and the readers write and read
 * UTC. INSERT INTO ... SELECT writes the instants its SELECT read, in UTC
 * (its result table shows them moved). A program that reads rows on such a
 * handle and writes them back itself moves them by the offset. */
YVO_API yvo_error_t yvo_option_set_timezone(yvo_handle_t handle, const char * timezone);
/* *timezone receives a handle-owned zero-terminated copy (yvo_release it). */
YVO_API yvo_error_t yvo_option_get_timezone(yvo_handle_t handle, const char ** timezone);

/* Security material: the cluster's public key ("P" and Base64), the user's
 * name and secret key ("S" and Base64), or both read from files. A change
 * drops the handle's connections. The material authenticates the login;
 * the traffic after it is enciphered and checked only with
 * yvo_crypt_aegis_256 (yvo_option_set_encryption), and travels plain and
 * unchecked with yvo_crypt_none.
 *
 * yvo_option_load_security_files reads the cluster public key file (the key
 * text, at most 1 024 bytes) and the user security file (a JSON object with
 * "username" and "secret_key", at most 65 536 bytes; the key in its "S" form
 * or as the Base64 alone, as CREATE USER ... USER_SECURITY_FILE writes it).
 * Each is opened once, without waiting, and checked on the opened file, a
 * symbolic link leading to the file it names: anything but a regular file
 * (a FIFO, a socket, a device, a folder) gives yvo_e_invalid_argument, a
 * file over its size yvo_e_invalid_crypto_key (the key file) or
 * yvo_e_invalid_argument (the user file), unread. The user security file
 * holds a secret: one whose permissions give group or others anything (not
 * 0600 or 0400) is refused with yvo_e_invalid_argument. The last error
 * names the file and what was found ("permissions 0644 are too open...").
 * Both files are checked before anything changes: a failure keeps the
 * material and the connections the handle had. */
YVO_API yvo_error_t yvo_option_set_cluster_public_key(yvo_handle_t handle, const char * public_key);
YVO_API yvo_error_t yvo_option_set_user_credentials(yvo_handle_t handle, const char * user_name,
                                                    const char * private_key);
YVO_API yvo_error_t yvo_option_load_security_files(yvo_handle_t handle, const char * cluster_public_key_file,
                                                   const char * user_credentials_file);

/* Cluster administration: need a handle that connected once (else
 * yvo_e_not_connected); a handle whose ring view is empty connects again to
 * the nodes of its last connection first.
 *
 * The asynchronous pipelines are the nodes' queues that
 * yvo_exp_batch_push_async writes into (batch_push.h): a node accepts the
 * rows there and writes them to its tables later. They have nothing to do
 * with yvo_exp_batch_push_flag_asynchronous_client_push, which is the
 * client's own sending in the background.
 * - yvo_option_set_cluster_async_flush: enabled not 0 turns on the
 *   pipelines' flushing on every node (sent to each node of the ring), 0
 *   turns it off.
 * - yvo_option_get_cluster_async_flush: *enabled becomes 1 when flushing is
 *   on at the first node of the ring, else 0; left 0 on failure.
 * - yvo_option_get_cluster_async_queue_length: *length becomes the sum, over
 *   every node of the ring, of the lengths of its pipelines' queues: 0 once
 *   they hold nothing more to write. A node that
 *   fails stops the sum: its error is returned, and *length holds the sum
 *   of the nodes asked before it. To wait until the rows of
 *   yvo_exp_batch_push_async are readable, poll it until it reads 0. */
YVO_API yvo_error_t yvo_option_set_cluster_async_flush(yvo_handle_t handle, int enabled);
YVO_API yvo_error_t yvo_option_get_cluster_async_flush(yvo_handle_t handle, int * enabled);
YVO_API yvo_error_t yvo_option_get_cluster_async_queue_length(yvo_handle_t handle, size_t * length);
YVO_API yvo_error_t yvo_option_cluster_enable_auto_compaction(yvo_handle_t handle);
YVO_API yvo_error_t yvo_option_cluster_disable_auto_compaction(yvo_handle_t handle);
YVO_API yvo_error_t yvo_option_cluster_tidy_memory(yvo_handle_t handle);

/* Memory of the whole process, whatever handle is passed.
 *
 * While its calls run, a handle keeps for the next call what its connections
 * used: of the idle connections to a node, the one that keeps the most (and
 * is lent first) its framing buffers and the buffer of its last large reply,
 * up to 64 MB each (a larger one goes back as the call ends), the others up
 * to 256 KB each; and the allocators keep the large blocks freed for the
 * next read, push or import of their size. Once no call of the handle has ended for 2 s, the handle
 * gives these back on a thread it already runs: its idle connections keep no
 * buffer, and the scalable allocator's kept blocks go back to the system and
 * the C heap is trimmed (both for the whole process). So an idle open handle
 * holds its connections, its tables' schemas, the objects handed out and not
 * yet released, and what
 * the C heap cannot give back: the free top of the heap of each thread that
 * ran the library's work (a handle's event-loop and pool threads, oneTBB's
 * workers, the callers' threads), which glibc keeps up to its own trim
 * threshold. A pool thread left idle for 5 s ends, so that a handle between
 * bursts of calls keeps none. The large buffers of IMPORT and COPY
 * that other threads than the caller's fill or free (the CSV reader's input,
 * COPY's blocks of rows) are mapped and leave the process when freed, so
 * they stay in no thread's C heap. Closing a handle gives back what it
 * holds and ends its threads, whose kept blocks go with them, then gives
 * the scalable allocator's kept blocks back to the system and trims the C
 * heap (for the whole process, as an idle handle does), so that what a
 * closed handle's work left does not wait for another handle's calls. After the last close no thread of the
 * library's own is left; oneTBB's workers, once started, stay (they are the process's).
 * yvo_option_client_tidy_memory does that at any time, and trims the C heap. The process's malloc settings
 * are left as the application set them.
 *
 * yvo_option_client_get_memory_info reports, one "label = number" line each,
 * in bytes unless counted:
 *   "TBB huge threshold bytes"  the size from which the scalable allocator
 *                               keeps freed blocks until a give-back (0 until
 *                               a block of that size was asked for);
 *   "TBB soft limit bytes"      the last limit that
 *                               yvo_option_set_client_soft_memory_limit
 *                               accepted (0: none);
 *   "TBB total count"           the blocks the library's byte buffers and
 *                               large tables hold now (the connections'
 *                               framing and reply buffers among them);
 *   "TBB total bytes"           the bytes of those blocks;
 *   "TBB max requested bytes"   the most those blocks held at once since the
 *                               process started;
 *   "TBB global large object cache bytes"  0: the scalable allocator does
 *                               not report its cache, which an idle handle
 *                               empties;
 * then glibc's malloc_info report (XML): for each heap ("arena") the free
 * bytes it holds ("rest") and what it holds from the system ("current"). */
YVO_API yvo_error_t yvo_option_set_client_soft_memory_limit(yvo_handle_t handle, size_t limit);
YVO_API yvo_error_t yvo_option_client_tidy_memory(yvo_handle_t handle);
/* *content receives a handle-owned report of content_length bytes, not
 * zero-terminated (NULL and 0 for an empty report). */
YVO_API yvo_error_t yvo_option_client_get_memory_info(yvo_handle_t handle, const char ** content,
                                                      size_t * content_length);

YVO_EXTERN_C_END

#endif /* YVO_OPTIONS_H */
