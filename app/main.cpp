// Velmora, the camera program.
#include "frame/velmoramain.h"

int main(int argc, char** argv) { return VelmoraMain(argc, argv); }
