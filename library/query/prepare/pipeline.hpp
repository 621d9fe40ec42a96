#pragma once

// How a statement kind's preparation runs its passes. A pass is a small value
// built on the stack right before it runs, over references to what it works
// on; `execute()` returns a yvo_error_t and writes what it finds into the
// prerequest. The pipelines (prepare_prerequest.cpp) list, per statement
// kind, the passes in the order they run.

#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/statement_kind.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>
#include <type_traits>

namespace yvo::query {

// A pass that is not built yet. It takes whatever its real form will take,
// so that a pipeline is written once with every pass in place; a pipeline
// that holds one stops before running anything (run_pipeline). Building the
// pass is replacing its line in pending_passes.hpp by the real type.
template <std::size_t N> struct pass_name
{
    char text[N];
    constexpr pass_name(const char (&name)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
};

template <pass_name Name> struct pending_pass
{
    template <typename... Args> explicit pending_pass(Args &&...) noexcept {}
    yvo_error_t execute() const noexcept { return yvo_e_not_implemented; }
    static constexpr std::string_view name() noexcept { return Name.text; }
};

template <typename T> inline constexpr bool is_pending_pass_v = false;
template <pass_name Name> inline constexpr bool is_pending_pass_v<pending_pass<Name>> = true;

// Whether every pass the factories make is built.
template <typename... Factories>
inline constexpr bool
    passes_built_v = (!is_pending_pass_v<std::remove_cvref_t<std::invoke_result_t<Factories &>>> && ...);

// Runs `body`, turning a standard exception into yvo_e_internal_local after
// logging it; any other exception passes through. What the passes wrote into
// the prerequest stays there.
template <typename Body> yvo_error_t run_guarded(Body && body)
{
    try {
        return body();
    } catch (const std::exception & e) {
        log::emit(log::level::error, "exception caught during prerequest building: {}", e.what());
        return yvo_e_internal_local;
    }
}

// Runs the passes in order, each made by its factory right before it runs:
// a severe code (severity bits set) ends the run and is returned; a code of
// severity 0 lets the next pass run and is replaced by its code; the code
// of the last pass that ran is returned.
template <typename... Factories> yvo_error_t run_passes(Factories &&... make)
{
    yvo_error_t code = yvo_e_ok;
    ((code = client::is_failure(code) ? code : make().execute()), ...);
    return code;
}

// A statement kind's preparation: records the kind, then runs the passes
// under the exception guard. A pipeline holding a pass that is not built
// returns yvo_e_not_implemented before any pass runs, so it sends nothing.
template <typename... Factories>
yvo_error_t run_pipeline(prerequest & prepared, statement_kind kind, Factories &&... make)
{
    prepared.statement_kind = kind;
    if constexpr (!passes_built_v<Factories...>)
        return yvo_e_not_implemented;
    else
        return run_guarded([&] { return run_passes(make...); });
}

} // namespace yvo::query
