#include "node/engine/partial_result_bytes.hpp"

#include "node/wire_bytes.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace partial_result_wire {

std::string wire_fixed(std::int64_t value)
{
    return word(static_cast<std::uint64_t>(value));
}
std::string wire_fixed(double value)
{
    return word(std::bit_cast<std::uint64_t>(value));
}

// A timestamp inside accumulations and change runs: two varints.
std::string wire_varint_time(const yvo::timespec & time)
{
    return varint(static_cast<std::uint64_t>(time.tv_sec)) + varint(static_cast<std::uint64_t>(time.tv_nsec));
}

std::string wire_byte_string(const shared_buffer & bytes)
{
    const auto view = bytes->view();
    return varint(view.size()) + std::string{reinterpret_cast<const char *>(view.data()), view.size()};
}

// A shared buffer outside data points: 0x04 and its bytes, 0x80 for none.
std::string wire_loose_buffer(const shared_buffer & bytes)
{
    return bytes ? "\x04" + wire_byte_string(bytes) : "\x80";
}

// A value of an adjacent-count or change run, by kind.
std::string wire_run_value(double value)
{
    return wire_fixed(value);
}
std::string wire_run_value(std::int64_t value)
{
    return wire_fixed(value);
}
std::string wire_run_value(const yvo::timespec & value)
{
    return wire_varint_time(value);
}
std::string wire_run_value(const shared_buffer & value)
{
    return wire_loose_buffer(value);
}

// A value inside a data point: a buffer is 0x80 and its bytes, 0x04 for none.
std::string wire_point_value(double value)
{
    return wire_fixed(value);
}
std::string wire_point_value(std::int64_t value)
{
    return wire_fixed(value);
}
std::string wire_point_value(const yvo::timespec & value)
{
    return wire_fixed(value.tv_sec) + wire_fixed(value.tv_nsec);
}
std::string wire_point_value(const shared_buffer & value)
{
    return value ? "\x80" + wire_byte_string(value) : "\x04";
}

// A frequency map's key: as in runs, but a timestamp is two varints too.
template <typename T> std::string wire_frequency_key(const T & key)
{
    return wire_run_value(key);
}

// The entries of a hash map in an order of their own bytes, so that a map
// always gives the same bytes.
std::string wire_entries_in_byte_order(std::vector<std::string> entries)
{
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto & entry : entries)
        out += entry;
    return out;
}

template <typename T> std::string wire_data_point(const yvo::data_point<T> & point)
{
    return wire_fixed(point.timestamp.tv_sec) + wire_fixed(point.timestamp.tv_nsec) + word(point.count) +
           wire_point_value(point.value);
}

} // namespace partial_result_wire

std::string partial_result_bytes(const aggregation::partial_result & result)
{
    using namespace aggregation;
    using namespace partial_result_wire;
    std::string out(1, static_cast<char>(result.index()));
    std::visit(
        [&](const auto & alternative) {
            using alternative_type = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, empty_result> ||
                          std::is_same_v<alternative_type, invalid_result>) {
            } else if constexpr (std::is_same_v<alternative_type, count_result>) {
                out += varint(alternative.count);
            } else if constexpr (std::is_same_v<alternative_type, yvo::data_point<shared_buffer>> ||
                                 std::is_same_v<alternative_type, yvo::data_point<double>> ||
                                 std::is_same_v<alternative_type, yvo::data_point<std::int64_t>> ||
                                 std::is_same_v<alternative_type, yvo::data_point<yvo::timespec>>) {
                out += wire_data_point(alternative);
            } else if constexpr (std::is_same_v<alternative_type, accumulation_result<double>>) {
                out += varint(alternative.count) + wire_fixed(alternative.value);
            } else if constexpr (std::is_same_v<alternative_type, accumulation_result<std::int64_t>>) {
                out += varint(alternative.count) + wire_fixed(alternative.value) +
                       wire_fixed(alternative.int_value);
            } else if constexpr (std::is_same_v<alternative_type, adjacent_count_result<shared_buffer>> ||
                                 std::is_same_v<alternative_type, adjacent_count_result<double>> ||
                                 std::is_same_v<alternative_type, adjacent_count_result<std::int64_t>> ||
                                 std::is_same_v<alternative_type, adjacent_count_result<yvo::timespec>>) {
                out += varint(alternative.count) + wire_run_value(alternative.first) +
                       wire_run_value(alternative.last) + wire_varint_time(alternative.first_timestamp) +
                       varint(alternative.adjacent_count);
            } else if constexpr (std::is_same_v<alternative_type, sum_of_abs_changes_result<double>> ||
                                 std::is_same_v<alternative_type, sum_of_abs_changes_result<std::int64_t>>) {
                out += varint(alternative.count) + wire_run_value(alternative.first) +
                       wire_run_value(alternative.last) + wire_varint_time(alternative.first_timestamp) +
                       wire_run_value(alternative.sum);
            } else if constexpr (std::is_same_v<alternative_type, product_result>) {
                out += varint(alternative.count) + wire_fixed(alternative.mantissa) +
                       wire_fixed(alternative.exponent);
            } else if constexpr (std::is_same_v<alternative_type, minmax_result<yvo::data_point<double>>> ||
                                 std::is_same_v<alternative_type,
                                                minmax_result<yvo::data_point<std::int64_t>>>) {
                out += varint(alternative.count) + wire_data_point(alternative.min) +
                       wire_data_point(alternative.max);
            } else if constexpr (std::is_same_v<alternative_type, moments<2>> ||
                                 std::is_same_v<alternative_type, moments<3>> ||
                                 std::is_same_v<alternative_type, moments<4>>) {
                out += varint(alternative.count);
                for (const double sum : alternative.sums)
                    out += wire_fixed(sum);
            } else if constexpr (std::is_same_v<alternative_type, frequency_map<shared_buffer>> ||
                                 std::is_same_v<alternative_type, frequency_map<double>> ||
                                 std::is_same_v<alternative_type, frequency_map<std::int64_t>> ||
                                 std::is_same_v<alternative_type, frequency_map<yvo::timespec>>) {
                std::vector<std::string> entries;
                for (const auto & [key, occurrences] : alternative.counts)
                    entries.push_back(wire_frequency_key(key) + varint(occurrences));
                out += varint(entries.size());
                out += wire_entries_in_byte_order(std::move(entries));
            } else if constexpr (std::is_same_v<alternative_type, yvo::qdigest<std::int64_t>> ||
                                 std::is_same_v<alternative_type, yvo::qdigest<double>>) {
                out += wire_fixed(alternative.compression) + wire_fixed(alternative.min) +
                       wire_fixed(alternative.max);
                std::vector<std::string> nodes;
                for (const auto & [node, count] : alternative.nodes)
                    nodes.push_back(varint(absl::Uint128Low64(node)) + varint(absl::Uint128High64(node)) +
                                    varint(count));
                out += varint(alternative.total) + varint(nodes.size());
                out += wire_entries_in_byte_order(std::move(nodes));
            } else if constexpr (std::is_same_v<alternative_type, yvo::tdigest>) {
                out += varint(alternative.compression) + varint(alternative.centroids.size());
                for (const auto & centroid : alternative.centroids)
                    out += wire_fixed(centroid.mean) + varint(centroid.count);
            } else {
                throw std::logic_error{"the node does not send this partial result"};
            }
        },
        result.as_variant());
    return out;
}

} // namespace yvo::test_node
