#include "query/executors/outcome_words.hpp"

#include "log/emit.hpp"

namespace yvo::query {

yvo_error_t word_outcome(error_trace & trace, const client::outcome & outcome)
{
    if (outcome.made() || outcome.known.empty()) return outcome.code;
    log::emit(log::level::error, "{}", outcome.known);
    trace.append_error(outcome.known);
    return outcome.code;
}

} // namespace yvo::query
