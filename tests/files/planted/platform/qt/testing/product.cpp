// Product code in a folder named "testing": what it is part of decides.
#include <fcntl.h>

int openIt(const char* p) { return ::open(p, O_RDONLY); }
