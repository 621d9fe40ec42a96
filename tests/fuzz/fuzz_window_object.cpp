#include "fuzz/decode_guard.hpp"
#include "fuzz/touch.hpp"
#include "serialization/kernel/window_object_codec.hpp"

#include <memory>
#include <vector>

namespace {

template <typename Object> void touch_object(const Object & object)
{
    for (const auto & entry : object.open_columns)
        std::visit([](const auto & payload) { yvo::fuzz::touch_values(payload); }, entry.second);
    for (const auto & [key, partition] : object.partitions) {
        yvo::fuzz::touch_bytes(key.data(), key.length());
        if constexpr (std::is_same_v<Object, yvo::kernel::row_window_object>)
            for (const auto & column : partition.columns)
                std::visit([](const auto & payload) { yvo::fuzz::touch_values(payload); }, column.second);
    }
}

} // namespace

// Input: a window object behind its kind byte. The input is freed before the
// object is read, so that a view into it left in the object shows up as a
// use after free.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    std::shared_ptr<yvo::kernel::window_object> object;
    yvo::fuzz::guarded([&] {
        const std::vector<std::uint8_t> copy(data, data + size);
        yvo::serialization::read_view input{copy.data(), copy.size()};
        (void)yvo::serialization::codec<std::shared_ptr<yvo::kernel::window_object>>::decode(input, object);
    });
    if (auto * rows = dynamic_cast<const yvo::kernel::row_window_object *>(object.get())) touch_object(*rows);
    if (auto * times = dynamic_cast<const yvo::kernel::time_window_object *>(object.get()))
        touch_object(*times);
    if (auto * all = dynamic_cast<const yvo::kernel::infinite_window_object *>(object.get()))
        touch_object(*all);
    return 0;
}
