/* The built-in bank, inside the library: the engine loads it, the tools write it out
 * and the tests read it. */
#ifndef QUORBELL_BANK_H
#define QUORBELL_BANK_H

#include "quorbell.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A complete AdLib BNK file image. */
QUORBELL_API extern const uint8_t bankImage[BANK_IMAGE_SIZE];

#ifdef __cplusplus
}
#endif

#endif
