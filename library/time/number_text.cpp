#include "time/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace yvo {

namespace {

constexpr std::array<std::string_view, 9> binary_prefixes{" ",   " Ki", " Mi", " Gi", " Ti",
                                                          " Pi", " Ei", " Zi", " Yi"};
constexpr std::size_t max_unit_length = 25;

// A small fixed buffer that the number, prefix and unit are written into.
class text_buffer
{
  public:
    void put(char c) { data_[size_++] = c; }
    void put(std::string_view s)
    {
        if (s.empty()) return;
        std::memcpy(data_.data() + size_, s.data(), s.size());
        size_ += s.size();
    }
    void put_unsigned(std::uint64_t v)
    {
        size_ = static_cast<std::size_t>(
            std::to_chars(data_.data() + size_, data_.data() + data_.size(), v).ptr - data_.data());
    }
    std::string str() const { return std::string(data_.data(), size_); }

  private:
    // Sign, up to 20 digits, '.', 3 decimals, exponent, prefix and unit fit.
    std::array<char, 96> data_{};
    std::size_t size_ = 0;
};

// The three decimals of a fraction in [0, 1), rounded half up; 1000 when the
// rounding carries into the whole part.
unsigned thousandths(double fraction)
{
    return static_cast<unsigned>(std::floor(fraction * 1000.0 + 0.5));
}

// Writes the decimals without trailing zeros, "0" when none are left.
void put_decimals(text_buffer & out, unsigned decimals)
{
    char digits[3] = {static_cast<char>('0' + decimals / 100), static_cast<char>('0' + decimals / 10 % 10),
                      static_cast<char>('0' + decimals % 10)};
    std::size_t n = 3;
    while (n > 1 && digits[n - 1] == '0')
        --n;
    out.put(std::string_view(digits, n));
}

void put_fixed(text_buffer & out, double v)
{
    double whole = std::floor(v);
    unsigned decimals = thousandths(v - whole);
    if (decimals == 1000) {
        whole += 1;
        decimals = 0;
    }
    out.put_unsigned(static_cast<std::uint64_t>(whole));
    out.put('.');
    put_decimals(out, decimals);
}

void put_scientific(text_buffer & out, double v)
{
    int exponent = static_cast<int>(std::floor(std::log10(v)));
    // Two steps for subnormal values, whose power of ten alone would overflow.
    double mantissa =
        exponent < -300 ? v * 1e300 / std::pow(10.0, exponent + 300) : v / std::pow(10.0, exponent);
    // log10 of a value just below a power of ten can land on either side.
    if (mantissa >= 10.0) {
        mantissa /= 10.0;
        ++exponent;
    } else if (mantissa < 1.0) {
        mantissa *= 10.0;
        --exponent;
    }
    double whole = std::floor(mantissa);
    unsigned decimals = thousandths(mantissa - whole);
    if (decimals == 1000) {
        whole += 1;
        decimals = 0;
        if (whole >= 10) {
            whole = 1;
            ++exponent;
        }
    }
    out.put(static_cast<char>('0' + static_cast<int>(std::clamp(whole, 1.0, 9.0))));
    out.put('.');
    put_decimals(out, decimals);
    out.put('e');
    if (exponent < 0) out.put('-');
    const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (magnitude < 10) out.put('0');
    out.put_unsigned(magnitude);
}

// The default real-number form: fixed between 0.001 and 100 000 (and for 0),
// scientific elsewhere, three decimals at most.
void put_real(text_buffer & out, double v)
{
    if (std::isnan(v)) {
        out.put("nan");
        return;
    }
    if (std::signbit(v) && v != 0) {
        out.put('-');
        v = -v;
    }
    if (std::isinf(v)) {
        out.put("inf");
    } else if (v == 0 || (v >= 0.001 && v < 100'000)) {
        put_fixed(out, v);
    } else {
        put_scientific(out, v);
    }
}

} // namespace

std::string humanize_number(std::uint64_t count, const char * unit, double base)
{
    const std::size_t unit_length = unit == nullptr ? 0 : strnlen(unit, max_unit_length + 1);
    if (unit_length > max_unit_length) return {};

    double v = static_cast<double>(count);
    std::size_t k = 0;
    // Stops at the last prefix whatever the base: a base below 139 (or below
    // 1) would otherwise divide past the table, or never stop.
    while (v >= base && k + 1 < binary_prefixes.size()) {
        v /= base;
        ++k;
    }

    text_buffer out;
    put_real(out, v);
    out.put(binary_prefixes[k]);
    out.put(std::string_view(unit, unit_length));
    return out.str();
}

} // namespace yvo

namespace yvo::util {

std::string int_to_string(std::int64_t value)
{
    std::array<char, 22> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

} // namespace yvo::util
