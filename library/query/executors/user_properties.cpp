#include "query/executors/user_properties.hpp"

#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/result_table.hpp"
#include "util/utf8.hpp"

#include <string>

namespace yvo::query {

namespace {

yvo_error_t check_user_property_text(std::string_view text) noexcept
{
    if (text.empty()) return yvo_e_invalid_argument;
    if (text.size() > max_user_property_size) return yvo_e_alias_too_long;
    if (!util::is_valid_utf8(text)) return yvo_e_invalid_argument;
    return yvo_e_ok;
}

} // namespace

yvo_error_t check_user_property_name(std::string_view name) noexcept
{
    if (const yvo_error_t code = check_user_property_text(name); code != yvo_e_ok) return code;
    if (name.starts_with('$') || name.starts_with("..")) return yvo_e_reserved_alias;
    return yvo_e_ok;
}

yvo_error_t check_user_property_value(std::string_view value) noexcept
{
    return check_user_property_text(value);
}

yvo_error_t execute_set_user_properties::execute()
{
    for (const ast::user_property_assignment & assignment : request.assignments) {
        if (const yvo_error_t code = check_user_property_name(assignment.name); code != yvo_e_ok) return code;
        if (const yvo_error_t code = check_user_property_value(assignment.value); code != yvo_e_ok)
            return code;
        if (const yvo_error_t code = client.properties().update_property(assignment.name, assignment.value);
            client::is_failure(code))
            return code;
    }
    return yvo_e_ok;
}

yvo_error_t execute_drop_user_properties::execute()
{
    for (const std::string & name : request.names) {
        if (const yvo_error_t code = check_user_property_name(name); code != yvo_e_ok) return code;
        if (const yvo_error_t code = client.properties().remove_property(name); client::is_failure(code))
            return code;
    }
    return yvo_e_ok;
}

yvo_error_t execute_show_user_properties::execute()
{
    const std::size_t rows = request.names.size();
    timestamped_column & names = get_or_add_column(results.native_columns, reserved::table::none, "property",
                                                   yvo_query_result_string, rows);
    timestamped_column & values = get_or_add_column(results.native_columns, reserved::table::none, "value",
                                                    yvo_query_result_string, rows);
    std::string value;
    for (const std::string & name : request.names) {
        if (const yvo_error_t code = client.properties().get_property(name, value); client::is_failure(code))
            return code;
        append_string_row(names, name);
        append_string_row(values, value);
    }
    return yvo_e_ok;
}

} // namespace yvo::query
