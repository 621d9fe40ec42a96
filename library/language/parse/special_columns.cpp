#include "language/parse/special_columns.hpp"

#include "language/parse/reserved.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

namespace yvo::query {

namespace {

using column_type_map = boost::unordered_flat_map<
    std::string_view, kernel::column_type, boost::hash<std::string_view>, std::equal_to<std::string_view>,
    tbb::scalable_allocator<std::pair<const std::string_view, kernel::column_type>>>;

column_type_map make_column_type_map()
{
    using kernel::column_type;
    namespace id = reserved::identifier;
    namespace tb = reserved::table;
    return {
        {id::api_version.name, column_type::string},
        {id::node.name, column_type::string},
        {id::server_version.name, column_type::string},
        {id::table.name, column_type::string},
        {id::timestamp.name, column_type::timestamp},
        {tb::as_tables.name, column_type::string},
        {tb::multitables.name, column_type::string},
        {tb::none.name, column_type::string},
        {"bytes", column_type::int64},
        {"count", column_type::int64},
        {"disk_usage", column_type::int64},
        {"error count", column_type::int64},
        {"inherited privileges", column_type::int64},
        {"privileges", column_type::string},
        {"shard offset", column_type::int64},
        {"uid", column_type::int64},
        {"no.", column_type::int64},
        {"column", column_type::string},
        {"shard size", column_type::int64},
        {"symbol table", column_type::string},
        {"has $timestamp", column_type::string},
        {"type", column_type::string},
        {"ttl", column_type::int64},
        {"disabled", column_type::int64},
        {"super user", column_type::int64},
        {"user name", column_type::string},
        {"property", column_type::string},
        {"value", column_type::string},
        {"amount", column_type::double_},
        {"price", column_type::double_},
        {"side", column_type::string},
    };
}

} // namespace

kernel::column_type get_special_column_type(std::string_view name)
{
    static const column_type_map map = make_column_type_map();
    const auto found = map.find(name);
    return found == map.end() ? static_cast<kernel::column_type>(6) : found->second;
}

} // namespace yvo::query
