// The two process-wide threads that zero the memory recorders' rings: each
// waits on its own manual-reset start event, zeroes its half of the ring
// (or the whole ring on a single processor) and sets its done event. Used on
// the user-interface thread only.
#pragma once

#include "formats/imageinfo.h"

#include <cstddef>
#include <cstdint>

// Zeroes imageBytes at the pixels of each of the entries, starting the
// threads when needed; returns when every running thread is done.
void ClearRecorderImages(ImageRecord* images, std::uint32_t entries, std::size_t imageBytes);

// Ends and joins the threads that were started; a later clear starts them again.
void EndRecorderClearThreads();

// Number of clearing threads running now (0, 1 or 2).
int RecorderClearThreadCount();
