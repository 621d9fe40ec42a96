#include "crypto/random.hpp"

#include "crypto/sodium_init.hpp"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace yvo::crypto {

std::error_code random_bytes(void * buffer, std::uint64_t size) noexcept
{
    if (buffer == nullptr || size == 0) return std::make_error_code(std::errc::invalid_argument);
    if (size > std::numeric_limits<std::uint32_t>::max())
        return std::make_error_code(std::errc::value_too_large);
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) return {errno, std::system_category()};
    errno = 0;
    const ::ssize_t got = ::read(device, buffer, static_cast<std::size_t>(size));
    const int error = errno;
    ::close(device);
    if (got >= 0 && static_cast<std::uint64_t>(got) == size) return {};
    return {error != 0 ? error : EIO, std::system_category()};
}

std::uint64_t random_number() noexcept
{
    ensure_sodium_initialized();
    std::uint64_t number = 0;
    ::randombytes_buf(&number, sizeof number);
    return number;
}

std::string random_string(std::uint64_t length)
{
    if (length >= (std::uint64_t{1} << 63)) throw std::length_error{"random_string: length too large"};
    if (length == 0) return {};
    // Twice the digits asked for are made, from as many bytes; the text
    // keeps the first `length` of them.
    if (length > (std::numeric_limits<std::size_t>::max() - 1) / 2) throw std::bad_alloc{};
    ensure_sodium_initialized();
    const auto count = static_cast<std::size_t>(length);
    std::vector<unsigned char> bytes(count);
    ::randombytes_buf(bytes.data(), count);
    std::string text(2 * count + 1, '\0');
    ::sodium_bin2hex(text.data(), text.size(), bytes.data(), count);
    text.resize(count);
    return text;
}

} // namespace yvo::crypto
