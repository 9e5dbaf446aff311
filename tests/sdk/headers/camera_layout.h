/* Layout seen by a C translation unit, for the C++ test to compare. */
#ifndef NYX_TEST_CAMERA_LAYOUT_H
#define NYX_TEST_CAMERA_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const char* name;
    unsigned long actual;
    unsigned long expected;
} LayoutEntry;

const LayoutEntry* nyx_c_layout(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
