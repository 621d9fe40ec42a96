#include "query_results/expressions/group_key_ids.hpp"

#include "query_results/expressions/execute_expression.hpp"
#include "query_results/group_by/group_clause.hpp"

#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace yvo::query {
namespace {

template <typename T> void append_bytes(std::string & out, const T & value)
{
    const auto at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// The cell's bytes, long enough to tell it from every other cell of its
// column and of the key columns after it: a text is preceded by its length.
void append_cell(std::string & out, const timestamped_column & column, std::size_t point)
{
    std::visit(
        [&](const auto & storage) {
            using value_type = typename std::remove_cvref_t<decltype(storage)>::value_type;
            const auto & value = storage.values[point];
            if constexpr (std::is_same_v<value_type, shared_buffer>) {
                const std::size_t size = value ? value->size() : 0;
                append_bytes(out, size);
                if (size != 0) out.append(reinterpret_cast<const char *>(value->data()), size);
            } else if constexpr (std::is_trivially_copyable_v<value_type>) {
                append_bytes(out, value);
            }
        },
        column.storage);
}

const group_clause::key_columns * key_columns_of(const group_clause & clause, const std::string & table)
{
    const auto found = clause.columns.find(table);
    return found == clause.columns.end() || found->second.empty() ? nullptr : &found->second;
}

} // namespace

std::vector<std::size_t> group_key_ids(const extract_native_members_visitor & visitor,
                                       const alias<std::string> & table, std::size_t points)
{
    const group_clause * clause = visitor.context().group_by;
    if (clause == nullptr) return {};
    const group_clause::key_columns * names = key_columns_of(*clause, table.name);
    if (names == nullptr) return {};
    std::vector<std::shared_ptr<timestamped_column>> keys;
    for (const auto & [index, name] : *names) {
        static_cast<void>(index);
        auto key = visitor.make_column(table, native_function{aggregation_type::none, identifier{name}});
        if (!key || key->size() != points) return {};
        keys.push_back(std::move(key));
    }
    std::unordered_map<std::string, std::size_t> numbers;
    std::vector<std::size_t> ids(points);
    std::string text;
    for (std::size_t p = 0; p < points; ++p) {
        text.clear();
        for (const auto & key : keys)
            append_cell(text, *key, p);
        ids[p] = numbers.try_emplace(text, numbers.size()).first->second;
    }
    return ids;
}

} // namespace yvo::query
