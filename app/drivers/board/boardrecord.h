// What a board camera's recording leaves in its ring: the images it wrote,
// not the whole ring.
#pragma once

struct RecorderDesc;

namespace board {

// The images a run leaves in the ring (the camera keeps them with
// SetHeldImages): `nextIndex` is the index the run would have written next
// (a recording starts at entry 0), `filled` says it reached the range's end
// (then every entry up to the range's end holds an image of it). A single
// image (`single`) adds its entry to what the ring held.
int imagesAfterRun(const RecorderDesc& active, int nextIndex, bool filled, bool single);

// The images a ring holds by its active range (the count the save offers).
int heldImages(const RecorderDesc& active);

}  // namespace board
