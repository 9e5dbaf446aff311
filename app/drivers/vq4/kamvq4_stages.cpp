// The camera operations of the acquisition and setting-set stages. Until
// those stages are built, every operation answers that the camera is not
// initialised, so a caller never takes a half-built VQ4 camera for a working
// one.
#include "drivers/vq4/kamvq4.h"

