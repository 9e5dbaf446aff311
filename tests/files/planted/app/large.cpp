// The C library's 64-bit and template forms.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Each function hands its arguments to one C library call.
FILE* large(const char* p) { return fopen64(p, "r"); }
int created(const char* p) { return creat64(p, 0600); }
int cut(const char* p) { return truncate64(p, 0); }
// The 4 is the suffix length; name is overwritten in place.
int temporary(char* name) { return mkstemps(name, 4); }
FILE* piped(const char* command) { return popen(command, "r"); }
