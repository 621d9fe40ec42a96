#include "query/prepare/validate_copy_select.hpp"

#include "language/parse/reserved.hpp"

#include <variant>

namespace yvo::query {

namespace {

yvo_error_t check_item(const client_function & item, error_trace & trace)
{
    const auto * column = std::get_if<identifier>(&item.expression.base());
    if (column == nullptr) {
        trace.append_error("COPY supports only direct column (see '{}').", item.expression.print());
        return yvo_e_not_implemented;
    }
    if (column->name.empty()) {
        if (column->qualifier.empty()) return yvo_e_ok;
        trace.append_error("COPY cannot select qualified column '{}'.", column->str());
        return yvo_e_not_implemented;
    }
    if (column->name.starts_with('$')) {
        if (column->name == reserved::identifier::timestamp.name ||
            column->name == reserved::identifier::table.name)
            return yvo_e_ok;
        trace.append_error("COPY cannot select reserved column '{}'.", column->name);
        return yvo_e_not_implemented;
    }
    if (!column->qualifier.empty()) {
        trace.append_error("COPY cannot select qualified column '{}'.", column->str());
        return yvo_e_not_implemented;
    }
    if (column->name == "*") {
        trace.append_error("COPY cannot select *");
        trace.append_error(
            "List the columns to copy, as in COPY (SELECT $timestamp, a, b FROM t) INTO 'f.csv' "
            "FORMAT CSV; SHOW TABLE t names them.");
        return yvo_e_not_implemented;
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t validate_copy_select::execute() const
{
    const ast::parsed_select & select = statement.select;
    error_trace & trace = prepared.errors;
    const auto refuse = [&](std::string_view message, yvo_error_t code) {
        trace.append_error(message);
        return code;
    };
    if (select.from.left_tables.size() != 1)
        return refuse("COPY supports exactly one source table.", yvo_e_invalid_query);
    if (!std::holds_alternative<named_identifier>(select.from.left_tables.front()))
        return refuse("COPY requires a table name as source.", yvo_e_invalid_query);
    if (select.from.type != join_type::none)
        return refuse("COPY does not support JOIN clauses.", yvo_e_not_implemented);
    if (!select.group_by.empty())
        return refuse("COPY does not support GROUP BY clause.", yvo_e_not_implemented);
    if (select.interpolation) return refuse("COPY does not support interpolation.", yvo_e_not_implemented);
    if (select.pivot) return refuse("COPY does not support PIVOT clause.", yvo_e_not_implemented);
    if (!select.order_by.empty())
        return refuse("COPY does not support ORDER BY clause.", yvo_e_not_implemented);
    if (!is_literal_true(select.prewhere))
        return refuse("COPY does not support PREWHERE clause.", yvo_e_not_implemented);
    if (!is_literal_true(select.where))
        return refuse("COPY does not support WHERE clause.", yvo_e_not_implemented);
    if (!is_literal_true(select.having))
        return refuse("COPY does not support HAVING clause.", yvo_e_not_implemented);
    if (select.restrict_to.restriction != kernel::restriction_type::none)
        return refuse("COPY does not support RESTRICT TO clause.", yvo_e_not_implemented);
    for (const client_function & item : select.select_list)
        if (const yvo_error_t code = check_item(item, trace); code != yvo_e_ok) return code;
    if (!statement.overwrite)
        return refuse("Appending to existing file is not yet supported.", yvo_e_not_implemented);
    return yvo_e_ok;
}

} // namespace yvo::query
