#include "util/json/text.hpp"

#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include <cstring>

#include <sodium/utils.h>

namespace yvo::json {

namespace {

std::shared_ptr<yvo::buffer> to_buffer(std::string_view text, bool zero_terminated)
{
    auto bytes = std::make_shared<yvo::buffer>(text.size() + (zero_terminated ? 1 : 0));
    if (!text.empty()) std::memcpy(bytes->data(), text.data(), text.size());
    if (zero_terminated) bytes->data()[text.size()] = 0;
    return bytes;
}

} // namespace

std::pair<boost::system::error_code, std::size_t> parse(std::string_view text, boost::json::value & out)
{
    boost::json::parser parser;
    boost::system::error_code error;
    const std::size_t consumed = parser.write(text.data(), text.size(), error);
    if (error) {
        out = boost::json::object{};
        return {error, consumed};
    }
    out = parser.release();
    return {{}, 0};
}

std::string generate(const boost::json::value & value)
{
    return boost::json::serialize(value);
}

std::shared_ptr<yvo::buffer> generate_as_buffer(const boost::json::value & value)
{
    return to_buffer(generate(value), true);
}

std::string generate_string(const boost::json::value & value)
{
    std::string text = generate(value);
    if (text.size() > 1 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::shared_ptr<yvo::buffer> generate_string_as_buffer(const boost::json::value & value)
{
    return to_buffer(generate_string(value), false);
}

void wipe_strings(boost::json::value & value) noexcept
{
    switch (value.kind()) {
    case boost::json::kind::string: {
        boost::json::string & text = value.get_string();
        if (text.capacity() != 0) sodium_memzero(text.data(), text.capacity());
        break;
    }
    case boost::json::kind::array:
        for (boost::json::value & element : value.get_array())
            wipe_strings(element);
        break;
    case boost::json::kind::object:
        for (auto & member : value.get_object())
            wipe_strings(member.value());
        break;
    default:
        break;
    }
}

std::string_view get_type_name(const boost::json::value & value) noexcept
{
    switch (value.kind()) {
    case boost::json::kind::null:
        return "null";
    case boost::json::kind::bool_:
        return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
        return "number";
    case boost::json::kind::string:
        return "string";
    case boost::json::kind::array:
        return "JSON array";
    case boost::json::kind::object:
        return "JSON object";
    }
    return "unknown";
}

} // namespace yvo::json
