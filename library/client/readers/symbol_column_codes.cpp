#include "client/readers/symbol_column_codes.hpp"

#include <numeric>
#include <vector>

namespace yvo {

void reserve_extra(timeseries_payload<slice> & payload, std::size_t count)
{
    const std::size_t wanted = payload.values.size() + count;
    if (payload.time_offsets.capacity() < wanted) {
        time_offsets_vector grown;
        grown.reserve(wanted);
        grown.assign(payload.time_offsets.begin(), payload.time_offsets.end());
        payload.time_offsets = std::move(grown);
    }
    if (payload.values.capacity() < wanted) {
        column_vector<slice> grown;
        grown.reserve(wanted);
        grown.assign(payload.values.begin(), payload.values.end());
        payload.values = std::move(grown);
    }
}

void stable_sort(timeseries_payload_base<slice> & payload)
{
    const auto & offsets = payload.time_offsets;
    if (std::is_sorted(offsets.begin(), offsets.end())) return;
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    time_offsets_vector sorted_offsets;
    column_vector<slice> sorted_values;
    sorted_offsets.reserve(order.size());
    sorted_values.reserve(order.size());
    for (const std::size_t from : order) {
        sorted_offsets.push_back(payload.time_offsets[from]);
        sorted_values.push_back(payload.values[from]);
    }
    payload.time_offsets = std::move(sorted_offsets);
    payload.values = std::move(sorted_values);
}

} // namespace yvo

namespace yvo::client::detail {

timeseries_payload_set<slice> symbols_of_codes(const timeseries_payload_set<std::int64_t> & codes,
                                               const sym::sym_code_bimap & known)
{
    timeseries_payload_set<slice> symbols;
    symbols.reserve(codes.size());
    for (const auto & source : codes) {
        // Payloads of one base time (one per reply) become one.
        auto target = symbols.lower_bound(
            timeseries_payload<slice>{{source.shard_size, source.base_time, {}, {}, {}}, {}});
        if (target == symbols.end() || target->base_time != source.base_time) {
            timeseries_payload<slice> fresh;
            fresh.shard_size = source.shard_size;
            fresh.base_time = source.base_time;
            target = symbols.insert(target, std::move(fresh));
        }
        // The set orders by base time only, which the changes below keep.
        auto & payload = const_cast<timeseries_payload<slice> &>(*target);
        reserve_extra(payload, source.values.size());
        for (std::size_t k = 0; k < source.values.size(); ++k) {
            const std::int64_t code = source.values[k];
            slice symbol;
            if (code != sym::null_code)
                if (const auto found = known.code_to_symbol.find(code);
                    found != known.code_to_symbol.end() && !found->second.empty())
                    symbol = payload.arena.clone(slice{std::string_view{found->second}});
            payload.time_offsets.push_back(source.time_offsets[k]);
            payload.values.push_back(symbol);
        }
        if (!payload.values.empty()) stable_sort(payload);
    }
    return symbols;
}

} // namespace yvo::client::detail
