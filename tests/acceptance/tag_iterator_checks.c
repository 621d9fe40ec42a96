/* A plain C11 caller checks, from outside, the record of the tag iterator:
 * what a record that is not open answers, the argument checks of begin, and
 * the list check of yvo_set_tags_fast. No cluster is needed. */
#include <yvo/yvo.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "expectations.h"

int main(void)
{
    yvo_handle_t handle = NULL;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) {
        fprintf(stderr, "failed: yvo_open\n");
        return 1;
    }

    {
        yvo_tag_iterator_t it;
        memset(&it, 0, sizeof it);
        expect(yvo_tag_iterator_next(NULL) == 0xC200001Fu, "next of NULL");
        expect(yvo_tag_iterator_next(&it) == 0xC200001Fu, "next of a record never opened");
        expect(yvo_tag_iterator_previous(&it) == 0xC200001Fu, "previous of a record never opened");
        expect(yvo_tag_iterator_close(&it) == 0xC200001Fu, "close of a record never opened");
        expect(yvo_tag_iterator_copy(&it, &it) == 0xC200001Fu, "copy of a record never opened");

        expect(yvo_tag_iterator_begin(handle, "t", NULL) == 0xC2000018u, "begin into NULL");
        expect_last_error(handle, 0xC2000018u, "at yvo_tag_iterator_begin: Got NULL iterator", "begin text");
        expect(yvo_tag_iterator_begin(handle, NULL, &it) == 0xC2000018u, "begin of a NULL tag");
        expect_last_error(handle, 0xC2000018u, "at yvo_tag_iterator_begin: Got NULL tag", "tag text");
        expect(yvo_tag_iterator_begin(NULL, "t", &it) == 0xC200001Cu, "begin on a NULL handle");
        expect(it.magic != 0x5E271337u && it.internal == NULL, "record left closed");
    }
    {
        expect(yvo_set_tags_fast(handle, "e", NULL, 2) == 0xC2000018u, "set_tags_fast of a NULL list");
        expect_last_error(handle, 0xC2000018u, "at yvo_set_tags_fast: Got NULL tags with size > 0",
                          "set_tags_fast text");
    }

    yvo_close(handle);
    if (failures == 0) printf("tag iterator checks: all passed\n");
    return failures == 0 ? 0 : 1;
}
