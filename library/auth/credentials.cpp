#include "auth/credentials.hpp"

#include "auth/file_io.hpp"
#include "auth/user_records.hpp"
#include "errors/crypto_error.hpp"
#include "log/emit.hpp"
#include "util/json/converter.hpp"
#include "util/json/text.hpp"

#include <boost/json/value.hpp>
#include <sodium.h>
#include <sys/stat.h>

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

// A secret key file anyone but its owner can read is no secret: said, not
// refused, so that a file that worked before keeps working.
void warn_when_shared(const std::filesystem::path & path) noexcept
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
    log::emit(log::level::warning, "user security file {} can be read by group or others", path.string());
}

} // namespace

user_credentials::~user_credentials()
{
    wipe(secret_key);
}

user_credentials load_user_credentials(const std::filesystem::path & path)
{
    if (path.empty()) return {};
    warn_when_shared(path);
    std::string text;
    if (io::read_file_into_string(path, text)) {
        user_credentials result;
        result.error = make_error_code(boost::system::errc::io_error);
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
    return result;
}

} // namespace yvo::auth
