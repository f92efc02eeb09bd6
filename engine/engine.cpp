// Engine: to be written.
#include "quorbell.h"
