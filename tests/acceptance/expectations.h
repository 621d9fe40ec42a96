/* What the acceptance programs check with: each failed expectation is
 * printed and counted, and main returns the count. */
#ifndef YVO_ACCEPTANCE_EXPECTATIONS_H
#define YVO_ACCEPTANCE_EXPECTATIONS_H

#include <yvo/yvo.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int condition, const char * what)
{
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* The handle's last error must be exactly (code, text). */
static void expect_last_error(yvo_handle_t handle, yvo_error_t code, const char * text, const char * what)
{
    yvo_error_t last = 0xFFFFFFFFu;
    const yvo_string_t * message = NULL;
    if (yvo_get_last_error(handle, &last, &message) != yvo_e_ok || message == NULL) {
        fprintf(stderr, "failed: %s: yvo_get_last_error\n", what);
        ++failures;
        return;
    }
    if (last != code || message->length != strlen(text) || strcmp(message->data, text) != 0) {
        fprintf(stderr, "failed: %s: got 0x%08X \"%s\", expected 0x%08X \"%s\"\n", what, (unsigned)last,
                message->data, (unsigned)code, text);
        ++failures;
    }
    yvo_release(handle, message);
}

#endif
