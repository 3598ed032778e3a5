/* The public header compiles as C89 with every warning an error (tests/CMakeLists.txt). */
#include "zelmar/zelmar.h"

int zelmar_header_compiles(void) { return ZELMAR_OK + ZELMAR_VERSION_MAJOR; }
