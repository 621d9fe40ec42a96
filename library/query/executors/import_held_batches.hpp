#pragma once

// IMPORT's error report while a push is out: what each batch read since
// that push began adds to the statement is held back, and handed to the
// statement once the push is known to have gone through. If the push
// fails, the statement ends as it would have before reading those batches.

#include "formats/import_reader.hpp"
#include "query/executors/import_error_sink.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yvo::query {

// What one batch adds to the statement: its errors, its messages and
// whether it showed the file unsorted.
struct batch_outcome
{
    explicit batch_outcome(std::uint64_t limit) : sink{limit, unused} {}

    std::vector<std::string> unused;
    error_sink sink;
    std::vector<std::string> trace;
    bool unsorted = false;
};

// The batch's rows the reader left out; true when they exceed the limit.
bool add_row_errors(const row_error_list & errors, error_sink & sink);

class held_batches
{
  public:
    // The outcome of the next batch, whose limit is what the statement's
    // leaves after the errors of the batches held (as counted).
    batch_outcome & hold(const error_sink & statement);
    // Counts the errors of a held batch against the limits of the next ones.
    void count(const batch_outcome & outcome) noexcept { errors_ += outcome.sink.error_count(); }

    // Hands every held outcome to the statement, in the order read: its
    // messages after the statement's, a warning when it showed the file
    // unsorted, its errors into `statement`. True when the errors exceed the
    // statement's limit: the ones after the first that does are dropped, as
    // are the outcomes after it. Nothing is held afterwards.
    bool commit(error_sink & statement, std::vector<std::string> & messages);

  private:
    std::vector<std::unique_ptr<batch_outcome>> held_;
    std::uint64_t errors_ = 0;
};

} // namespace yvo::query
