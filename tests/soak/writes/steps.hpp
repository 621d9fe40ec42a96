#pragma once

// One write of the road: a statement or a push, drawn from the seed and the
// model, held whole (its rows, columns and conditions) so that a failing
// sequence can be run again with some of its steps left out.

#include "soak/calls.hpp"
#include "soak/random.hpp"
#include "soak/writes/durations.hpp"
#include "soak/writes/probe_plan.hpp"
#include "soak/writes/table_state.hpp"

#include <yvo/batch_push.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace yvo::soak::writes {

enum class step_kind : std::uint8_t
{
    insert,
    push,
    import_csv,
    import_parquet,
    update,
    delete_rows,
    delete_duplicates,
    trim,
    add_column,
    rename_column,
    drop_column,
    drop_table,
    create_table,
    // ALTER TABLE ... SET TTL, and yvo_ts_set_ttl.
    set_ttl,
    set_ttl_call,
    // At the bounds (probes.hpp): a shard size, a symbol's length, an int64
    // result written by INSERT or UPDATE.
    shard_probe,
    symbol_probe,
    insert_bound,
    update_bound,
};

const char * step_name(step_kind kind);

struct step
{
    step_kind kind = step_kind::insert;
    std::string table;
    // The columns the rows' cells stand for (INSERT's list, the pushed
    // columns, a file's), a created table's definition, the added column.
    std::vector<column> columns;
    std::vector<row> rows;
    // A push's mode; IMPORT's PUSH_MODE (fast or async).
    yvo_exp_batch_push_mode_t mode = yvo_exp_batch_push_transactional;
    deduplication dedup = deduplication::disabled;
    // Compared for duplicates by a push or DELETE ... WHERE DUPLICATE;
    // empty: every column.
    std::vector<std::string> compared;
    // A truncating push's ranges; the one IN range of UPDATE, DELETE, TRIM.
    std::vector<second_range> ranges;
    std::optional<condition> where;
    std::vector<assignment> sets;
    // RENAME COLUMN from `column_name` to `new_name`; DROP COLUMN of
    // `column_name`.
    std::string column_name;
    std::string new_name;
    std::int64_t shard_seconds = 3600;
    // The unit SHARD_SIZE writes the shard size in.
    std::string shard_unit = "s";
    probe_plan probe;
    // The duration of SET TTL, or of a created table's TTL clause (none:
    // no clause); the milliseconds yvo_ts_set_ttl is given.
    std::vector<duration_term> ttl;
    std::uint64_t ttl_ms = 0;
};

// The statement, or what the push sends.
std::string step_text(const step & s);

// What the model says of a step's answer.
struct expectation
{
    bool accepted = true;
    // False when the model cannot tell what the step does on the tables as
    // they are (a step run out of the sequence it was drawn in).
    bool certain = true;
    // Of a push in async mode: its rows are written later.
    bool later = false;
};

// Applies the step to the model as its success would, when the model has it
// succeed; says whether it must.
expectation apply(table_states & tables, const step & s);

// Runs the step on `handle`; files and staging tables go to `folder` and
// take names of `lane` (0 or 1: the handle's).
answer run(yvo_handle_t handle, const step & s, const std::filesystem::path & folder, int lane);

// Faults of the known kind a run may leave out (--skip):
//   unknown-column-where  a DELETE or UPDATE whose WHERE names a column the
//                         table lacks (refused; the road expects nothing
//                         changed)
//   null-duplicates       a NULL written as NULL (the road then makes
//                         NULLs only by leaving columns out, ADD COLUMN
//                         and SET NULL)
//   push-order-dedup      a deduplicating push by columns without
//                         $timestamp whose rows are not in time order
//   literal-first-update  an UPDATE value `k + c` or `k * c`
//   wide-truncate         a truncating push over 1970 to 2262 (into a
//                         table of daily shards)
//   update-beside-write   an UPDATE at once with another write into the
//                         same table on the other handle
//   ttl-beside-rows       a time to live set on a table that holds rows
//                         (a shard's later rows go into an entry named by
//                         the new time to live, which deduplication,
//                         WHERE DUPLICATE and a truncating push do not
//                         meet together with the earlier one)
const std::vector<std::string> & skippable_features();

struct draw_options
{
    std::set<std::string> skipped;
    std::vector<std::string> table_names;
};

// The next step, drawn from the model's tables.
step draw_step(const table_states & tables, random_source & chance, const draw_options & options);
// CREATE TABLE of `table`, with columns and a shard size drawn.
step draw_creation(random_source & chance, const std::string & table);

// The names the road's tables and columns take beside the short ones: the
// longest the interface takes (1024 bytes), and names it refuses (1025
// bytes, a leading "..").
const std::string & longest_table_name();
const std::vector<std::string> & refused_table_names();
const std::string & longest_column_name();
const std::vector<std::string> & refused_column_names();
// A step to run beside `first` on the other handle: a row write on any
// table, or a change of definitions on another table than first's.
step draw_partner(const table_states & tables, random_source & chance, const draw_options & options,
                  const step & first);
// Whether two steps may run at once on two handles, the model taking them
// in either order.
bool may_race(const step & a, const step & b);

} // namespace yvo::soak::writes
