/* The public headers compile as C, with the record layouts callers rely on. */
#include "quorbell.h"

_Static_assert(sizeof(OperatorParams) == 13, "operator block");
_Static_assert(sizeof(OPERATOR) == 28, "timbre");
_Static_assert(sizeof(PatchRecord) == 30, "bank record");
_Static_assert(sizeof(SlotParams) == 14, "slot shadow");
_Static_assert(sizeof(DrumMapEntry) == 2, "drum map entry");

size_t patchRecordSizeSeenFromC(void) { return sizeof(((QUORBELL *)0)->patches[0]); }
