#pragma once

// The typed requests and executors that are not built yet. A statement whose
// request or executors are pending is refused by the runner before it
// prepares anything (can_execute), so it sends nothing. Building one is
// removing its line here and including its own header in
// statement_steps.hpp.

#include "query/prepare/pipeline.hpp"

#include <yvo/error.h>

namespace yvo::query {

template <pass_name Name> struct pending_request
{
    template <typename... Args> yvo_error_t initialize(Args &&...) noexcept { return yvo_e_not_implemented; }
};

template <pass_name Name> struct pending_executor
{
    template <typename... Args> explicit pending_executor(Args &&...) noexcept {}
    yvo_error_t execute() const noexcept { return yvo_e_not_implemented; }
};

template <typename T> inline constexpr bool is_pending_step_v = false;
template <pass_name Name> inline constexpr bool is_pending_step_v<pending_request<Name>> = true;
template <pass_name Name> inline constexpr bool is_pending_step_v<pending_executor<Name>> = true;

// Requests of the maintenance, definition, user, grant, tag and SHOW
// statements, and of IMPORT (which reads through the import readers).

// Executors.
using execute_insert_from_results = pending_executor<"execute_insert_from_results">;
using execute_select_schema = pending_executor<"execute_select_schema">;

} // namespace yvo::query
