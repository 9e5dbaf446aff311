// A source of another suffix.
#include <unistd.h>

int removeIt(const char* p) { return ::unlink(p); }
