#ifndef YVO_EXPIRY_H
#define YVO_EXPIRY_H

/* Expiry times of single entries: milliseconds since the epoch, with two
 * markers. */

#include <stdint.h>

/* The entry never expires. */
#define yvo_never_expires ((int64_t)0)
/* The entry keeps the expiry it has. */
#define yvo_preserve_expiration ((int64_t)-1)

#endif /* YVO_EXPIRY_H */
