#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/final_result.hpp"

#include "errors/api_exception.hpp"
#include "errors/map_error.hpp"
#include "records/aggregation/null_values.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <cstring>
#include <limits>

namespace yvo::query {
namespace {

std::uint64_t word_of(const void * pointer) noexcept
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

yvo_point_result_t point(yvo_query_result_value_type_t type, std::uint64_t first,
                         std::uint64_t second) noexcept
{
    yvo_point_result_t result{};
    result.type = type;
    result.payload[0] = first;
    result.payload[1] = second;
    return result;
}

template <typename T> std::uint64_t bits_of(T value) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, &value, sizeof value);
    return word;
}

yvo_point_result_t bytes_point(yvo_query_result_value_type_t type, const shared_buffer & bytes) noexcept
{
    if (!bytes || bytes->data() == nullptr) return point(type, 0, 0);
    return point(type, word_of(bytes->data()), bytes->size());
}

template <typename Array>
yvo_point_result_t array_point(yvo_query_result_value_type_t type, const Array & array) noexcept
{
    if (!array.values) return point(type, 0, 0);
    return point(type, word_of(array.values->data()), array.values->size());
}

yvo_point_result_t point_of(const aggregation::final_value & value) noexcept
{
    using namespace aggregation;
    switch (value.index()) {
    case 1:
        return point(yvo_query_result_count, std::get<1>(value).count, 0);
    case 2:
        return bytes_point(yvo_query_result_blob, std::get<2>(value));
    case 3:
        return point(yvo_query_result_double, bits_of(std::get<3>(value)), 0);
    case 4:
        return point(yvo_query_result_int64, bits_of(std::get<4>(value).int_value), 0);
    case 5:
        return point(yvo_query_result_timestamp, bits_of(std::get<5>(value).tv_sec),
                     bits_of(std::get<5>(value).tv_nsec));
    case 6:
        return bytes_point(yvo_query_result_string, std::get<6>(value).value);
    case 7:
        return bytes_point(yvo_query_result_string, std::get<7>(value).value);
    case 8:
        return array_point(yvo_query_result_array_double, std::get<8>(value));
    case 9:
        return array_point(yvo_query_result_array_int64, std::get<9>(value));
    case 10:
        return array_point(yvo_query_result_array_timestamp, std::get<10>(value));
    case 11:
        return array_point(yvo_query_result_array_string, std::get<11>(value));
    case 12:
        return array_point(yvo_query_result_array_blob, std::get<12>(value));
    default:
        return point(yvo_query_result_none, 0, 0);
    }
}

bool fits(std::size_t storage_index, yvo_query_result_value_type_t type) noexcept
{
    switch (storage_index) {
    case 0:
        return type == yvo_query_result_int64 || type == yvo_query_result_count;
    case 1:
        return type == yvo_query_result_double;
    case 2:
        return type == yvo_query_result_blob || type == yvo_query_result_string;
    case 3:
        return type == yvo_query_result_timestamp;
    case 4:
        return type == yvo_query_result_array_double;
    case 5:
        return type == yvo_query_result_array_int64;
    case 6:
        return type == yvo_query_result_array_timestamp;
    case 7:
        return type == yvo_query_result_array_string;
    default:
        return type == yvo_query_result_array_blob;
    }
}

std::int64_t signed_word(std::uint64_t word) noexcept
{
    return static_cast<std::int64_t>(word);
}

template <typename T> std::span<const T> elements_of(const yvo_point_result_t & p) noexcept
{
    const auto * first = reinterpret_cast<const T *>(static_cast<std::uintptr_t>(p.payload[0]));
    if (first == nullptr) return {};
    return {first, static_cast<std::size_t>(p.payload[1])};
}

template <typename T> result_array<T> copy_elements(const yvo_point_result_t & p)
{
    const auto elements = elements_of<T>(p);
    return std::make_shared<const std::vector<T>>(elements.begin(), elements.end());
}

// Views of strings or blobs, with the bytes they view, in one shared object:
// the row stays readable however long the partial result it came from lives.
template <typename Record> struct owned_views
{
    std::vector<Record> views;
    yvo::buffer bytes;
};

const void * record_bytes(const yvo_string_t & r) noexcept
{
    return r.data;
}
const void * record_bytes(const yvo_blob_t & r) noexcept
{
    return r.content;
}
std::size_t length_of(const yvo_string_t & r) noexcept
{
    return r.length;
}
std::size_t length_of(const yvo_blob_t & r) noexcept
{
    return r.content_length;
}

template <typename Record> result_array<Record> copy_views(const yvo_point_result_t & p)
{
    const auto elements = elements_of<Record>(p);
    std::size_t total = 0;
    for (const auto & r : elements) {
        if (record_bytes(r) != nullptr) total += length_of(r);
    }
    auto owned = std::make_shared<owned_views<Record>>();
    owned->bytes = yvo::buffer(total);
    owned->views.reserve(elements.size());
    std::size_t offset = 0;
    for (const auto & r : elements) {
        const std::size_t length = record_bytes(r) != nullptr ? length_of(r) : 0;
        if (length == 0) {
            owned->views.push_back(Record{nullptr, 0});
            continue;
        }
        auto * target = owned->bytes.data() + offset;
        std::memcpy(target, record_bytes(r), length);
        if constexpr (std::is_same_v<Record, yvo_string_t>)
            owned->views.push_back(Record{reinterpret_cast<const char *>(target), length});
        else
            owned->views.push_back(Record{target, length});
        offset += length;
    }
    return result_array<Record>(owned, &owned->views);
}

// The stored value of a point: the storage's null for a point of type none.
template <typename T> T stored_value(const yvo_point_result_t & p)
{
    const bool none = p.type == yvo_query_result_none;
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return none ? null_int64 : signed_word(p.payload[0]);
    } else if constexpr (std::is_same_v<T, double>) {
        if (none) return std::numeric_limits<double>::quiet_NaN();
        double value = 0.0;
        std::memcpy(&value, &p.payload[0], sizeof value);
        return value;
    } else if constexpr (std::is_same_v<T, shared_buffer>) {
        if (none) return make_shared_buffer(slice{});
        const auto * bytes =
            reinterpret_cast<const std::uint8_t *>(static_cast<std::uintptr_t>(p.payload[0]));
        return make_shared_buffer(bytes ? slice{bytes, static_cast<std::size_t>(p.payload[1])} : slice{});
    } else if constexpr (std::is_same_v<T, yvo::timespec>) {
        return none ? yvo::timespec::null()
                    : yvo::timespec{signed_word(p.payload[0]), signed_word(p.payload[1])};
    } else {
        using element = typename T::element_type::value_type;
        if (none) return T{};
        if constexpr (std::is_same_v<element, yvo_string_t> || std::is_same_v<element, yvo_blob_t>)
            return copy_views<element>(p);
        else
            return copy_elements<element>(p);
    }
}

} // namespace

yvo_point_result_t make_point(const aggregation::partial_result & result, aggregation_type type)
{
    aggregation::final_result finished{type};
    if (const auto ec = aggregation::final_transform(result, type, finished))
        throw yvo::api_error_exception(yvo::client::map_error(ec, yvo_e_origin_operation));
    return point_of(finished.value);
}

yvo_point_result_t timestamped_column::point_for_column(const aggregation::partial_result & result) const
{
    if (aggregation == aggregation_type::histogram || aggregation == aggregation_type::qdigest ||
        aggregation == aggregation_type::tdigest)
        return point(yvo_query_result_none, 0, 0);
    return make_point(result, aggregation);
}

void timestamped_column::place_point(const yvo::timespec & ts, const yvo_point_result_t & p,
                                     emplace_style style)
{
    // Callers hand points made for the column's own kind: any other is a
    // fault inside the library, never a payload to reinterpret (a scalar
    // read as a pointer).
    if (p.type != yvo_query_result_none && !fits(storage.index(), p.type))
        throw yvo::api_error_exception(yvo_e_internal_local);
    std::visit(
        [&](auto & s) {
            using value_type = typename std::remove_cvref_t<decltype(s)>::value_type;
            auto value = stored_value<value_type>(p);
            if (style == emplace_style::sorted)
                s.insert(ts, std::move(value));
            else
                s.push_back(ts, std::move(value));
        },
        storage);
}

void timestamped_column::push_back_point(const yvo::timespec & ts, const yvo_point_result_t & p)
{
    place_point(ts, p, emplace_style::append);
}

void timestamped_column::insert_point(const yvo::timespec & ts, const yvo_point_result_t & p)
{
    place_point(ts, p, emplace_style::sorted);
}

std::uint64_t timestamped_column::emplace_aggregation_point(const aggregation::partial_result & result,
                                                            const yvo::timespec & ts, std::size_t,
                                                            emplace_style style)
{
    place_point(ts, point_for_column(result), style);
    return aggregation::get_count(result);
}

std::uint64_t timestamped_column::emplace_aggregation(const aggregation::partial_result & result,
                                                      const yvo::timespec & ts, std::size_t n,
                                                      emplace_style style)
{
    reserve(n);
    place_point(ts, point_for_column(result), style);
    const std::uint64_t count = aggregation::get_count(result);
    // Results mostly come in time order: the hint at the end spares the
    // descent from the root and lands where emplace would, after every entry
    // not later than ts (a hint that does not fit is ignored).
    partial_results.emplace_hint(partial_results.end(), ts, result);
    return count;
}

std::uint64_t timestamped_column::emplace_aggregation(const aggregation::partial_result & result,
                                                      std::size_t n, emplace_style style)
{
    const yvo::timespec ts =
        aggregation == aggregation_type::none ? aggregation::get_timestamp(result) : yvo::timespec::null();
    return emplace_aggregation(result, ts, n, style);
}

std::uint64_t timestamped_column::emplace_aggregation(const aggregation::partial_result & result,
                                                      const yvo::timespec & ts, const group_facts & group,
                                                      std::size_t n, emplace_style style)
{
    yvo::timespec chosen = ts;
    if (group.time_bucket.is_zero()) {
        chosen = aggregation == aggregation_type::none && group.grouping_column_count == 0
                     ? aggregation::get_timestamp(result)
                     : yvo::timespec::null();
    }
    return emplace_aggregation(result, chosen, n, style);
}

void timestamped_column::emplace_aggregations(
    std::span<std::pair<yvo::timespec, aggregation::partial_result>> pairs, std::size_t n,
    emplace_style style)
{
    reserve(std::max(n, pairs.size()));
    for (const auto & [ts, result] : pairs)
        place_point(ts, point_for_column(result), style);
    for (auto & [ts, result] : pairs)
        partial_results.emplace_hint(partial_results.end(), ts, std::move(result));
}

// Rows and partial results are matched by timestamp and by their order among
// equal timestamps (both keep the order in which they were added), so that
// the entries kept are those of the rows kept even when the rows are not in
// timestamp order or some rows have no partial result.
void timestamped_column::apply(const yvo::raw_timeseries_bitmap & bitmap)
{
    const auto & bits = bitmap.bits;
    std::vector<std::pair<yvo::timespec, std::size_t>> kept;
    std::visit(
        [&](auto & s) {
            const std::size_t rows = s.size();
            std::vector<std::size_t> occurrence;
            if (!partial_results.empty()) {
                occurrence.resize(rows);
                boost::unordered_flat_map<yvo::timespec, std::size_t, yvo::timespec_hash> seen;
                for (std::size_t i = 0; i < rows; ++i)
                    occurrence[i] = seen[s.timestamps[i]]++;
            }
            std::size_t k = 0;
            for (auto i = bits.find_first(); i != yvo::raw_timeseries_bitmap::bit_set::npos && i < rows;
                 i = bits.find_next(i)) {
                if (!occurrence.empty()) kept.emplace_back(s.timestamps[i], occurrence[i]);
                if (k != i) {
                    s.timestamps[k] = s.timestamps[i];
                    s.values[k] = std::move(s.values[i]);
                }
                ++k;
            }
            s.timestamps.resize(k);
            s.values.erase(s.values.begin() + static_cast<std::ptrdiff_t>(k), s.values.end());
        },
        storage);
    if (partial_results.empty()) return;

    struct key_hash
    {
        std::size_t operator()(const std::pair<yvo::timespec, std::size_t> & key) const noexcept
        {
            return yvo::timespec_hash{}(key.first) ^ (key.second * 0x9e3779b97f4a7c15ull);
        }
    };
    boost::unordered_flat_set<std::pair<yvo::timespec, std::size_t>, key_hash> wanted(kept.begin(),
                                                                                      kept.end());
    partial_results_type filtered;
    std::size_t index = 0;
    const yvo::timespec * previous = nullptr;
    for (const auto & [ts, result] : partial_results) {
        index = previous != nullptr && *previous == ts ? index + 1 : 0;
        previous = &ts;
        if (wanted.contains({ts, index})) filtered.emplace(ts, result);
    }
    partial_results = std::move(filtered);
}

} // namespace yvo::query
