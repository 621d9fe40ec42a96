#include "serialization/kernel/packaged_entry_codec.hpp"

#include <utility>

namespace yvo::serialization {

boost::system::error_code decode_package_entry(read_view input, kernel::entry & result)
{
    kernel::packaged_entry package;
    if (auto ec = codec<kernel::packaged_entry>::decode(input, package)) return ec;
    result = std::move(static_cast<kernel::entry &>(package));
    return {};
}

} // namespace yvo::serialization
