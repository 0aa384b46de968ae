#include "tests/translators/abaqus/deck_support.h"
