// Test support (its target links the test framework): not product code.
#include <fcntl.h>

int supportOpens(const char* p) { return ::open(p, O_RDONLY); }
