#include "fuzz/decode_guard.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"

// Input: a node's reply to an aggregation request (counter, then the
// results per native function).
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::serialization::read_view input{data, size};
        yvo::protocol::ts::evaluate_aggregation_result result;
        (void)yvo::protocol::ts::decode_aggregation_reply(input, result);
    });
    return 0;
}
