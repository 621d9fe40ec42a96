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
    if (yvo_build()[0] == '\0') return 1;
    return 0;
}
