#pragma once

// The families of answers of the test node, one file each
// (answers/<family>_answers.cpp). Each adds the carried messages it serves
// to the table; answers/families.cpp calls them all once.

namespace yvo::test_node {

class answer_table;

// System information; the chord messages themselves are answered apart.
void add_ring_answers(answer_table & table);
// Time-series tables: schemas, creation, removal, columns.
void add_table_answers(answer_table & table);
// Batch pushes of rows into tables.
void add_push_answers(answer_table & table);
// Bulk and random readers over tables.
void add_reader_answers(answer_table & table);
// Raw table chunks: put, key listing, iteration.
void add_raw_table_answers(answer_table & table);
// Single entries (blobs, integers, ...) and transaction state changes.
void add_entry_answers(answer_table & table);
// Tags of entries.
void add_tag_answers(answer_table & table);
// Cluster, node and user administration.
void add_admin_answers(answer_table & table);

} // namespace yvo::test_node
