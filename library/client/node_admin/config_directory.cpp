#include "client/node_admin/config_directory.hpp"

#include "util/json/text.hpp"

namespace yvo::config {

std::string to_json_text(const directory & model)
{
    boost::json::value document = json::from_fusion(model);
    std::string text = json::generate(document);
    json::wipe_strings(document);
    return text;
}

} // namespace yvo::config
