#pragma once

// Records of the statements whose grammars are not built yet. Each keeps its
// place (and so its index) in the statement variant; its grammar matches
// nothing until it lands, and its record then replaces the empty one here.

namespace yvo::query::ast {

struct parsed_alter_table {};
struct parsed_alter_user {};
struct parsed_analyze {};
struct parsed_attach_tags {};
struct parsed_copy_select {};
struct parsed_create_aggregated_table {};
struct parsed_create_table {};
struct parsed_create_user {};
struct parsed_detach_tags {};
struct parsed_drop_user {};
struct parsed_drop_user_properties {};
struct parsed_get_tags {};
struct parsed_grant {};
struct parsed_import_table {};
struct parsed_insert_table {};
struct parsed_nuke {};
struct parsed_orderbook {};
struct parsed_put {};
struct parsed_reload_user_config {};
struct parsed_revoke {};
struct parsed_set_user_properties {};
struct parsed_show_disk_usage {};
struct parsed_show_grants {};
struct parsed_show_table {};
struct parsed_show_tables {};
struct parsed_show_user_properties {};
struct parsed_show_users {};
struct parsed_slippage {};

} // namespace yvo::query::ast
