#include "records/aggregation/values_tuple.hpp"
#include "records/aggregation/values_tuple_format.hpp"

#include <algorithm>
#include <iterator>

namespace yvo::aggregation {
namespace {

using namespace tuple_format;

void print_timespec(tuple_text_buffer & out, const yvo::timespec & value)
{
    fmt::format_to(std::back_inserter(out), "{}.{}", value.tv_sec, value.tv_nsec);
}

bool is_plain_text(std::uint8_t byte) noexcept
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\r';
}

// Between single quotes: the bytes themselves when they read as text (a
// final zero byte left out), otherwise every byte as 0xNN.
void print_bytes(tuple_text_buffer & out, const std::uint8_t * bytes, std::uint32_t size)
{
    const std::uint32_t text_size = size != 0 && bytes[size - 1] == 0 ? size - 1 : size;
    out.push_back('\'');
    if (std::all_of(bytes, bytes + text_size, is_plain_text)) {
        out.append(bytes, bytes + text_size);
    } else {
        for (std::uint32_t i = 0; i < size; ++i)
            fmt::format_to(std::back_inserter(out), "0x{:02x}", bytes[i]);
    }
    out.push_back('\'');
}

} // namespace

bool values_tuple::print_next(tuple_text_buffer & out, const std::uint8_t *& cursor, std::uint32_t & left)
{
    const auto view = step(cursor, left);
    if (!view) return false;
    switch (view->tag) {
    case tag_none:
        break;
    case tag_interval:
        out.push_back('[');
        print_timespec(out, load_timespec(view->payload));
        out.append(std::string_view{", "});
        print_timespec(out, load_timespec(view->payload + 16));
        out.push_back(')');
        break;
    case tag_int64:
        fmt::format_to(std::back_inserter(out), "{}", load<std::int64_t>(view->payload));
        break;
    case tag_double:
        fmt::format_to(std::back_inserter(out), "{}", load<double>(view->payload));
        break;
    case tag_bytes:
        print_bytes(out, view->payload, view->size);
        break;
    case tag_timestamp:
        print_timespec(out, load_timespec(view->payload));
        break;
    }
    return true;
}

std::string values_tuple::to_string() const
{
    if (empty()) return "()";
    tuple_text_buffer out;
    out.push_back('(');
    if (length() >= header_size) {
        const std::uint8_t * cursor = bytes_ + header_size;
        std::uint32_t left = length() - header_size;
        for (unsigned i = 0, n = count(); i < n; ++i) {
            if (i != 0) out.append(std::string_view{", "});
            if (!print_next(out, cursor, left)) break;
        }
    }
    out.push_back(')');
    return fmt::to_string(out);
}

} // namespace yvo::aggregation
