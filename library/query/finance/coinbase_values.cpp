#include "query/finance/coinbase_values.hpp"

#include "language/parse/parse_timespec.hpp"
#include "time/ascii_digit.hpp"

#include <boost/json/value.hpp>
#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace yvo::finance::coinbase {

namespace {

// The length of the JSON number at the front of `text`, 0 when there is none.
std::size_t json_number_length(std::string_view text) noexcept
{
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    if (at == text.size() || !util::is_digit(text[at])) return 0;
    if (text[at] == '0') {
        ++at;
        if (at < text.size() && util::is_digit(text[at])) return 0;
    } else {
        while (at < text.size() && util::is_digit(text[at]))
            ++at;
    }
    if (at < text.size() && text[at] == '.') {
        if (at + 1 == text.size() || !util::is_digit(text[at + 1])) return 0;
        at += 1;
        while (at < text.size() && util::is_digit(text[at]))
            ++at;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent == text.size() || !util::is_digit(text[exponent])) return 0;
        while (exponent < text.size() && util::is_digit(text[exponent]))
            ++exponent;
        at = exponent;
    }
    return at;
}

} // namespace

double parse_double(std::string_view text)
{
    const std::size_t length = json_number_length(text);
    if (length == 0) return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    const auto parsed = fast_float::from_chars(text.data(), text.data() + length, value);
    if (parsed.ptr != text.data() + length) {
        // Out of the double range: fast_float leaves the value; JSON numbers
        // beyond it read as the signed infinity.
        return text.front() == '-' ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    }
    return value;
}

double parse_double(const boost::json::value & value)
{
    if (!value.is_string()) return std::numeric_limits<double>::quiet_NaN();
    const boost::json::string & text = value.get_string();
    return parse_double(std::string_view{text.data(), text.size()});
}

double parse_double(const boost::json::value & value, std::string_view member)
{
    if (!value.is_object()) return std::numeric_limits<double>::quiet_NaN();
    const auto * found = value.get_object().if_contains(member);
    return found == nullptr ? std::numeric_limits<double>::quiet_NaN() : parse_double(*found);
}

std::string sanitize_product_name(std::string_view product)
{
    std::string out{product};
    for (char & c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '-') c = '_';
    }
    return out;
}

bool is_valid_product(std::string_view product) noexcept
{
    if (product.empty() || product.size() > 64) return false;
    const auto alnum = [](char c) {
        return util::is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    if (!alnum(product.front())) return false;
    for (char c : product.substr(1))
        if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

yvo::timespec parse_timestamp(std::string_view text)
{
    return yvo::query::parse_timespec(text).value_or(yvo::timespec{0, 0});
}

std::string make_table_name(std::string_view product, std::string_view name)
{
    return fmt::format("coinbase/{}/{}", sanitize_product_name(product), name);
}

} // namespace yvo::finance::coinbase
