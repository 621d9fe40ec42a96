#include "query/prepare/locate_timezones.hpp"

#include "language/parse/expression_walk.hpp"
#include "time/timezone.hpp"

#include <variant>

namespace yvo::query {

namespace {

template <typename Tree> using zone_node = variant::recursive_wrapper<unary_operation<Tree, at_time_zone>>;

// Locates the zone of every AT TIME ZONE under `node`. One applied directly
// to another is refused; one deeper inside another's operand is located like
// any other, so that execution finds every zone bound. Sub-selects are not
// entered.
template <typename Tree> yvo_error_t locate_zones(Tree & node, error_trace & errors)
{
    if (auto * held = std::get_if<zone_node<Tree>>(&node.base())) {
        auto & operation = held->get();
        if (std::holds_alternative<zone_node<Tree>>(operation.operand.base())) {
            errors.append_error("Nested AT TIME ZONE operations are not allowed");
            return yvo_e_not_implemented;
        }
        operation.op.zone_handle = util::locate_timezone(operation.op.zone);
        if (operation.op.zone_handle == nullptr) {
            errors.append_error("Invalid timezone specified: '{}'", operation.op.zone);
            return yvo_e_invalid_argument;
        }
        return locate_zones(operation.operand, errors);
    }
    yvo_error_t code = yvo_e_ok;
    for_each_operand(node, [&](Tree & operand) {
        if (code == yvo_e_ok) code = locate_zones(operand, errors);
    });
    return code;
}

} // namespace

yvo_error_t locate_timezones::execute() const
{
    prepared_.prewhere = clone(prewhere_);
    prepared_.where = clone(where_);
    prepared_.having = clone(having_);
    for (auto * condition : {&prepared_.prewhere, &prepared_.where, &prepared_.having})
        if (const yvo_error_t code = locate_zones(*condition, prepared_.errors); code != yvo_e_ok)
            return code;
    for (auto & item : prepared_.client_functions)
        if (const yvo_error_t code = locate_zones(item.expression, prepared_.errors); code != yvo_e_ok)
            return code;
    return yvo_e_ok;
}

} // namespace yvo::query
