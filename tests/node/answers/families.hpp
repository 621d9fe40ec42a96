#pragma once

// The families of answers of the test node, one file each
// (answers/<family>answers_.cpp). Each adds the carried messages it serves
// to the table; answers/families.cpp calls them all once.

namespace yvo::test_node {

class answer_table;
struct answer_context;
} // namespace yvo::test_node
namespace yvo::chord {
struct chord_carrier_request;
struct chord_carrier_reply;
} // namespace yvo::chord
namespace yvo::test_node {
// The description of a table or bucket (the entries answer the other names).
void serve_table_metadata(const chord::chord_carrier_request & request, answer_context & context,
                          chord::chord_carrier_reply & reply);

// System information; the chord messages themselves are answered apart.
void add_ring_answers(answer_table & table);
// Time-series tables: schemas, creation, removal, columns.
void add_table_answers(answer_table & table);
// Aggregations over a table's rows.
void add_aggregation_answers(answer_table & table);
// Row selections over a table's stored rows.
void add_select_answers(answer_table & table);
// Batch pushes of rows into tables.
void add_push_answers(answer_table & table);
// Bulk and random readers over tables.
void add_reader_answers(answer_table & table);
// Raw table chunks: put, key listing, iteration.
void add_raw_table_answers(answer_table & table);
// Single entries (blobs, integers, ...) and transaction state changes.
void add_entry_answers(answer_table & table);
// Searches and counts of a node's entries by alias or type.
void add_search_answers(answer_table & table);
// Requests sent straight to one node by its endpoint.
void add_direct_answers(answer_table & table);
// Backups of one node, to a folder on its machine.
void add_backup_answers(answer_table & table);
// Tags of entries.
void add_tag_answers(answer_table & table);
// Access-control lists of entries.
void add_acl_answers(answer_table & table);
// Cluster, node and user administration.
void add_admin_answers(answer_table & table);
// Trim and repair of tables over the whole ring.
void add_maintenance_answers(answer_table & table);

} // namespace yvo::test_node
