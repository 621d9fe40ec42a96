// Symbol-table export and import through the flat interface: argument
// checks, the name checks' last errors, and a round trip between clusters.

#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;

struct connected : connected_cluster
{
    yvo_handle_t h = handle;

    connected() : connected_cluster{3} {}

    yvo_error_t import(const std::string & text, const yvo_raw_table_options_t * options = nullptr)
    {
        return yvo_ts_bulk_symtables_import(h, options, text.data(), text.size());
    }

    std::string exported(const char * table)
    {
        const char * json = nullptr;
        std::size_t length = 0;
        EXPECT_EQ(yvo_ts_bulk_symtables_export(h, table, &json, &length), yvo_e_ok);
        if (json == nullptr) return {};
        std::string text{json, length};
        yvo_release(h, json);
        return text;
    }
};

TEST(symtable_file_functions, arguments_are_checked_with_their_texts)
{
    EXPECT_EQ(yvo_ts_bulk_symtables_import(nullptr, nullptr, "[]", 2), yvo_e_invalid_handle);
    connected c;
    const std::string code_text = "at yvo_ts_bulk_symtables_import: ";

    EXPECT_EQ(yvo_ts_bulk_symtables_import(c.h, nullptr, nullptr, 3), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.h).second, code_text + "Got NULL json with size > 0");
    EXPECT_EQ(yvo_ts_bulk_symtables_import(c.h, nullptr, nullptr, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.h).first, yvo_e_invalid_argument);
    EXPECT_EQ(yvo_ts_bulk_symtables_import(c.h, nullptr, "", 0), yvo_e_invalid_argument);
    // A length that cuts "é" in two.
    const std::string cut = R"([{"symtable":"é")";
    EXPECT_EQ(yvo_ts_bulk_symtables_import(c.h, nullptr, cut.data(), 15), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.h).second, code_text + "Got invalid UTF-8 string json (size 15)");

    EXPECT_EQ(c.import(R"([{"symtable":"..x","entries":[{"code":1,"symbol":"x"}]}])"), yvo_e_reserved_alias);
    EXPECT_EQ(last_error(c.h).second, code_text + "Got symtable name with reserved alias name");
    EXPECT_EQ(
        c.import(R"([{"symtable":"s","entries":[{"code":1,"symbol":")" + std::string(1025, 'a') + R"("}]}])"),
        yvo_e_alias_too_long);
    for (const char * code : {"1000000", "-1", "1.0"})
        EXPECT_EQ(
            c.import(std::string{R"([{"symtable":"s","entries":[{"code":)"} + code + R"(,"symbol":"x"}]}])"),
            yvo_e_invalid_argument)
            << code;

    const char * json = "x";
    std::size_t length = 7;
    EXPECT_EQ(yvo_ts_bulk_symtables_export(c.h, "..t", &json, &length), yvo_e_reserved_alias);
    EXPECT_EQ(yvo_ts_bulk_symtables_export(c.h, "t", nullptr, &length), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.h).second, "at yvo_ts_bulk_symtables_export: Got NULL json output parameter");
    EXPECT_EQ(yvo_ts_bulk_symtables_export(c.h, "t", &json, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(json, nullptr);
    EXPECT_EQ(last_error(c.h).second,
              "at yvo_ts_bulk_symtables_export: Got NULL json length output parameter");
}

TEST(symtable_file_functions, an_export_imported_into_a_fresh_cluster_exports_the_same)
{
    connected a;
    const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                               {"sym", yvo_ts_column_symbol, "px"}};
    ASSERT_EQ(yvo_ts_create_ex(a.h, "t", 3'600'000, columns, 2, 0), yvo_e_ok);
    const yvo_timespec_t times[] = {{1'700'000'000, 0}};
    const yvo_string_t sym[] = {{"EURUSD", 6}};
    const yvo_exp_batch_push_column_t data[] = {{"sym", yvo_ts_column_string, sym}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 1, times, data};
    ASSERT_EQ(yvo_exp_batch_push(a.h, yvo_exp_batch_push_transactional, &table, nullptr, 1), yvo_e_ok);
    const auto text = a.exported("t");
    EXPECT_EQ(text, R"([{"symtable":"px","entries":[{"code":0,"symbol":"EURUSD"}]}])");

    connected b;
    ASSERT_EQ(b.import(text), yvo_e_ok);
    EXPECT_EQ(b.import(text), yvo_e_alias_already_exists);
    const yvo_raw_table_options_t skip{1, 0};
    EXPECT_EQ(b.import(text, &skip), yvo_e_ok);
    ASSERT_EQ(yvo_ts_create_ex(b.h, "t", 3'600'000, columns, 2, 0), yvo_e_ok);
    EXPECT_EQ(b.exported("t"), text);
}

} // namespace YVO_FILE_ID
