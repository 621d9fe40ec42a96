/* A plain C11 caller reads error texts through the umbrella header only. */
#include <yvo/yvo.h>

#include <stdio.h>
#include <string.h>

static int expect_text(yvo_error_t code, const char * expected)
{
    const char * text = yvo_error(code);
    if (text == NULL || strcmp(text, expected) != 0) {
        fprintf(stderr, "code 0x%08X: got \"%s\", expected \"%s\"\n", (unsigned)code, text ? text : "(null)",
                expected);
        return 1;
    }
    return 0;
}

int main(void)
{
    int failures = 0;
    failures += expect_text(yvo_e_ok, "The operation completed successfully.");
    failures += expect_text(yvo_e_invalid_iterator, "The iterator is invalid");
    failures += expect_text(yvo_e_system_remote, "A remote system error occurred");
    failures += expect_text(yvo_e_uninitialized, "Uninitialized error variable.");
    failures += expect_text(yvo_e_origin_connection | yvo_e_severity_error | 0x99u,
                            "An error occurred in the network connection.");
    failures += expect_text(0x03000000u, "An unknown error occurred.");

    switch (yvo_e_timeout) { /* usable as a constant expression */
    case yvo_e_timeout:
        break;
    default:
        ++failures;
    }
    if ((yvo_e_ok_created & 0x0F000000u) != yvo_e_severity_info) ++failures;
    return failures == 0 ? 0 : 1;
}
