#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/compressed_container_codec.hpp"
#include "serialization/kernel/column_codec.hpp"
#include "serialization/kernel/column_index_codec.hpp"
#include "serialization/timeseries_bucket_codec.hpp"

// A linear delta block describes millions of values in a few bytes, as the
// stored format allows: sizes up to 256 MiB are its rightful expansion, and
// only larger ones are findings.
extern "C" std::size_t yvo_fuzz_allocation_ceiling()
{
    return std::size_t{256} << 20;
}

namespace {

using namespace yvo;
using namespace yvo::serialization;

template <typename Vector> void decode_values(read_view input)
{
    Vector values;
    (void)serialization::detail::decode_column_values(input, values);
}

void decode_selected(std::uint8_t kind, read_view input)
{
    switch (kind % 5) {
    case 0:
        return decode_values<column_vector<std::int64_t>>(input);
    case 1:
        return decode_values<column_vector<double>>(input);
    case 2:
        return decode_values<column_vector<yvo::timespec>>(input);
    case 3: {
        kernel::time_vector offsets;
        (void)codec<kernel::time_vector>::decode(input, offsets);
        return;
    }
    default: {
        timeseries<slice> bucket;
        if (!codec<timeseries<slice>>::decode(input, bucket)) fuzz::touch_values(bucket);
        return;
    }
    }
}

} // namespace

// Input: one byte that selects the kind of stored column vector, then the
// vector: int64, double or timestamp values, time offsets, or a whole blob
// bucket.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    yvo::fuzz::guarded([&] { decode_selected(data[0], yvo::serialization::read_view{data + 1, size - 1}); });
    return 0;
}
