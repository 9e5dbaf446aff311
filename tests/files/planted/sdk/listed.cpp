// Listed calls, and what is no file call at all.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// std::fopen("x", "w") is not called here
const char* text = "::unlink(p)";
int listed(const char* p) { return ::open(p, O_RDONLY); }
int moreThanListed(const char* a, const char* b) { return std::rename(a, b) + std::rename(b, a); }
void algorithm(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 3), v.end()); }
