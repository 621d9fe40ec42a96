#include "query/select/as_tables_columns.hpp"

#include "query/select/aggregation_columns.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"

namespace yvo::query {

namespace {

std::size_t as_tables_vector_length(const temporary_table::column & values) noexcept
{
    return std::visit([](const auto & v) { return v.size(); }, values);
}

// The storage a kind fills; any other throws std::bad_variant_access.
struct as_tables_point_copy
{
    timestamped_column & column;
    const std::vector<yvo::timespec> * stamps;
    yvo::timespec reference;

    yvo::timespec time_of(std::size_t i) const { return stamps == nullptr ? reference : (*stamps)[i]; }

    template <typename T, typename Value> void copy(const std::vector<Value> & values) const
    {
        auto & storage = std::get<yvo::detail::result_column_storage<T>>(column.storage);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if constexpr (std::is_same_v<Value, std::string>)
                storage.push_back(time_of(i), make_shared_buffer(slice{std::string_view{values[i]}}));
            else if constexpr (std::is_same_v<Value, slice>)
                storage.push_back(time_of(i), make_shared_buffer(values[i]));
            else
                storage.push_back(time_of(i), values[i]);
        }
    }

    void operator()(const std::vector<std::int64_t> & values) const { copy<std::int64_t>(values); }
    void operator()(const std::vector<double> & values) const { copy<double>(values); }
    void operator()(const std::vector<std::string> & values) const { copy<shared_buffer>(values); }
    void operator()(const std::vector<slice> & values) const { copy<shared_buffer>(values); }
    void operator()(const std::vector<yvo::timespec> & values) const { copy<yvo::timespec>(values); }
};

} // namespace

yvo_error_t resolve_as_tables(intermediate_results & results, const table_info::function_map & requested,
                              const temporary_table & source, yvo::timespec reference)
{
    const std::vector<yvo::timespec> * stamps = nullptr;
    if (const auto found = source.columns.find("$timestamp"); found != source.columns.end()) {
        stamps = std::get_if<std::vector<yvo::timespec>>(&found->second);
        if (stamps == nullptr) {
            results.errors.append_error("$timestamp column in AS_TABLES(...) query should be of type '{}'",
                                        "timestamp");
            return yvo_e_incompatible_type;
        }
        // Every row needs its time: a longer vector would read past them.
        for (const auto & [name, values] : source.columns)
            if (as_tables_vector_length(values) != stamps->size()) {
                results.errors.append_error(
                    "column '{}' in AS_TABLES(...) query has {} values but $timestamp has {}", name,
                    as_tables_vector_length(values), stamps->size());
                return yvo_e_invalid_argument;
            }
    }
    for (const auto & [function, info] : requested) {
        if (function.aggregation != aggregation_type::none) {
            results.errors.append_error("Aggregations with AS_TABLES(...) are not yet implemented");
            return yvo_e_not_implemented;
        }
        if (static_cast<std::uint8_t>(info.column.type) >
            static_cast<std::uint8_t>(kernel::column_type::symbol))
            return yvo_e_internal_local;
        const auto values = source.columns.find(function.column.name);
        if (values == source.columns.end()) continue;
        auto & held = results.native_columns[function];
        if (!held)
            held = std::make_shared<timestamped_column>(info.column.type == kernel::column_type::symbol
                                                            ? yvo_query_result_string
                                                            : detail::value_kind_of(info.column.type));
        held->aggregation = function.aggregation;
        const std::size_t before = held->size();
        std::visit(as_tables_point_copy{*held, stamps, reference}, values->second);
        results.scanned_point_count += held->size() - before;
    }
    return yvo_e_ok;
}

} // namespace yvo::query
