#pragma once

// What every operation of the soak works with, and the pieces they share:
// a timed call through the flat interface and its answer, the tables to
// write, the time literals of the query language.

#include "node/test_node.hpp"
#include "soak/calls.hpp"
#include "soak/entry_model.hpp"
#include "soak/model.hpp"
#include "soak/random.hpp"
#include "support/time_literal.hpp"

#include <yvo/yvo.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace yvo::soak {

struct soak_context
{
    test_node::cluster & nodes;
    yvo_handle_t handle;
    // Where COPY, IMPORT and CREATE USER put their files.
    std::filesystem::path folder;
    table_model & model;
    random_source & chance;
    std::vector<std::string> table_names;
    // The operations the stream draws from, by name ("insert", "update",
    // "push", ...; see operation_mix.cpp); empty: all of them.
    std::vector<std::string> only;
    // The second client: its changes of definitions run beside the reads of
    // `handle`.
    yvo_handle_t second_handle = nullptr;
    // The changes drawn there (soak_options::changes_beside_reads).
    std::vector<std::string> changes_beside_reads;
    // The single entries, tag links and times to live.
    entry_model & entries;
    // Whether the round set faults on the nodes: an answer a node gives of
    // its own then may be the fault's.
    bool under_faults = false;
};

// What one operation did and what its answer claims.
struct operation_result
{
    std::string kind;
    std::string statement;
    answer reply;
    outcome claimed = outcome::not_applied;
    // Faults found at once (a read that disagrees with the model, a file
    // COPY wrote that does not read back, ...).
    std::vector<std::string> problems;
};

// The result of an operation that found nothing to act on (no table, no
// user).
operation_result nothing_to_do(const char * kind);

// What a write's answer claims: a success applied it once; a partial
// failure, or an unconfirmed commit, once or not at all; any other failure
// nothing, unless `failure_may_have_written` (a write without a
// transaction keeps what it wrote before it failed).
outcome claimed_by(yvo_error_t code, bool failure_may_have_written = false);

// What the answer of a change of a single entry, a tag link or a time to
// live claims: a success (yvo_e_ok_created too) was applied once; "may have"
// answers once or not at all; any other failure nothing.
outcome entry_claim(yvo_error_t code);

// "127.0.0.1:P", the node that owns the entry on the ring: the address of
// its direct calls.
std::string owner_uri(soak_context & context, const std::string & entry);
// "127.0.0.1:P" of node `node`.
std::string node_uri(const soak_context & context, std::size_t node);

// The entries of one kind, drawn: integers and blobs each twice as often as
// each kind only PUT writes.
const std::vector<std::string> & drawn_entry_pool(random_source & chance);

// "2023-11-14T22:13:20"
using yvo::test::time_literal;
// "IN RANGE(from, to)"
std::string range_text(second_range range);

// The tables the model holds as present, and one of them drawn; empty when
// none is.
std::vector<std::string> present_tables(const soak_context & context);
// A table to create: mostly one the model has absent; sometimes one that
// exists, which must answer that it exists and change nothing.
std::string table_to_create(soak_context & context);
// The span of the rows of 1..3 operations from one drawn among those before
// `number`.
second_range drawn_range(random_source & chance, std::uint64_t number);

// "2023-11-14T22:13:20.000000000Z", a time as COPY writes it to CSV ->
// seconds; -1 when it is not that form.
std::int64_t csv_second(const std::string & text);

// The rows of a result of SELECT $timestamp, v, u (a NULL reads -1).
seen_table result_rows(const yvo_query_result_t & result);

// The bulk reader over `columns` (none: every column) of every row of
// `table`, on `handle`: `visit` sees each block it hands out; 0, or the code
// of the call that failed.
yvo_error_t bulk_read_blocks(yvo_handle_t handle, const std::string & table,
                             std::vector<const char *> columns,
                             const std::function<void(const yvo_exp_batch_push_table_data_t &)> & visit);

// The rows of v and u read so.
yvo_error_t bulk_read_rows(yvo_handle_t handle, const std::string & table, std::vector<seen_row> & rows);

} // namespace yvo::soak
