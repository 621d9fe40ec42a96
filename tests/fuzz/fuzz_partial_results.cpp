#include "fuzz/decode_guard.hpp"
#include "serialization/aggregation/partial_result_codec.hpp"

#include <vector>

// Input: an aggregate reply, a sequence of partial aggregates.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::serialization::read_view input{data, size};
        std::vector<yvo::aggregation::partial_result> results;
        (void)yvo::serialization::codec<std::vector<yvo::aggregation::partial_result>>::decode(input,
                                                                                               results);
    });
    return 0;
}
