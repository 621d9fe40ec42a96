#include "node/engine/partial_result_bytes.hpp"

#include "node/wire_bytes.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string_view>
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
void append_frequency_key(std::string & out, double key)
{
    append_word(out, std::bit_cast<std::uint64_t>(key));
}
void append_frequency_key(std::string & out, std::int64_t key)
{
    append_word(out, static_cast<std::uint64_t>(key));
}
void append_frequency_key(std::string & out, const yvo::timespec & key)
{
    append_varint(out, static_cast<std::uint64_t>(key.tv_sec));
    append_varint(out, static_cast<std::uint64_t>(key.tv_nsec));
}
void append_frequency_key(std::string & out, const shared_buffer & key)
{
    out += wire_loose_buffer(key);
}

// Entries written one after another into `bytes`, each ending at its
// `ends`, appended to `out` in an order of their own bytes, so that a hash
// map always gives the same bytes. Ordered by their first eight bytes as a
// number (zeros past a shorter entry's end keep the order of the bytes),
// the whole entries where those are equal.
void append_entries_in_byte_order(std::string & out, const std::string & bytes,
                                  const std::vector<std::size_t> & ends)
{
    struct entry
    {
        std::uint64_t prefix = 0;
        std::uint32_t begin = 0;
        std::uint32_t size = 0;
    };
    std::vector<entry> entries;
    entries.reserve(ends.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        std::uint64_t prefix = 0;
        for (std::size_t i = begin; i < begin + 8; ++i)
            prefix = (prefix << 8) | (i < end ? static_cast<std::uint8_t>(bytes[i]) : 0U);
        entries.push_back(
            {prefix, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)});
        begin = end;
    }
    const auto whole = [&bytes](const entry & e) { return std::string_view{bytes}.substr(e.begin, e.size); };
    std::sort(entries.begin(), entries.end(), [&whole](const entry & a, const entry & b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : whole(a) < whole(b);
    });
    for (const auto & entry : entries)
        out += whole(entry);
}

template <typename T> std::string wire_data_point(const yvo::data_point<T> & point)
{
    return wire_fixed(point.timestamp.tv_sec) + wire_fixed(point.timestamp.tv_nsec) + word(point.count) +
           wire_point_value(point.value);
}

} // namespace partial_result_wire

std::string partial_result_bytes(const aggregation::partial_result & result)
{
    std::string out;
    append_partial_result_bytes(out, result);
    return out;
}

void append_partial_result_bytes(std::string & out, const aggregation::partial_result & result)
{
    using namespace aggregation;
    using namespace partial_result_wire;
    out += static_cast<char>(result.index());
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
                std::string entries;
                std::vector<std::size_t> ends;
                ends.reserve(alternative.counts.size());
                for (const auto & [key, occurrences] : alternative.counts) {
                    append_frequency_key(entries, key);
                    append_varint(entries, occurrences);
                    ends.push_back(entries.size());
                }
                append_varint(out, ends.size());
                append_entries_in_byte_order(out, entries, ends);
            } else if constexpr (std::is_same_v<alternative_type, yvo::qdigest<std::int64_t>> ||
                                 std::is_same_v<alternative_type, yvo::qdigest<double>>) {
                out += wire_fixed(alternative.compression) + wire_fixed(alternative.min) +
                       wire_fixed(alternative.max);
                std::string nodes;
                std::vector<std::size_t> ends;
                ends.reserve(alternative.nodes.size());
                for (const auto & [node, count] : alternative.nodes) {
                    append_varint(nodes, absl::Uint128Low64(node));
                    append_varint(nodes, absl::Uint128High64(node));
                    append_varint(nodes, count);
                    ends.push_back(nodes.size());
                }
                out += varint(alternative.total) + varint(ends.size());
                append_entries_in_byte_order(out, nodes, ends);
            } else if constexpr (std::is_same_v<alternative_type, yvo::tdigest>) {
                out += varint(alternative.compression) + varint(alternative.centroids.size());
                for (const auto & centroid : alternative.centroids)
                    out += wire_fixed(centroid.mean) + varint(centroid.count);
            } else {
                throw std::logic_error{"the node does not send this partial result"};
            }
        },
        result.as_variant());
}

} // namespace yvo::test_node
