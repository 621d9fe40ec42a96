#include "query/parse/column_description.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace yvo::query {

namespace {

std::string random_hex(std::size_t digits)
{
    // Called before any other use of libsodium is possible, so make sure it
    // is ready; repeated calls are cheap.
    if (sodium_init() < 0) throw std::runtime_error{"the random source is not available"};
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), (digits + 1) / 2);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i)
        text += hex[(bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xF];
    return text;
}

} // namespace

column_description make_column_description(const std::string & name, kernel::column_type type,
                                           const std::string & symtable)
{
    column_description description{name, type, std::nullopt};
    if (!symtable.empty())
        description.symtable = symtable;
    else if (type == kernel::column_type::symbol)
        description.symtable = "sym_" + random_hex(16);
    return description;
}

} // namespace yvo::query
