#include "query/prepare/name_columns.hpp"

#include "util/string_hasher.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

namespace yvo::query {

std::string output_column_name(std::string_view written)
{
    std::string name;
    name.reserve(written.size());
    bool quoted = false;
    for (const char c : written) {
        if (c == '\'')
            quoted = !quoted;
        else if (c == '"' && !quoted)
            continue;
        name.push_back(c);
    }
    return name;
}

yvo_error_t name_columns::execute() const
{
    auto & items = prepared_.client_functions;
    prepared_.names.reserve(prepared_.names.size() + items.size());
    boost::unordered_flat_set<std::string, tools::string_hasher, tools::string_equal_to> given;
    given.reserve(items.size());
    std::uint64_t position = 0;
    for (auto & item : items) {
        auto name = output_column_name(item.alias.empty() ? item.text : item.alias);
        if (given.contains(name)) {
            prepared_.errors.append_error("Column names shall be unique (see '{}')", name);
            return yvo_e_invalid_query;
        }
        item.column_index = position++;
        given.insert(name);
        prepared_.names.push_back(std::move(name));
    }
    return yvo_e_ok;
}

} // namespace yvo::query
