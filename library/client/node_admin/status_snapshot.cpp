#include "client/node_admin/node_documents.hpp"

#include "errors/chord_error.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/id_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "time/mktime_utc.hpp"
#include "time/time_text.hpp"
#include "util/json/text.hpp"

#include <algorithm>
#include <limits>

namespace yvo::statistics {

namespace {

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

// The reference instant in nanoseconds since the Unix epoch, as 128 bits.
__int128 reference_nanoseconds() noexcept
{
    return static_cast<__int128>(reference_unix_seconds()) * nanoseconds_per_second;
}

wire_instant from_unix_nanoseconds_wide(__int128 nanoseconds) noexcept
{
    const __int128 difference = nanoseconds - reference_nanoseconds();
    const __int128 magnitude = difference < 0 ? -difference : difference;
    const auto largest = static_cast<__int128>(std::numeric_limits<std::uint64_t>::max());
    return {difference < 0, static_cast<std::uint64_t>(std::min(magnitude, largest))};
}

} // namespace

std::int64_t reference_unix_seconds() noexcept
{
    static const std::int64_t reference = yvo::util::mktime_utc(2008, 1, 1, 0, 0, 0);
    return reference;
}

std::int64_t wire_instant::unix_seconds() const noexcept
{
    // Up to 2^64 nanoseconds on either side of 2008: beyond 64 bits of nanoseconds.
    const __int128 offset_wide = offset;
    const __int128 nanoseconds = reference_nanoseconds() + (before_reference ? -offset_wide : offset_wide);
    __int128 seconds = nanoseconds / nanoseconds_per_second;
    if (nanoseconds % nanoseconds_per_second < 0) --seconds;
    return static_cast<std::int64_t>(seconds);
}

wire_instant wire_instant::from_unix_seconds(std::int64_t seconds) noexcept
{
    return from_unix_nanoseconds_wide(static_cast<__int128>(seconds) * nanoseconds_per_second);
}

wire_instant wire_instant::from_unix_nanoseconds(std::int64_t nanoseconds) noexcept
{
    return from_unix_nanoseconds_wide(nanoseconds);
}

} // namespace yvo::statistics

namespace yvo::json::detail {

void converter<yvo::statistics::wire_instant>::to_json_tree(boost::json::value & out,
                                                            const yvo::statistics::wire_instant & source)
{
    out = yvo::util::to_iso_extended_string_utc(source.unix_seconds());
}

} // namespace yvo::json::detail

namespace yvo::client {

namespace {

namespace status_wire = yvo::serialization;

constexpr std::uint8_t status_tag_ipv4_or_before = 0x80;
constexpr std::uint8_t status_tag_ipv6_or_after = 0x04;

// The years a four-digit text can show: 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr std::int64_t first_four_digit_second = -62'167'219'200;
constexpr std::int64_t last_four_digit_second = 253'402'300'799;

boost::system::error_code status_unexpected_byte() noexcept
{
    return status_wire::make_error_code(status_wire::error::unexpected_byte);
}

// Reads the snapshot's items in order; the first failure ends the reading.
class status_reader
{
  public:
    explicit status_reader(yvo::slice content) noexcept : input_{content} {}

    boost::system::error_code error() const noexcept { return error_; }

    void varint(std::uint64_t & value)
    {
        step([&] { return status_wire::codec<std::uint64_t>::decode(input_, value); });
    }

    // Signed counters travel as the LEB128 of their two's complement pattern.
    void varint(std::int64_t & value)
    {
        step([&] { return status_wire::decode_signed_leb128(input_, value); });
    }

    void u16(std::uint16_t & value)
    {
        step([&] { return status_wire::codec<std::uint16_t>::decode(input_, value); });
    }

    void text(std::string & value)
    {
        step([&] { return status_wire::codec<std::string>::decode(input_, value); });
    }

    void id(yvo::id & value)
    {
        step([&] { return status_wire::codec<yvo::id>::decode(input_, value); });
    }

    void text_set(std::set<std::string> & values)
    {
        step([&]() -> boost::system::error_code {
            std::uint64_t count = 0;
            if (auto ec = status_wire::codec<std::uint64_t>::decode(input_, count)) return ec;
            // Checked before anything is allocated: a corrupt count costs nothing.
            if (count > std::uint64_t{10} * input_.size()) return status_wire::truncated();
            values.clear();
            for (std::uint64_t i = 0; i < count; ++i) {
                std::string element;
                if (auto ec = status_wire::codec<std::string>::decode(input_, element)) return ec;
                values.insert(std::move(element));
            }
            return {};
        });
    }

    void instant(statistics::wire_instant & value)
    {
        step([&]() -> boost::system::error_code {
            std::uint8_t tag = 0;
            if (auto ec = status_wire::codec<std::uint8_t>::decode(input_, tag)) return ec;
            if (tag != status_tag_ipv4_or_before && tag != status_tag_ipv6_or_after)
                return status_unexpected_byte();
            statistics::wire_instant read{tag == status_tag_ipv4_or_before, 0};
            if (auto ec = status_wire::codec<std::uint64_t>::decode(input_, read.offset)) return ec;
            const std::int64_t seconds = read.unix_seconds();
            if (seconds < first_four_digit_second || seconds > last_four_digit_second) {
                return chord::make_error_code(chord::error::unexpected_reply);
            }
            value = read;
            return {};
        });
    }

    void endpoint(boost::asio::ip::tcp::endpoint & value)
    {
        step([&]() -> boost::system::error_code {
            std::uint8_t tag = 0;
            if (auto ec = status_wire::codec<std::uint8_t>::decode(input_, tag)) return ec;
            boost::asio::ip::address address;
            if (tag == status_tag_ipv4_or_before) {
                // The first octet of the dotted form is the number's most significant byte.
                std::uint32_t number = 0;
                if (auto ec = status_wire::detail::static_int_codec<std::uint32_t>::decode(input_, number))
                    return ec;
                address = boost::asio::ip::address_v4{number};
            } else if (tag == status_tag_ipv6_or_after) {
                boost::asio::ip::address_v6::bytes_type bytes{};
                if (input_.size() < bytes.size()) return status_wire::truncated();
                std::copy_n(status_wire::front(input_), bytes.size(), bytes.begin());
                status_wire::consume(input_, bytes.size());
                address = boost::asio::ip::address_v6{bytes};
            } else {
                return status_unexpected_byte();
            }
            std::uint16_t port = 0;
            if (auto ec = status_wire::codec<std::uint16_t>::decode(input_, port)) return ec;
            value = boost::asio::ip::tcp::endpoint{address, port};
            return {};
        });
    }

  private:
    template <typename Read> void step(Read read)
    {
        if (!error_) error_ = read();
    }

    status_wire::read_view input_;
    boost::system::error_code error_;
};

// Appends the wire form of the items in the order status_reader reads them.
class status_writer
{
  public:
    std::vector<std::uint8_t> bytes;

    void varint(std::uint64_t value)
    {
        while (value >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }

    void varint(std::int64_t value) { varint(static_cast<std::uint64_t>(value)); }

    void fixed(std::uint64_t value, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    void u16(std::uint16_t value) { fixed(value, 2); }

    void text(const std::string & value)
    {
        varint(static_cast<std::uint64_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
    }

    void id(const yvo::id & value)
    {
        for (const std::uint64_t word : {value.w0, value.w1, value.w2, value.w3})
            fixed(word, 8);
    }

    void text_set(const std::set<std::string> & values)
    {
        varint(static_cast<std::uint64_t>(values.size()));
        for (const auto & value : values)
            text(value);
    }

    void instant(const statistics::wire_instant & value)
    {
        bytes.push_back(value.before_reference ? status_tag_ipv4_or_before : status_tag_ipv6_or_after);
        varint(value.offset);
    }

    void endpoint(const boost::asio::ip::tcp::endpoint & value)
    {
        const auto address = value.address();
        if (address.is_v6()) {
            bytes.push_back(status_tag_ipv6_or_after);
            const auto octets = address.to_v6().to_bytes();
            bytes.insert(bytes.end(), octets.begin(), octets.end());
        } else {
            bytes.push_back(status_tag_ipv4_or_before);
            fixed(address.to_v4().to_uint(), 4);
        }
        u16(value.port());
    }
};

// One walk over the items for reading and writing alike, so both keep one order.
template <typename Walker, typename Snapshot> void walk_status_items(Walker & walker, Snapshot & s)
{
    walker.varint(s.memory.vm.used);
    walker.varint(s.memory.vm.total);
    walker.varint(s.memory.physmem.used);
    walker.varint(s.memory.physmem.total);
    walker.varint(s.cpu_times.idle);
    walker.varint(s.cpu_times.system);
    walker.varint(s.cpu_times.user);
    walker.varint(s.disk_usage.free);
    walker.varint(s.disk_usage.total);
    walker.endpoint(s.network.listening_endpoint);
    walker.text_set(s.network.logged_users);
    walker.u16(s.network.partitions.count);
    walker.varint(s.network.partitions.max_sessions);
    walker.varint(s.network.partitions.available_sessions);
    walker.id(s.node_id);
    walker.text(s.operating_system);
    walker.u16(s.hardware_concurrency);
    walker.instant(s.timestamp);
    walker.instant(s.startup);
    walker.text(s.engine_version);
    walker.instant(s.engine_build_date);
    walker.varint(s.entries.resident.count);
    walker.varint(s.entries.resident.size);
    walker.varint(s.entries.persisted.count);
    walker.varint(s.entries.persisted.size);
    walker.varint(s.overall.count);
    walker.varint(s.overall.successes);
    walker.varint(s.overall.failures);
    walker.varint(s.overall.pageins);
    walker.varint(s.overall.evictions);
    walker.varint(s.overall.in_bytes);
    walker.varint(s.overall.out_bytes);
    walker.varint(s.overall.slow_count);
    walker.text_set(s.users);
}

} // namespace

boost::system::error_code decode_status_snapshot(yvo::slice content,
                                                 statistics::statistics_snapshot & snapshot)
{
    status_reader reader{content};
    walk_status_items(reader, snapshot);
    return reader.error();
}

std::vector<std::uint8_t> encode_status_snapshot(const statistics::statistics_snapshot & snapshot)
{
    status_writer writer;
    walk_status_items(writer, snapshot);
    return std::move(writer.bytes);
}

std::string status_document(const statistics::statistics_snapshot & snapshot)
{
    return json::generate(json::from_fusion(snapshot));
}

std::pair<boost::system::error_code, std::string> status_document_from_content(yvo::slice content)
{
    statistics::statistics_snapshot snapshot;
    if (const auto error = decode_status_snapshot(content, snapshot)) return {error, {}};
    return {{}, status_document(snapshot)};
}

} // namespace yvo::client
