#include "client/tables/creation_rolled_back.hpp"

#include "errors/error_string.hpp"

#include <fmt/format.h>

namespace yvo::client {

outcome nothing_of_creation_stands(const yvo::alias<> & table, yvo_error_t error, created_table_state state,
                                   const std::string & note)
{
    return outcome::not_done(
        error, fmt::format("{}{}Creating table '{}': a step after the table was made failed ({}); the "
                           "statement's transaction was rolled back and the table reads {}: nothing of the "
                           "statement stands.",
                           note, note.empty() ? "" : "\n", table.name, error_string(error),
                           state == created_table_state::absent
                               ? "absent"
                               : "holding another definition than the statement's"));
}

} // namespace yvo::client
