/* A C program without Qt that shows a window through a library: the library
   starts its own GUI thread, and the program's locale stays as it set it. */
#include "nyx_types.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int tw_open(const char* title, HWND* out);
int tw_close(HWND hwnd);
int tw_own_thread(void);
BOOL nyx_IsWindow(HWND hwnd);

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                 \
        }                                                             \
    } while (0)

int main(void) {
    /* the environment's locale for everything but numbers, which this program keeps at "C" */
    CHECK(setlocale(LC_ALL, "") != NULL);
    CHECK(setlocale(LC_NUMERIC, "C") != NULL);
    char before[512];
    snprintf(before, sizeof before, "%s", setlocale(LC_ALL, NULL));
    CHECK(strstr(before, "LC_NUMERIC=C;") != NULL); /* a mixed locale, so a change shows */

    for (int round = 0; round < 2; ++round) {
        HWND w = NULL;
        CHECK(tw_open(round ? "second" : "first", &w) == 0);
        CHECK(w != NULL);
        CHECK(nyx_IsWindow(w));
        CHECK(tw_own_thread());
        CHECK(tw_close(w) == 0);
        CHECK(!nyx_IsWindow(w));
    }

    const char* after = setlocale(LC_ALL, NULL);
    if (strcmp(before, after) != 0) {
        fprintf(stderr, "locale changed:\n  before %s\n  after  %s\n", before, after);
        return 1;
    }
    char number[32];
    snprintf(number, sizeof number, "%.1f", 2.5);
    CHECK(strcmp(number, "2.5") == 0);
    puts("c host: two windows opened and closed, locale kept");
    return 0;
}
