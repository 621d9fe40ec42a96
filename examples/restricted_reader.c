/* A secured cluster and a user who may read one site's table only: the
 * administrator makes two tables and the user "reader_north", grants it
 * SELECT on the north table, and the user reads that table and is refused
 * the other.
 *   ./build/bin/yvo-test-node --nodes 3 --security auth \
 *       --cluster-key cluster.key --users users.json
 *   ./build/bin/restricted_reader yvo://127.0.0.1:P1 cluster.pub admin.json folder
 * tests/node/README.md, "Starting it with security", makes the key files;
 * the administrator is a superuser of users.json. CREATE USER writes the new
 * user's security file (mode 0600) into the folder, on this machine.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <yvo/yvo.h>

#define NORTH "restricted_reader_north"
#define SOUTH "restricted_reader_south"
#define READER "reader_north"

static void print_last_error(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    const yvo_string_t * message = NULL;
    yvo_get_last_error(handle, NULL, &message);
    fprintf(stderr, "%s: %s (%s)\n", step, yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
}

static int fail(yvo_handle_t handle, const char * step, yvo_error_t error)
{
    print_last_error(handle, step, error);
    yvo_close(handle);
    return 1;
}

static yvo_error_t run(yvo_handle_t handle, const char * text)
{
    yvo_query_result_t * result = NULL;
    const yvo_error_t error = yvo_query(handle, text, &result);
    yvo_release(handle, result);
    return error;
}

/* A handle logged in with the cluster's public key and a user's file. */
static yvo_error_t log_in(const char * uri, const char * cluster_key, const char * user_file,
                          yvo_handle_t * out)
{
    yvo_error_t error = yvo_open(out, yvo_p_tcp);
    if (error != yvo_e_ok) return error;
    error = yvo_option_load_security_files(*out, cluster_key, user_file);
    if (error == yvo_e_ok) error = yvo_connect(*out, uri);
    return error;
}

int main(int argc, char ** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s URI cluster-public-key-file administrator-file folder\n", argv[0]);
        return 2;
    }
    yvo_handle_t admin = NULL;
    yvo_error_t error = log_in(argv[1], argv[2], argv[3], &admin);
    if (error != yvo_e_ok) return fail(admin, "administrator's login", error);

    /* What an earlier run left goes first (absent is fine). */
    run(admin, "DROP USER '" READER "'");
    run(admin, "DROP TABLE " NORTH ", " SOUTH);
    char user_file[4200];
    snprintf(user_file, sizeof user_file, "%s/" READER ".json", argv[4]);
    char create_user[4400];
    snprintf(create_user, sizeof create_user, "CREATE USER '" READER "' USER_SECURITY_FILE '%s'", user_file);
    const char * setup[] = {
        "CREATE TABLE " NORTH " ($timestamp TIMESTAMP, temp DOUBLE) SHARD_SIZE = 1d",
        "CREATE TABLE " SOUTH " ($timestamp TIMESTAMP, temp DOUBLE) SHARD_SIZE = 1d",
        "INSERT INTO " NORTH
        " ($timestamp, temp) VALUES (2024-01-01T00:00:00, 3.5), (2024-01-01T01:00:00, 4.0)",
        "INSERT INTO " SOUTH " ($timestamp, temp) VALUES (2024-01-01T00:00:00, 17.5)",
        /* A user with no privilege of its own... */
        create_user,
        /* ...who may read the north table only. */
        "GRANT SELECT ON " NORTH " TO " READER,
    };
    for (size_t i = 0; i < sizeof setup / sizeof setup[0]; ++i)
        if ((error = run(admin, setup[i])) != yvo_e_ok) return fail(admin, setup[i], error);

    yvo_handle_t reader = NULL;
    error = log_in(argv[1], argv[2], user_file, &reader);
    if (error != yvo_e_ok) return fail(reader, "reader's login", error);
    yvo_query_result_t * result = NULL;
    error = yvo_query(reader, "SELECT count(temp) FROM " NORTH, &result);
    if (error != yvo_e_ok) return fail(reader, "reading the north table", error);
    printf(READER " reads " NORTH ": %" PRIu64 " readings\n", result->rows[0][0].payload[0]);
    yvo_release(reader, result);

    /* Refused on the node: nothing of the table is read, and the last error
     * says why. */
    error = yvo_query(reader, "SELECT count(temp) FROM " SOUTH, &result);
    yvo_release(reader, result);
    if (error != yvo_e_access_denied) {
        fprintf(stderr, "reading the south table answered %s\n", yvo_error(error));
        return 1;
    }
    printf(READER " may not read " SOUTH ": %s\n", yvo_error(error));
    print_last_error(reader, "the refusal", error);
    /* Writing needs INSERT, which the user lacks. */
    error = run(reader, "INSERT INTO " NORTH " ($timestamp, temp) VALUES (2024-01-02T00:00:00, 5.0)");
    printf(READER " may not write " NORTH ": %s\n", yvo_error(error));
    yvo_close(reader);

    run(admin, "DROP USER '" READER "'");
    yvo_close(admin);
    remove(user_file);
    return error == yvo_e_access_denied ? 0 : 1;
}
