// Register driver: to be written.
#include "quorbell.h"
