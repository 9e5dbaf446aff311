// Visibility of libnyxplat_qt's API: hidden unless marked NYXQT_API.
#pragma once

#define NYXQT_API __attribute__((visibility("default")))
