#include "node/answers/sent_symbol_tables.hpp"

#include "serialization/bool_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <utility>

namespace yvo::test_node {

bool decode_sent_symbol_tables(serialization::read_view & input, symbol_texts & out, bool * sent)
{
    using serialization::codec;
    bool absent = false;
    std::uint64_t count = 0;
    if (codec<bool>::decode(input, absent)) return false;
    if (sent != nullptr) *sent = !absent;
    if (absent) return true;
    if (codec<std::uint64_t>::decode(input, count) || count > input.size()) return false;
    for (std::uint64_t t = 0; t < count; ++t) {
        std::string name;
        std::uint64_t codes = 0;
        if (codec<std::string>::decode(input, name) || codec<std::uint64_t>::decode(input, codes) ||
            codes > input.size() / 9)
            return false;
        auto & symbols = out[name];
        for (std::uint64_t c = 0; c < codes; ++c) {
            std::int64_t code = 0;
            std::string text;
            if (codec<std::int64_t>::decode(input, code) || codec<std::string>::decode(input, text))
                return false;
            symbols.insert_or_assign(code, std::move(text));
        }
    }
    return true;
}

} // namespace yvo::test_node
