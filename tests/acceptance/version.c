/* A plain C11 caller: includes the umbrella header, links -lyvo. */
#include <yvo/yvo.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    if (strcmp(yvo_version(), "3.14.3") != 0) {
        fprintf(stderr, "unexpected version %s\n", yvo_version());
        return 1;
    }
    /* 40 hexadecimal digits of the source revision, a blank, the build date. */
    if (strlen(yvo_build()) != 66 || strcmp(yvo_build() + 40, " 2026-09-08 13:45:12 +0200") != 0) {
        fprintf(stderr, "unexpected build text %s\n", yvo_build());
        return 1;
    }
    return 0;
}
