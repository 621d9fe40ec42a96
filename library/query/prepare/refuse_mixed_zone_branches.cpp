#include "query/prepare/refuse_mixed_zone_branches.hpp"

#include "language/parse/expression_walk.hpp"
#include "query/statement/shown_time_zone.hpp"

#include <date/tz.h>

#include <variant>

namespace yvo::query {
namespace {

bool is_null_literal(const expression & e) noexcept
{
    return std::holds_alternative<null_value>(e.base());
}

// The first IF of `e` (sub-selects aside) with one branch of local times and
// one of instants; null when there is none.
const expression * mixed_branches(const expression & e)
{
    if (const auto * node = std::get_if<ternary_node<conditional>>(&e.base())) {
        const auto & branches = node->get();
        const bool local_second = holds_local_times(branches.second);
        const bool local_third = holds_local_times(branches.third);
        const bool instants_second = !local_second && !is_null_literal(branches.second);
        const bool instants_third = !local_third && !is_null_literal(branches.third);
        if ((local_second && instants_third) || (local_third && instants_second)) return &e;
    }
    const expression * found = nullptr;
    for_each_operand(e, [&](const expression & operand) {
        if (found == nullptr) found = mixed_branches(operand);
    });
    return found;
}

} // namespace

yvo_error_t refuse_mixed_zone_branches::execute() const
{
    const auto [code, zone] = client_.get_timezone();
    // UTC moves no time: a mix there reads right.
    if (code != yvo_e_ok || zone == nullptr || zone == date::locate_zone("Etc/UTC") || zone->name() == "UTC")
        return yvo_e_ok;
    for (const client_function & item : prepared_.client_functions) {
        const expression * mixed = mixed_branches(item.expression);
        if (mixed == nullptr) continue;
        prepared_.errors.append_error("'{}' gives a time AT TIME ZONE made in one branch and a plain time in "
                                      "the other: on a handle of the "
                                      "time zone '{}' the plain times are shown moved into it and the others "
                                      "are not, so the item's cells "
                                      "would read in two zones. Write AT TIME ZONE in both branches (AT TIME "
                                      "ZONE '{}' shows the handle's "
                                      "own wall-clock time).",
                                      mixed->print(), zone->name(), zone->name());
        return yvo_e_invalid_query;
    }
    return yvo_e_ok;
}

} // namespace yvo::query
