#include "serialization/protocol/ts/aggregation_results.hpp"

#include "log/emit.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"
#include "serialization/aggregation/partial_results_reader.hpp"
#include "serialization/aggregation/values_tuple_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/query/identifier_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/variant_codec.hpp"

#include <boost/container_hash/hash.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace yvo::protocol::ts {

namespace {

using serialization::codec;
using serialization::read_view;

// A count that more than ten times the bytes left cannot be real: refused
// before anything is sized from it.
boost::system::error_code read_aggregation_count(read_view & input, std::uint64_t & count)
{
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count / 10 + (count % 10 != 0 ? 1 : 0) > input.size()) return serialization::truncated();
    return {};
}

// The parameter list's only use is to be refused: each parameter is read so
// that an undefined kind fails before the count is looked at, and printed
// for the log.
boost::system::error_code read_function_parameter(read_view & input, std::string & printed)
{
    std::uint8_t kind = 0;
    if (auto ec = serialization::detail::decode_variant_index(input, 3, kind)) return ec;
    if (kind == 0) {
        std::uint64_t value = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, value)) return ec;
        printed = fmt::format("{}", value);
        return {};
    }
    if (kind == 1) {
        std::uint64_t fields[5]{};
        for (auto & field : fields)
            if (auto ec = codec<std::uint64_t>::decode(input, field)) return ec;
        printed = fmt::format("duration({})", fmt::join(fields, ", "));
        return {};
    }
    std::string text;
    if (auto ec = codec<std::string>::decode(input, text)) return ec;
    printed = fmt::format("'{}'", text);
    return {};
}

boost::system::error_code read_function_path(read_view & input, query::json_path & path)
{
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    // Every step takes at least its kind byte.
    if (count > input.size()) return serialization::truncated();
    path.resize(static_cast<std::size_t>(count));
    for (auto & step : path) {
        std::uint8_t kind = 0;
        if (auto ec = serialization::detail::decode_variant_index(input, 2, kind)) return ec;
        if (kind == 0) {
            if (auto ec = codec<std::string>::decode(input, step.emplace<std::string>())) return ec;
        } else if (auto ec = serialization::detail::static_int_codec<std::int32_t>::decode(
                       input, step.emplace<std::int32_t>())) {
            return ec;
        }
    }
    return {};
}

template <typename Value> boost::system::error_code read_group_value(read_view & input, Value & value);

template <> boost::system::error_code read_group_value(read_view & input, slice & value)
{
    boost::asio::const_buffer bytes;
    if (auto ec = codec<boost::asio::const_buffer>::decode(input, bytes)) return ec;
    value = slice{bytes.data(), bytes.size()};
    return {};
}
template <> boost::system::error_code read_group_value(read_view & input, double & value)
{
    return codec<double>::decode(input, value);
}
template <> boost::system::error_code read_group_value(read_view & input, std::int64_t & value)
{
    return codec<std::int64_t>::decode(input, value);
}
template <> boost::system::error_code read_group_value(read_view & input, yvo::timespec & value)
{
    return codec<yvo::timespec>::decode(input, value);
}
// A tuple of no values is the empty key whatever fills the rest of its
// length; any other must be one well-formed tuple.
template <> boost::system::error_code read_group_value(read_view & input, aggregation::values_tuple & value)
{
    std::uint32_t length = 0;
    if (input.size() < sizeof length) return serialization::truncated();
    std::memcpy(&length, input.data(), sizeof length);
    if (length >= aggregation::values_tuple::header_size && input.size() >= length && input.data()[4] == 0) {
        value = {};
        serialization::consume(input, length);
        return {};
    }
    return codec<aggregation::values_tuple>::decode(input, value);
}

template <typename Value>
boost::system::error_code read_result_key(read_view & input, aggregated_result_key<Value> & key)
{
    if (auto ec = codec<yvo::timespec>::decode(input, key.timestamp)) return ec;
    if constexpr (std::is_same_v<Value, std::monostate>)
        return {};
    else
        return read_group_value(input, key.value);
}

template <typename Value>
boost::system::error_code read_ordered_results(read_view & input, aggregated_result_ordered<Value> & results)
{
    std::uint64_t count = 0;
    if (auto ec = read_aggregation_count(input, count)) return ec;
    results.clear();
    // Read whole first: what a failure leaves is then ordered like the rest.
    std::vector<aggregated_result_key<Value>> keys;
    typename aggregated_result_ordered<Value>::pool values;
    boost::system::error_code error;
    serialization::partial_results_reader reader;
    for (std::uint64_t i = 0; i < count && !error; ++i) {
        aggregated_result_key<Value> key;
        if ((error = read_result_key(input, key))) break;
        aggregation::partial_result value;
        if ((error = reader.read(input, value, values.size()))) break;
        keys.push_back(key);
        values.push_back(std::move(value));
    }
    if (const auto finished = reader.finish(values); finished && !error) error = finished;
    results.assign_unordered(keys, std::move(values));
    return error;
}

template <std::size_t... Kinds>
boost::system::error_code read_result_map(read_view & input, std::uint8_t kind, aggregated_result_map & map,
                                          std::index_sequence<Kinds...>)
{
    boost::system::error_code error;
    static_cast<void>(
        ((kind == Kinds ? (error = read_ordered_results(input, map.emplace<Kinds>()), true) : false) || ...));
    return error;
}

// Steps over `count` entries of one function's results, reading their
// keys into `keys` (the ones of equal keys once).
template <typename Value>
boost::system::error_code read_entry_keys(read_view & input, std::uint64_t count,
                                          std::set<aggregated_result_key<Value>> & keys)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        aggregated_result_key<Value> key;
        if (auto ec = read_result_key(input, key)) return ec;
        aggregation::partial_result value;
        if (auto ec = codec<aggregation::partial_result>::decode(input, value)) return ec;
        keys.insert(key);
    }
    return {};
}

// The entries of one function's results, each to `sink` as it is read. As
// in a map of them, of equal keys the first one stays: keys in ascending
// order (as nodes write them) meet only their neighbour; from the first key
// out of order on, every key is looked up among the ones taken, which are
// read again once.
template <typename Value>
boost::system::error_code read_entries_into(read_view & input, aggregated_entry_sink & sink)
{
    std::uint64_t count = 0;
    if (auto ec = read_aggregation_count(input, count)) return ec;
    const read_view start = input;
    std::optional<aggregated_result_key<Value>> previous;
    std::optional<std::set<aggregated_result_key<Value>>> taken;
    for (std::uint64_t i = 0; i < count; ++i) {
        aggregated_result_key<Value> key;
        if (auto ec = read_result_key(input, key)) return ec;
        aggregation::partial_result value;
        if (auto ec = codec<aggregation::partial_result>::decode(input, value)) return ec;
        if (!taken) {
            if (!previous || *previous < key) {
                previous = key;
                sink.take(key, std::move(value));
                continue;
            }
            if (*previous == key) continue;
            read_view again = start;
            if (auto ec = read_entry_keys(again, i, taken.emplace())) return ec;
        }
        if (!taken->insert(key).second) continue;
        sink.take(key, std::move(value));
    }
    return {};
}

template <std::size_t... Kinds>
boost::system::error_code read_result_entries(read_view & input, std::uint8_t kind,
                                              aggregated_entry_sink & sink, std::index_sequence<Kinds...>)
{
    boost::system::error_code error;
    static_cast<void>(
        ((kind == Kinds ? (error = read_entries_into<typename group_value_of_map<
                               std::variant_alternative_t<Kinds, aggregated_result_map>>::type>(input, sink),
                           true)
                        : false) ||
         ...));
    return error;
}

} // namespace

std::size_t aggregated_function_hash::operator()(const query::native_function & function) const noexcept
{
    std::size_t seed = static_cast<std::uint8_t>(function.aggregation);
    boost::hash_combine(seed, function.column.qualifier);
    boost::hash_combine(seed, function.column.name);
    for (const auto & step : function.column.json_path) {
        boost::hash_combine(seed, step.index());
        std::visit([&seed](const auto & value) { boost::hash_combine(seed, value); }, step);
    }
    return seed;
}

boost::system::error_code decode_native_function(read_view & input, query::native_function & value)
{
    std::uint8_t aggregation = 0;
    if (auto ec = codec<std::uint8_t>::decode(input, aggregation)) return ec;
    value.aggregation = static_cast<aggregation_type>(aggregation);
    auto & column = value.column;
    column = {};
    if (auto ec = codec<std::string>::decode(input, column.qualifier)) return ec;
    if (!column.qualifier.empty()) column.qualifier_id = compute_alias_id(column.qualifier);
    if (auto ec = codec<std::string>::decode(input, column.name)) return ec;
    // Fewer than five bytes cannot hold the marker, a path and the parameter
    // count: they are the parameter count.
    const auto & marker = codec<query::identifier>::json_marker;
    if (input.size() >= 5 && std::equal(marker.begin(), marker.end(), input.data())) {
        serialization::consume(input, marker.size());
        if (auto ec = read_function_path(input, column.json_path)) return ec;
    }
    std::uint64_t count = 0;
    if (auto ec = read_aggregation_count(input, count)) return ec;
    // Each parameter is kept as it is read: sized from the count, a reply of
    // a few MB could ask for ten strings a byte before its first parameter
    // failed to decode.
    std::vector<std::string> parameters;
    for (std::uint64_t i = 0; i < count; ++i)
        if (auto ec = read_function_parameter(input, parameters.emplace_back())) return ec;
    if (count != 0) {
        log::emit(log::level::error, "cannot deserialize the native function: expected no parameters got {}",
                  fmt::format("[{}]", fmt::join(parameters, ", ")));
        return serialization::make_error_code(serialization::error::inconsistent_result);
    }
    return {};
}

namespace {

// The results map, the entries of each function that `sink_of` gives a sink
// for (when there is a `sink_of`) handed to it instead. Of equal functions
// the first one stays, whichever way it went.
boost::system::error_code
decode_results(read_view & input, aggregated_results & value,
               const std::function<aggregated_entry_sink *(const query::native_function &)> * sink_of,
               bool & streamed)
{
    std::uint64_t count = 0;
    if (auto ec = read_aggregation_count(input, count)) return ec;
    value.clear();
    value.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, input.size())));
    constexpr auto kinds = std::make_index_sequence<std::variant_size_v<aggregated_result_map>>{};
    std::vector<query::native_function> sunk;
    for (std::uint64_t i = 0; i < count; ++i) {
        query::native_function function;
        if (auto ec = decode_native_function(input, function)) return ec;
        std::uint8_t kind = 0;
        if (auto ec = serialization::detail::decode_variant_index(
                input, std::variant_size_v<aggregated_result_map>, kind))
            return ec;
        const bool seen = value.contains(function) || std::ranges::find(sunk, function) != sunk.end();
        if (aggregated_entry_sink * sink = seen || sink_of == nullptr ? nullptr : (*sink_of)(function)) {
            streamed = true;
            sink->expect_kind(kind);
            if (auto ec = read_result_entries(input, kind, *sink, kinds)) return ec;
            sunk.push_back(std::move(function));
            continue;
        }
        aggregated_result_map results;
        if (auto ec = read_result_map(input, kind, results, kinds)) return ec;
        if (!seen) value.try_emplace(std::move(function), std::move(results));
    }
    return {};
}

} // namespace

boost::system::error_code decode_aggregated_results(read_view & input, aggregated_results & value)
{
    bool streamed = false;
    return decode_results(input, value, nullptr, streamed);
}

boost::system::error_code decode_aggregation_reply(read_view & input, evaluate_aggregation_result & value)
{
    if (auto ec = codec<std::uint64_t>::decode(input, value.count)) return ec;
    return decode_aggregated_results(input, value.results);
}

boost::system::error_code decode_aggregation_reply(
    read_view & input, evaluate_aggregation_result & value,
    const std::function<aggregated_entry_sink *(const query::native_function &)> & sink_of, bool & streamed)
{
    streamed = false;
    if (auto ec = codec<std::uint64_t>::decode(input, value.count)) return ec;
    return decode_results(input, value.results, &sink_of, streamed);
}

} // namespace yvo::protocol::ts
