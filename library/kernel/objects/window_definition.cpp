#include "kernel/objects/window_definition.hpp"

#include <stdexcept>

namespace yvo::kernel {

window_info::column make_window_column(const column_mapping & mapping)
{
    const auto * bytes = static_cast<const char *>(mapping.name.data());
    if (bytes == nullptr && mapping.name.size() != 0)
        throw std::logic_error("a column name without bytes cannot have a length");
    window_info::column result;
    if (mapping.name.size() != 0) result.name.assign(bytes, mapping.name.size());
    result.type = static_cast<std::uint8_t>(mapping.type);
    return result;
}

window_info make_window_info(const ts_aggregated & aggregated)
{
    window_info info;
    info.partition_columns.reserve(aggregated.durations.size());
    for (const auto index : aggregated.durations)
        info.partition_columns.push_back(static_cast<ts_column_index>(index.count()));
    info.window_size = aggregated.window_size;
    info.hop_size = aggregated.hop_size;
    info.watermark = aggregated.watermark.count();

    info.columns.reserve(aggregated.partition_columns.size());
    // A flat map keeps its first entry of a key: emplace drops the others.
    for (const auto & source : aggregated.partition_columns)
        info.columns.emplace(source.index, make_window_column(source));

    info.aggregations.reserve(aggregated.columns.size());
    for (const auto & output : aggregated.columns) {
        window_info::column column = make_window_column(output.column);
        info.aggregations.emplace(
            output.column.index,
            window_info::aggregation{output.aggregation, output.index, std::move(column.name), column.type});
    }
    return info;
}

} // namespace yvo::kernel
