#pragma once

// The operations of the soak. Each draws what it does from the run's seed,
// runs it through the flat interface, records in the model what its answer
// claims and checks what it can at once (a read against the model, the
// file a COPY wrote).

#include "soak/operation_context.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

// Writes.
operation_result insert_values(soak_context & context, std::uint64_t number);
operation_result insert_select(soak_context & context, std::uint64_t number);
operation_result batch_push(soak_context & context, std::uint64_t number);
operation_result fast_push(soak_context & context, std::uint64_t number);
operation_result import_file(soak_context & context, std::uint64_t number);
operation_result update_rows(soak_context & context, std::uint64_t number);
operation_result delete_rows(soak_context & context, std::uint64_t number);
// Reads.
operation_result select_rows(soak_context & context, std::uint64_t number);
operation_result bulk_read(soak_context & context, std::uint64_t number);
operation_result copy_to_file(soak_context & context, std::uint64_t number);
// The local table reader and the random reader, on the run's handle, whose
// stabilization wait they keep within their bounds (read_operations.cpp).
operation_result local_table_read(soak_context & context, std::uint64_t number);
operation_result random_read(soak_context & context, std::uint64_t number);
// A read on the run's handle while the second handle changes the table's
// definition (ddl_beside_reads.cpp).
operation_result ddl_beside_read(soak_context & context, std::uint64_t number);
// A write or read on the run's handle while the second handle drops a table
// and makes it again under its name with other columns
// (table_made_again.cpp).
operation_result table_made_again(soak_context & context, std::uint64_t number);
// Definitions and users.
operation_result create_table(soak_context & context, std::uint64_t number);
operation_result create_table_with_tags(soak_context & context, std::uint64_t number);
operation_result drop_table(soak_context & context, std::uint64_t number);
operation_result add_column(soak_context & context, std::uint64_t number);
operation_result drop_column(soak_context & context, std::uint64_t number);
operation_result create_user(soak_context & context, std::uint64_t number);
operation_result drop_user(soak_context & context, std::uint64_t number);
operation_result grant(soak_context & context, std::uint64_t number);
operation_result revoke(soak_context & context, std::uint64_t number);
// Single entries, tag links and times to live (entry_operations.cpp).
operation_result integer_write(soak_context & context, std::uint64_t number);
operation_result blob_write(soak_context & context, std::uint64_t number);
operation_result remove_entry(soak_context & context, std::uint64_t number);
operation_result change_tags(soak_context & context, std::uint64_t number);
operation_result set_ttl(soak_context & context, std::uint64_t number);
// The writes and the removal of direct.h, on the entry's own node
// (direct_write_operations.cpp).
operation_result direct_write(soak_context & context, std::uint64_t number);
// The backups of direct.h, their progress and abort, on a node drawn
// (backup_operations.cpp).
operation_result node_backup(soak_context & context, std::uint64_t number);
// The tag changes outside one transaction: an empty list, the fast form
// (tag_list_operations.cpp).
operation_result set_tag_lists(soak_context & context, std::uint64_t number);
// PUT of every kind of entry (entry_put_operations.cpp).
operation_result put_entry(soak_context & context, std::uint64_t number);
// The changes of a blob beside its puts and updates: merge, the swaps,
// get-and-update, get-and-remove, remove-if (blob_change_operations.cpp).
operation_result blob_change(soak_context & context, std::uint64_t number);
// yvo_attach_tag and yvo_detach_tag (tag_single_operations.cpp).
operation_result tag_single(soak_context & context, std::uint64_t number);
// yvo_expires_at and yvo_expires_from_now (expiry_operations.cpp).
operation_result expiry_change(soak_context & context, std::uint64_t number);
// The listings and counts by affix and by tag, the tag iterator, the tags
// of an entry (listing_operations.cpp), and the other reads of single
// entries, the direct ones too (entry_read_operations.cpp), checked at once.
operation_result entry_listing(soak_context & context, std::uint64_t number);
operation_result entry_read(soak_context & context, std::uint64_t number);
// The reads of tables beside SELECT and the readers: a result copied and
// exported to Arrow, the bulk reader's Arrow stream, a table's description
// (table_read_operations.cpp).
operation_result table_read(soak_context & context, std::uint64_t number);
// yvo_ts_create, yvo_ts_create_ex, yvo_ts_insert_columns and its _ex form;
// the Arrow push; CREATE AGGREGATED TABLE and its DROP
// (table_call_operations.cpp).
operation_result ts_table_call(soak_context & context, std::uint64_t number);
operation_result arrow_push(soak_context & context, std::uint64_t number);
operation_result aggregated_table(soak_context & context, std::uint64_t number);
// The reads of the cluster's and the nodes' administration, and the
// maintenance commands that store nothing (cluster_admin_operations.cpp).
operation_result cluster_read(soak_context & context, std::uint64_t number);
operation_result maintenance(soak_context & context, std::uint64_t number);
// The erasing calls of tables, on tables of the soak's own that hold no rows
// (table_erase_operations.cpp).
operation_result table_erase(soak_context & context, std::uint64_t number);
// The raw table data calls and the symbol-table export and import
// (raw_table_operations.cpp).
operation_result raw_table_call(soak_context & context, std::uint64_t number);
// yvo_node_stop and yvo_node_interrupt_partition (node_call_operations.cpp).
operation_result node_stop(soak_context & context, std::uint64_t number);
operation_result node_interrupt(soak_context & context, std::uint64_t number);
// Brings back into the ring every node that a stop took out of it.
void start_stopped_nodes(soak_context & context);
// yvo_purge_all, in a round of its own (purge_round.cpp).
operation_result purge_everything(soak_context & context, std::uint64_t number);

// Whether the run's choice (soak_context::only) holds the operation of that
// name (operation_mix.cpp), and the operation run without a draw.
bool runs_operation(const soak_context & context, const std::string & name);
operation_result named_operation(soak_context & context, std::uint64_t number, const std::string & name);

// One operation drawn by weight, among `among` as well as the run's own
// choice (soak_context::only) when `among` is not empty; among the run's
// choice alone when the two share none.
operation_result drawn_operation(soak_context & context, std::uint64_t number,
                                 const std::vector<std::string> & among = {});

} // namespace yvo::soak
