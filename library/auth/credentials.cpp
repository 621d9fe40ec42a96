#include "auth/credentials.hpp"

#include "auth/file_io.hpp"
#include "auth/user_records.hpp"
#include "errors/crypto_error.hpp"
#include "util/json/converter.hpp"
#include "util/json/text.hpp"

#include <boost/json/value.hpp>
#include <sodium.h>

#include <algorithm>

namespace yvo::auth {

namespace {

void wipe(std::string & text) noexcept
{
    sodium_memzero(text.data(), text.size());
}

// The parsed document keeps its own copy of the secret key text.
void wipe_secret_member(boost::json::value & document) noexcept
{
    auto * object = document.if_object();
    if (object == nullptr) return;
    auto * secret = object->if_contains("secret_key");
    if (secret == nullptr || !secret->is_string()) return;
    auto & text = secret->get_string();
    sodium_memzero(text.data(), text.size());
}

// The Base64 characters of 32 bytes, padded: a key text without its letter.
constexpr std::size_t bare_key_characters = 44;

// CREATE USER writes the secret key as its Base64 alone, while the key
// pair's text form leads with "S": a file the library writes loads as one
// the library reads. Only a text of exactly the Base64 length (blanks inside
// aside, as the decoder skips them) is taken for a bare key; the "S" form is
// one character longer, so that the two never meet.
void give_bare_key_its_letter(std::string & key)
{
    const auto characters = static_cast<std::size_t>(std::count_if(
        key.begin(), key.end(), [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }));
    if (characters != bare_key_characters) return;
    std::string lettered;
    lettered.reserve(key.size() + 1);
    lettered.push_back('S');
    lettered.append(key);
    wipe(key);
    key.swap(lettered);
}

} // namespace

user_credentials::~user_credentials()
{
    wipe(secret_key);
}

user_credentials load_user_credentials(const std::filesystem::path & path)
{
    if (path.empty()) return {};
    std::string text;
    sys::file_refusal refused;
    if (io::read_file_into_string(
            path, text,
            {.max_size = max_user_security_file_size, .owner_only = true, .owned_by_reader = true},
            &refused)) {
        user_credentials result;
        result.error = make_error_code(boost::system::errc::io_error);
        result.refusal = refused;
        return result;
    }
    user_credentials result = read_user_credentials(text);
    wipe(text);
    return result;
}

user_credentials read_user_credentials(std::string_view text)
{
    user_credentials result;
    boost::json::value document;
    const auto parsed = json::parse(text, document);
    json_user_secret_info info;
    const bool readable = !parsed.first && !json::convert_from_json_tree(document, info).error;
    wipe_secret_member(document);
    if (!readable) {
        wipe(info.secret_key);
        result.error = make_error_code(crypto::error::invalid_key);
        return result;
    }
    result.username = std::move(info.username);
    result.secret_key = std::move(info.secret_key);
    wipe(info.secret_key);
    give_bare_key_its_letter(result.secret_key);
    return result;
}

} // namespace yvo::auth
