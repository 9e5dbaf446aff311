/* A user's hands at the X server: keys and the pointer sent through the
   server's XTEST extension, as a real keyboard and mouse would press them, so
   the server does with them what it does with real input (a held key repeats
   at the server's own rate, the focus and the pointer decide who gets what,
   a window manager sees it all). And an eye on a window: the key presses and
   releases the server delivers to it, counted on a connection of our own.

   Plain C, for C hosts and C++ tests alike. One connection per NyxXInput, on
   $DISPLAY. Nothing here knows the toolkit of the program under test. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NyxXInput NyxXInput;

/* Keysyms the tests use (X11's values). */
enum {
  NYX_XK_TAB = 0xff09,
  NYX_XK_RETURN = 0xff0d,
  NYX_XK_ESCAPE = 0xff1b,
  NYX_XK_HOME = 0xff50,
  NYX_XK_LEFT = 0xff51,
  NYX_XK_UP = 0xff52,
  NYX_XK_RIGHT = 0xff53,
  NYX_XK_DOWN = 0xff54,
  NYX_XK_END = 0xff57,
  NYX_XK_F1 = 0xffbe,
  NYX_XK_SHIFT_L = 0xffe1,
  NYX_XK_CONTROL_L = 0xffe3
};

/* Connects to $DISPLAY; NULL without a server or without XTEST. */
NyxXInput* nyx_xinput_open(void);
void nyx_xinput_close(NyxXInput* x);

/* The key code of a keysym, and whether Shift gives it (0: no key has it). */
unsigned nyx_xinput_keycode(NyxXInput* x, uint32_t keysym, int* shifted);

/* One key down or up, as the keyboard sends it (0 when the keysym has no key). */
int nyx_xinput_key(NyxXInput* x, uint32_t keysym, int down);
/* A key pressed and released, with these keys held around it (0-terminated list, may be NULL). */
int nyx_xinput_key_with(NyxXInput* x, uint32_t keysym, const uint32_t* held);
/* Text typed character by character, Shift held for the characters that need it. */
int nyx_xinput_type(NyxXInput* x, const char* text);

/* The pointer to a point of the screen (root coordinates). */
void nyx_xinput_move(NyxXInput* x, int rootX, int rootY);
/* A mouse button (1 left, 2 middle, 3 right) down or up where the pointer is. */
void nyx_xinput_button(NyxXInput* x, int button, int down);
/* Two presses and releases of a button in one go: a double click. */
void nyx_xinput_double_click(NyxXInput* x, int button);

/* With the left button down: the pointer from one point to another in steps,
   one every stepMs, then the button let go. The server plays the steps in
   its own time, so a program that waits in a drag loop gets them while this
   returns at once (do not sync before the program has taken them). */
void nyx_xinput_drag_to(NyxXInput* x, int fromX, int fromY, int toX, int toY, int steps, unsigned stepMs);

/* Returns once the server has handled everything sent before. */
void nyx_xinput_sync(NyxXInput* x);

/* Counts the key presses and releases the server delivers to this window
   too (a client's own event mask: the window's owner is untouched). */
int nyx_xinput_watch(NyxXInput* x, uint32_t window);
/* Reads what has come so far; the counts of a keysym's presses and releases
   in the watched windows since the last reset. */
void nyx_xinput_counts(NyxXInput* x, uint32_t keysym, int* presses, int* releases);
void nyx_xinput_reset_counts(NyxXInput* x);

/* A viewable top-level client window whose name (WM_NAME or _NET_WM_NAME) is
   `name`, found below the root (under a window manager: in its frames); 0 when none. */
uint32_t nyx_xinput_find_window(NyxXInput* x, const char* name);
/* The window's position and size on the screen (root coordinates); 0 when it has none. */
int nyx_xinput_window_rect(NyxXInput* x, uint32_t window, int* rootX, int* rootY, int* width, int* height);

#ifdef __cplusplus
}
#endif
