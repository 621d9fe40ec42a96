#pragma once

// What a client keeps from one call to the next, beside another client's
// change of its table, in a round of the clients road.
//
// Beside the round's changes: the local and the random reader of the
// round's table, made by a client before the clients start and read once
// the change run again and the read back are done, hand out the rows the
// read back gives (`round_readers`).
//
// On a table of the round's own (`kept_plan`), once the clients are done:
// one client's handle makes the local reader (read whole and streamed), the
// random reader (with a filter too) and a bulk reader it fetches, and reads
// the table once (which keeps its definition in the handle); the changing
// handle then drops the table and makes it again under its name with other
// columns (their order, their number, a type, the shard size), drops it,
// adds, renames or drops a column (one the readers read or another), or
// sets its time to live, and writes rows; then the client uses each
// object, pushes a row by name, and copies the table to CSV and to Parquet
// (under a codec drawn), files DuckDB reads back, and the Arrow project's
// readers the Parquet one (tests/duckdb/read_back.mjs). Each reader reads
// by the names it was made with (a renamed column goes on being read) or
// refuses naming the change within its bound; the bulk reader hands out
// the table as it stood; the push lands by name or is refused; each file
// names the columns of its SELECT and holds the table's rows, or the COPY
// is refused for a column the table lacks.

#include "soak/clients/client_steps.hpp"

#include "support/time_bound.hpp"

#include <yvo/yvo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yvo::soak {

struct kept_column
{
    std::string name;
    // "INT64", "DOUBLE", "STRING" or "SYMBOL(...)".
    std::string type;
};

struct kept_plan
{
    enum class change_kind : std::uint8_t
    {
        // DROP TABLE, then CREATE TABLE of the name with `after`'s columns
        // and `after_shard_s`.
        made_again,
        dropped,
        add_column,
        // RENAME COLUMN of `column`, one the readers do not read, or k.
        rename_other,
        rename_read,
        // DROP COLUMN of `column`, one the readers do not read, or v.
        drop_other,
        drop_read,
        // To `ttl_s_after` (0: none, through the call).
        set_ttl_statement,
        set_ttl_call,
    };

    bool drawn = false;
    std::string table;
    std::int64_t shard_s = 60;
    std::int64_t ttl_s = 0;
    // The columns after $timestamp; k and v (INT64) among them.
    std::vector<kept_column> before;
    std::size_t rows_before = 0;
    change_kind change = change_kind::add_column;
    std::vector<kept_column> after;
    std::int64_t after_shard_s = 60;
    std::string column;
    std::string renamed;
    std::int64_t ttl_s_after = 0;
    // The rows the changing handle writes after the change.
    std::size_t rows_after = 0;
    // The codec option of the Parquet COPY.
    int codec = 0;
};

// The name of the check (`--unchecked kept-objects`).
inline constexpr const char * kept_objects_check = "kept-objects";

// Drawn from the run's seed and the round's number alone, apart from the
// round's own draws.
kept_plan draw_kept_objects(std::uint64_t seed, std::uint64_t round, const std::string & table);
std::vector<std::string> kept_plan_lines(const kept_plan & plan);
// "DROP TABLE and CREATE TABLE", "RENAME COLUMN of a column read", ...
const char * kept_change_name(const kept_plan & plan) noexcept;

// What one kept object answered: its rows as "time|k|v" texts (time in
// nanoseconds since the epoch), or a file's header and lines.
struct kept_answer
{
    std::string what;
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::vector<std::string> rows;
    std::int64_t took_ns = 0;
    // Faults found at once (a file that does not read back, a reader's
    // columns of another shape).
    std::vector<std::string> problems;
};

struct kept_answers
{
    std::vector<kept_answer> answers;
    // Faults of the phase's own steps (a statement of the changing handle
    // refused, the table not made).
    std::vector<std::string> problems;
};

// `maker` makes and uses the objects, `changer` changes the table; the
// files go to `folder`.
kept_answers run_kept_objects(const kept_plan & plan, yvo_handle_t maker, yvo_handle_t changer,
                              const std::filesystem::path & folder);

// What the answers got wrong, each line "[kept-objects] ...".
std::vector<std::string> judge_kept_objects(const kept_plan & plan, const kept_answers & answers,
                                            const test::time_bound & call_bound);

// The readers of the round's table made before its changes.
class round_readers
{
  public:
    round_readers(yvo_handle_t handle, const std::string & table);
    ~round_readers();
    round_readers(const round_readers &) = delete;
    round_readers & operator=(const round_readers &) = delete;

    // Each read over `span` once the round is done, against the read back
    // (SELECT in time order on a fresh handle): the same rows, in the same
    // order, or nothing to compare when the read back failed.
    std::vector<std::string> judge_after(const yvo_ts_range_t & span, const step_answer & read_back,
                                         const test::time_bound & call_bound) const;

  private:
    yvo_handle_t handle_;
    yvo_local_table_t local_ = nullptr;
    yvo_random_reader_t random_ = nullptr;
    std::string made_;
};

} // namespace yvo::soak
