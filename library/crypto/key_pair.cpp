#include "crypto/key_pair.hpp"

#include "crypto/sodium_init.hpp"
#include "errors/crypto_error.hpp"
#include "util/sys/input_file.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace yvo::crypto {

namespace {

constexpr char public_prefix = 'P';
constexpr char secret_prefix = 'S';

boost::system::error_code invalid_key() noexcept
{
    return make_error_code(error::invalid_key);
}

// A temporary for the decoded bytes of a key text, sized like the text and
// wiped when it goes out of scope.
class decoded_key
{
  public:
    explicit decoded_key(std::size_t capacity) : bytes_(capacity) {}
    ~decoded_key() { sodium_memzero(bytes_.data(), bytes_.size()); }
    decoded_key(const decoded_key &) = delete;
    decoded_key & operator=(const decoded_key &) = delete;

    // Reads the Base64 after the one-character prefix; true when it decodes to
    // exactly one key.
    bool decode(std::string_view text) noexcept
    {
        const std::string_view base64 = text.substr(1);
        std::size_t length = 0;
        if (sodium_base642bin(bytes_.data(), bytes_.size(), base64.data(), base64.size(), " \t\r\n", &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
            return false;
        return length == key_bytes;
    }

    const std::uint8_t * data() const noexcept { return bytes_.data(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

std::string text_of(char prefix, const secure_buffer & key)
{
    const std::size_t encoded = sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(1 + encoded, '\0');
    text[0] = prefix;
    sodium_bin2base64(text.data() + 1, encoded, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(1 + encoded - 1);
    return text;
}

} // namespace

key_pair::key_pair() : public_key{key_bytes}, secret_key{key_bytes} {}

void key_pair::generate() noexcept
{
    ensure_sodium_initialized();
    public_key.filled = secret_key.filled = false;
    crypto_box_keypair(public_key.data(), secret_key.data());
    public_key.filled = secret_key.filled = true;
}

void key_pair::generate_kx() noexcept
{
    ensure_sodium_initialized();
    public_key.filled = secret_key.filled = false;
    crypto_kx_keypair(public_key.data(), secret_key.data());
    public_key.filled = secret_key.filled = true;
}

boost::system::error_code key_pair::load_public_key(const void * bytes, std::size_t size) noexcept
{
    if (size != key_bytes || public_key.size() != key_bytes) return invalid_key();
    public_key.filled = false;
    std::memcpy(public_key.data(), bytes, key_bytes);
    public_key.filled = true;
    return {};
}

boost::system::error_code key_pair::load_public_key(std::string_view text) noexcept
{
    if (text.empty() || text.front() != public_prefix) return invalid_key();
    try {
        decoded_key key{text.size()};
        if (!key.decode(text)) return invalid_key();
        return load_public_key(key.data(), key_bytes);
    } catch (const std::bad_alloc &) {
        return make_error_code(boost::system::errc::not_enough_memory);
    }
}

boost::system::error_code key_pair::load_private_key(std::string_view text) noexcept
{
    if (text.empty() || text.front() != secret_prefix) return invalid_key();
    if (public_key.size() != key_bytes || secret_key.size() != key_bytes) return invalid_key();
    try {
        decoded_key key{text.size()};
        if (!key.decode(text)) return invalid_key();
        ensure_sodium_initialized();
        public_key.filled = secret_key.filled = false;
        std::memcpy(secret_key.data(), key.data(), key_bytes);
        if (crypto_scalarmult_base(public_key.data(), secret_key.data()) != 0) return invalid_key();
        public_key.filled = secret_key.filled = true;
        return {};
    } catch (const std::bad_alloc &) {
        return make_error_code(boost::system::errc::not_enough_memory);
    }
}

boost::system::error_code key_pair::load_key_from_file(const std::filesystem::path & path, std::string & text,
                                                       sys::file_refusal * refusal)
{
    text.clear();
    sys::input_file file =
        sys::input_file::open(path, {.max_size = max_key_file_size, .owned_by_reader = true});
    if (refusal != nullptr) *refusal = file.refusal();
    if (!file) {
        if (file.refusal().what == sys::file_refusal::kind::too_large) return invalid_key();
        return {file.refusal().stands_for(), boost::system::system_category()};
    }
    std::string content(static_cast<std::size_t>(file.size()), '\0');
    if (file.read_exactly(content.data(), content.size()) != 0) {
        sodium_memzero(content.data(), content.size());
        return make_error_code(boost::system::errc::io_error);
    }
    text = std::move(content);
    return {};
}

boost::system::error_code key_pair::load_public_key_from_file(const std::filesystem::path & path)
{
    std::string text;
    if (auto ec = load_key_from_file(path, text)) return ec;
    return load_public_key(text);
}

boost::system::error_code key_pair::load_private_key_from_file(const std::filesystem::path & path)
{
    std::string text;
    if (auto ec = load_key_from_file(path, text)) return ec;
    const auto ec = load_private_key(text);
    sodium_memzero(text.data(), text.size());
    return ec;
}

std::string key_pair::ascii_public_key() const
{
    return text_of(public_prefix, public_key);
}

std::string key_pair::ascii_private_key() const
{
    return text_of(secret_prefix, secret_key);
}

} // namespace yvo::crypto
