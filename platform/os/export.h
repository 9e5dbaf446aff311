// Visibility of the platform layer's API: everything in libnyxplat is hidden
// unless marked NYXPLAT_API.
#pragma once

#define NYXPLAT_API __attribute__((visibility("default")))
