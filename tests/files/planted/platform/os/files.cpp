// The helpers' own home.
#include <fcntl.h>

int helperOpens(const char* p) { return ::open(p, O_RDONLY); }
