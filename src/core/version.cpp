/*
 * Hands out ZOVA_LIBRARY_VERSION as fixed when this library was compiled.
 */
#include <zova/core.h>

extern "C" const char* zova_get_version(void) {
    return ZOVA_LIBRARY_VERSION;
}
