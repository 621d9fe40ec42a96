#include "query/executors/show_tables.hpp"

#include "client/entries/alias_search.hpp"
#include "errors/result_code.hpp"
#include "query/executors/result_table.hpp"

#include <boost/sort/spreadsort/string_sort.hpp>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace yvo::query {

yvo_error_t execute_show_tables::execute()
{
    client::aliases_list listed;
    const yvo_error_t code = client::get_by_type(client, listed, kernel::entry_type::ts, request.limit);
    if (client::is_failure(code) && code != yvo_e_alias_not_found) return code;

    native_function identity;
    if (results.client_functions == nullptr || results.client_functions->empty() ||
        !get_native_function(results.client_functions->front().expression, identity))
        throw std::runtime_error("internal error: bad SHOW TABLES query content");
    timestamped_column & column =
        get_or_add_column(results.native_columns, identity, yvo_query_result_string, listed.size());

    std::vector<std::string_view> names;
    names.reserve(listed.size());
    for (const kernel::search_result & entry : listed.entries()) {
        std::string_view name{reinterpret_cast<const char *>(entry.alias.data()), entry.alias.size()};
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        names.push_back(name);
    }
    boost::sort::spreadsort::string_sort(
        names.begin(), names.end(),
        [](const std::string_view & name, std::size_t at) { return static_cast<unsigned char>(name[at]); },
        [](const std::string_view & name) { return name.size(); },
        [](const std::string_view & left, const std::string_view & right) { return left < right; });
    for (const std::string_view name : names)
        append_string_row(column, name);
    return yvo_e_ok;
}

} // namespace yvo::query
