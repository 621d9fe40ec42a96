#pragma once

// The steps of the clients road's clients (clients_road.hpp): what each
// writes or reads, and what its answer was. A step is plain data, so that
// the second process gets its steps as lines of text and hands back its
// answers the same way (step_text.cpp).
//
// Every row of a round's table is `$timestamp, k INT64, w INT64`: k names
// the row (the client, the step and the row's place), w its value, which
// an UPDATE changes. Rows lie in two regions of the same shards: the shared
// one, where every client adds rows at the same few times (rows at one time
// must come back in the order they were pushed), and each client's own,
// at times no other client writes (a nanosecond lane of its own), where its
// deduplicating and truncating writes meet only its own rows.

#include <yvo/yvo.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

enum class step_kind : std::uint8_t
{
    // New rows of the shared region.
    push_transactional,
    push_fast,
    push_async,
    insert,
    // The client's own rows of the shared region, by k.
    update,
    remove,
    // The client's own region.
    push_drop,
    push_upsert,
    push_truncate,
    import_deduplicated,
    // New rows of the shared region: IMPORT without DEDUPLICATE, and a fast
    // push with the asynchronous client flag, whose rows the handle sends
    // after the call returned; then the call that waits for the handle's
    // such pushes, which reports a failure of theirs (ttl_phases.hpp).
    import_plain,
    push_async_client,
    wait_pushes,
    // Reads of the whole table: SELECT in time order, the bulk reader, its
    // Arrow stream, the local and the random reader, COPY to a file,
    // yvo_query_to_arrow.
    select_rows,
    bulk_read,
    bulk_arrow_read,
    local_read,
    random_read,
    copy_rows,
    query_arrow,
};

const char * step_name(step_kind kind) noexcept;
bool is_read(step_kind kind) noexcept;

struct step_row
{
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;
    std::int64_t k = 0;
    std::int64_t w = 0;

    auto operator<=>(const step_row &) const = default;
};

struct client_step
{
    step_kind kind = step_kind::select_rows;
    // The rows a write adds, in the order given.
    std::vector<step_row> rows;
    // UPDATE and DELETE: the rows of k in [low, high); UPDATE sets w to
    // `value`. A truncating push: the time range [low, high) in
    // nanoseconds since the epoch, which its rows replace. A deduplicating
    // push goes in the fast mode when `value` is 1 (else transactional).
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t value = 0;
    // IMPORT: DEDUPLICATE = UPSERT (else DROP).
    bool upsert = false;
    // The pause before it, in microseconds.
    std::int64_t pause_us = 0;
};

// What a step answered, and, for a read that answered 0, what it handed out.
struct step_answer
{
    // On the steady clock, which every process of the machine shares.
    std::int64_t started_ns = 0;
    std::int64_t ended_ns = 0;
    std::chrono::nanoseconds took() const noexcept { return std::chrono::nanoseconds{ended_ns - started_ns}; }
    yvo_error_t code = yvo_e_ok;
    std::string message;
    std::vector<step_row> rows;
    // Problems the step found at once (a file COPY wrote that does not
    // read back, a reader's blocks of another shape).
    std::vector<std::string> problems;
};

// A write without a transaction (a fast or asynchronous push, IMPORT, which
// pushes fast, a deduplicating push in the fast mode): a failure may have
// written part of it.
bool writes_without_transaction(const client_step & step) noexcept;

// "step 3 of client 1 (push fast of 12 rows)"
std::string step_text(const client_step & step);

// One line each, and back; false for a line that does not read.
std::string step_line(const client_step & step);
bool read_step_line(const std::string & line, client_step & step);
std::string answer_lines(const step_answer & answer);
// The lines after the first, one a row, are `answer.rows.size()` many:
// `read_answer_head` reads the first and says how many follow.
bool read_answer_head(const std::string & line, step_answer & answer, std::size_t & rows);
bool read_answer_row(const std::string & line, step_row & row);

} // namespace yvo::soak
