#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/timeseries_payload_codec.hpp"

// Input: the column data of a range reply (a payload-set variant).
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::serialization::read_view input{data, size};
        yvo::timeseries_payload_set_variant sets;
        if (yvo::serialization::codec<yvo::timeseries_payload_set_variant>::decode(input, sets)) return;
        std::visit([](const auto & set) { yvo::fuzz::touch_payloads(set); }, sets);
    });
    return 0;
}
