#include "client.hpp"
#include "pacing.hpp"
#include "row_columns.hpp"
#include "workers.hpp"

#include <exception>

namespace soak_load {

void run_definer(const load_context & load, writer_model & imported, std::string & problem)
{
    const std::string scratch = "soak_definitions";
    const auto csv = load.folder / "soak-definitions.csv";
    const auto parquet = load.folder / "soak-definitions.parquet";
    try {
        client definer{load.uri, load.times};
        for (std::int64_t round = 0; load.running.load(); ++round) {
            const bool as_parquet = round % 2 == 1;
            const std::string file = (as_parquet ? parquet : csv).string();
            const std::string format = as_parquet ? "PARQUET" : "CSV";
            if (definer.query(call_kind::create_table, "CREATE TABLE " + scratch + " " + table_columns) !=
                yvo_e_ok) {
                definer.query(call_kind::drop_table, "DROP TABLE IF EXISTS " + scratch);
                continue;
            }
            constexpr std::int64_t count = 500;
            const auto first = imported.reserve(count);
            const row_columns rows{imported.writer(), first, count, round};
            bool whole = definer.push(call_kind::push_transactional, rows.table(scratch.c_str())) == yvo_e_ok;
            whole = definer.query(call_kind::alter_table, "ALTER TABLE " + scratch + " ADD note STRING") ==
                        yvo_e_ok &&
                    whole;
            const bool copied =
                definer.query(call_kind::copy, "COPY (SELECT $timestamp, w, k, op, v, s FROM " + scratch +
                                                   ") INTO '" + file + "' FORMAT " + format) == yvo_e_ok;
            const bool loaded =
                copied && definer.query(call_kind::import, "IMPORT INTO " + std::string{imported_table} +
                                                               " FILES (uris = ['" + file +
                                                               "'], format = " + format + ")") == yvo_e_ok;
            // Rows whose push, copy or import failed may be there or not.
            imported.record_write(first, count, round, whole && loaded);
            definer.query(call_kind::drop_table, "DROP TABLE " + scratch);
            pause_between_calls(load.running, load.between(std::chrono::milliseconds{200}));
        }
    } catch (const std::exception & e) {
        problem = e.what();
    }
    std::error_code ignored;
    std::filesystem::remove(csv, ignored);
    std::filesystem::remove(parquet, ignored);
}

} // namespace soak_load
