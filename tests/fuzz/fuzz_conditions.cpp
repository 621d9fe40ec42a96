#include "fuzz/decode_guard.hpp"
#include "serialization/query/condition_codec.hpp"

#include <cstdlib>
#include <vector>

// Input: a condition as a request carries it to a node. What decodes must
// encode within the codec's own bounds and decode again to an equal tree
// (a NaN inside equals nothing, so that comparison is skipped then).
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    using condition_codec = yvo::serialization::codec<yvo::query::conditional_expression>;
    yvo::fuzz::guarded([&] {
        yvo::query::conditional_expression condition;
        yvo::serialization::read_view input{data, size};
        if (condition_codec::decode(input, condition)) return;

        std::size_t pieces = 0;
        std::size_t bytes = 0;
        condition_codec::required(pieces, bytes, condition);
        std::vector<std::uint8_t> area(bytes);
        yvo::serialization::scratch_view scratch{area.data(), area.size()};
        yvo::serialization::growable_buffer_list list;
        condition_codec::encode(list, scratch, condition);
        if (list.size() > pieces) std::abort();

        std::vector<std::uint8_t> wire;
        for (const auto & piece : list) {
            const auto * p = static_cast<const std::uint8_t *>(piece.data());
            wire.insert(wire.end(), p, p + piece.size());
        }
        yvo::query::conditional_expression again;
        yvo::serialization::read_view encoded{wire.data(), wire.size()};
        if (condition_codec::decode(encoded, again) || !encoded.empty()) std::abort();
        if (!(again == condition) && condition.print().find("nan") == std::string::npos) std::abort();
    });
    return 0;
}
