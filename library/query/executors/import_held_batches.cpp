#include "query/executors/import_held_batches.hpp"

#include "log/emit.hpp"

#include <limits>

namespace yvo::query {

bool add_row_errors(const row_error_list & errors, error_sink & sink)
{
    for (const row_error_entry & error : errors) {
        const std::uint64_t row =
            error.row < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(error.row);
        if (sink.add_row_error({row, error.not_enough_cells})) return true;
    }
    return false;
}

batch_outcome & held_batches::hold(const error_sink & statement)
{
    const std::uint64_t remaining = statement.remaining();
    return *held_.emplace_back(
        std::make_unique<batch_outcome>(remaining > errors_ ? remaining - errors_ : 0));
}

bool held_batches::commit(error_sink & statement, std::vector<std::string> & messages)
{
    bool over = false;
    for (const auto & outcome : held_) {
        for (std::string & message : outcome->trace)
            messages.push_back(std::move(message));
        if (outcome->unsorted)
            log::emit(log::level::warning, "the input file is not sorted, performance may be affected");
        if ((over = statement.take(outcome->sink))) break;
    }
    held_.clear();
    errors_ = 0;
    return over;
}

} // namespace yvo::query
