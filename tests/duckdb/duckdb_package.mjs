// The DuckDB package the checks drive, or the skip that says it is missing:
// scripts/setup installs @duckdb/node-api into this folder when npm is
// reachable, and a machine without it skips the checks (exit 77, which
// CMakeLists.txt declares the skip code) instead of failing them.
let duckdb;
try {
  duckdb = await import('@duckdb/node-api');
} catch {
  console.log('SKIPPED: @duckdb/node-api is not installed in tests/duckdb (scripts/setup installs it when npm is reachable)');
  process.exit(77);
}
export { duckdb };
