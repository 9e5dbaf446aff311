/*
 * Turns key and pointer actions into XTEST requests on an xcb connection of its own, and counts
 * the key events that come back for watched windows. Sending goes through queueFake, which builds
 * the wire request by hand; its callers flush. Opening loads the keyboard mapping, and keysym
 * lookups use that copy until the handle is closed, so a later layout change is not seen. Counting
 * needs a watch first, then a sync and a drain before the totals are read. Window lookup walks the
 * server's tree from the root.
 */
#include "x_input.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>

/* XTEST's FakeInput request (minor opcode 2), as the extension defines it. */
typedef struct {
  // xcb_send_request fills in both opcodes and the length, so they stay zero here. The fields add
  // up to 36 bytes in wire order and must not be moved.
  uint8_t majorOpcode;
  uint8_t minorOpcode;
  uint16_t length;
  uint8_t type; /* 2 key press, 3 key release, 4 button press, 5 button release, 6 motion */
  uint8_t detail;
  uint8_t pad0[2];
  // Milliseconds the server waits before it plays this event; later requests on the same
  // connection wait behind it.
  uint32_t time; /* 0: at once */
  xcb_window_t root;
  uint8_t pad1[8];
  int16_t rootX;
  int16_t rootY;
  uint8_t pad2[7];
  uint8_t deviceId;
} FakeInputRequest;

// xcb keys its cached extension data on this object, so the presence check and the requests must
// share it.
static xcb_extension_t g_xtest = {"XTEST", 0};

struct NyxXInput {
  xcb_connection_t* c;
  xcb_window_t root;
  uint8_t minKey;
  uint8_t maxKey;
  int perCode;
  // Keysym table with perCode entries per key code, starting at minKey; NULL when the mapping
  // could not be read.
  xcb_keysym_t* syms;
  xcb_atom_t netWmName;
  xcb_atom_t utf8;
  // Indexed by the 8-bit key code, not by keysym, and summed over the watched windows.
  int presses[256];
  int releases[256];
};

// Leaves the request in xcb's output buffer, so the caller has to flush. The root window and
// coordinates matter for motion (type 6); buttons act where the pointer already is.
static void queueFake(NyxXInput* x, uint32_t delayMs, uint8_t type, uint8_t detail, int16_t rootX, int16_t rootY) {
  static const xcb_protocol_request_t req = {2, &g_xtest, 2, 1};
  FakeInputRequest out;
  struct iovec parts[4];
  memset(&out, 0, sizeof out);
  out.type = type;
  out.detail = detail;
  out.time = delayMs;
  out.root = type == 6 ? x->root : XCB_NONE;
  out.rootX = rootX;
  out.rootY = rootY;
  // xcb_send_request uses the two entries before the vector it is given, so the data starts at
  // index 2 and the array needs four.
  parts[2].iov_base = &out;
  parts[2].iov_len = sizeof out;
  parts[3].iov_base = 0;
  // Pads to a multiple of four bytes: for 36 bytes this gives 0.
  parts[3].iov_len = -parts[2].iov_len & 3;
  xcb_send_request(x->c, 0, parts + 2, &req);
}

static void fakeAfter(NyxXInput* x, uint32_t delayMs, uint8_t type, uint8_t detail, int16_t rootX, int16_t rootY) {
  queueFake(x, delayMs, type, detail, rootX, rootY);
  xcb_flush(x->c);
}

static void fake(NyxXInput* x, uint8_t type, uint8_t detail, int16_t rootX, int16_t rootY) {
  fakeAfter(x, 0, type, detail, rootX, rootY);
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

NyxXInput* nyx_xinput_open(void) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screen);
  if (!c || xcb_connection_has_error(c)) {
    // A failed connection is still an object that xcb_disconnect must free.
    if (c) xcb_disconnect(c);
    return NULL;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &g_xtest);
  if (!ext || !ext->present) {
    xcb_disconnect(c);
    return NULL;
  }
  NyxXInput* x = calloc(1, sizeof *x);
  if (!x) {
    xcb_disconnect(c);
    return NULL;
  }
  x->c = c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  // The display string may name a screen other than the first; its root is reached by stepping the
  // iterator.
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  x->root = it.data->root;
  x->minKey = setup->min_keycode;
  x->maxKey = setup->max_keycode;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, x->minKey, (uint8_t)(x->maxKey - x->minKey + 1)), NULL);
  if (map) {
    const int n = xcb_get_keyboard_mapping_keysyms_length(map);
    x->perCode = map->keysyms_per_keycode;
    x->syms = malloc(sizeof(xcb_keysym_t) * (size_t)(n > 0 ? n : 1));
    if (x->syms) memcpy(x->syms, xcb_get_keyboard_mapping_keysyms(map), sizeof(xcb_keysym_t) * (size_t)n);
    free(map);
  }
  x->netWmName = atom(c, "_NET_WM_NAME");
  x->utf8 = atom(c, "UTF8_STRING");
  return x;
}

void nyx_xinput_close(NyxXInput* x) {
  if (!x) return;
  xcb_disconnect(x->c);
  free(x->syms);
  free(x);
}

// Searches the unshifted level over all key codes before the shifted one, so a keysym found on
// both is typed without Shift. With minKey 8 and perCode 7, code 38 at level 1 is entry 30 * 7 + 1
// = 211.
unsigned nyx_xinput_keycode(NyxXInput* x, uint32_t keysym, int* shifted) {
  if (!x || !x->syms) return 0;
  for (int level = 0; level < 2 && level < x->perCode; ++level)
    for (int code = x->minKey; code <= x->maxKey; ++code)
      if (x->syms[(code - x->minKey) * x->perCode + level] == keysym) {
        if (shifted) *shifted = level;
        return (unsigned)code;
      }
  return 0;
}

// Does not press Shift: the keysym for 'A' just moves the key it shares with 'a', and the caller
// holds Shift if it matters.
int nyx_xinput_key(NyxXInput* x, uint32_t keysym, int down) {
  const unsigned code = nyx_xinput_keycode(x, keysym, NULL);
  if (!code) return 0;
  fake(x, down ? 2 : 3, (uint8_t)code, 0, 0);
  return 1;
}

int nyx_xinput_key_with(NyxXInput* x, uint32_t keysym, const uint32_t* held) {
  int n = 0;
  while (held && held[n]) {
    if (!nyx_xinput_key(x, held[n], 1)) return 0;
    ++n;
  }
  // The release is skipped when the press found no key; the held keys are then let go in reverse
  // order, so Control, Shift, key ends with Shift up, then Control up.
  const int ok = nyx_xinput_key(x, keysym, 1) && nyx_xinput_key(x, keysym, 0);
  while (n > 0) nyx_xinput_key(x, held[--n], 0);
  return ok;
}

int nyx_xinput_type(NyxXInput* x, const char* text) {
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    // Latin-1 keysyms equal their character codes, so a byte serves as its own keysym. Bytes are
    // taken singly; UTF-8 sequences are not decoded.
    const uint32_t sym = *p == '\n' ? NYX_XK_RETURN : *p == '\t' ? NYX_XK_TAB : *p;
    int shifted = 0;
    const unsigned code = nyx_xinput_keycode(x, sym, &shifted);
    // Characters before this one have already been sent.
    if (!code) return 0;
    if (shifted) nyx_xinput_key(x, NYX_XK_SHIFT_L, 1);
    fake(x, 2, (uint8_t)code, 0, 0);
    fake(x, 3, (uint8_t)code, 0, 0);
    if (shifted) nyx_xinput_key(x, NYX_XK_SHIFT_L, 0);
  }
  return 1;
}

void nyx_xinput_move(NyxXInput* x, int rootX, int rootY) { fake(x, 6, 0, (int16_t)rootX, (int16_t)rootY); }

void nyx_xinput_button(NyxXInput* x, int button, int down) { fake(x, down ? 4 : 5, (uint8_t)button, 0, 0); }

void nyx_xinput_double_click(NyxXInput* x, int button) {
  // sent together: the server stamps the four within a moment of each other
  // however late this process runs between them
  for (int i = 0; i < 2; ++i) {
    queueFake(x, 0, 4, (uint8_t)button, 0, 0);
    queueFake(x, 0, 5, (uint8_t)button, 0, 0);
  }
  xcb_flush(x->c);
}

// The button must already be down. Multiplying before dividing keeps the path even and ends
// exactly on the target: 100 to 200 in 4 steps gives 125, 150, 175, 200. Delays add up, so the
// release comes about (steps + 1) * stepMs after the start.
void nyx_xinput_drag_to(NyxXInput* x, int fromX, int fromY, int toX, int toY, int steps, unsigned stepMs) {
  for (int i = 1; i <= steps; ++i)
    fakeAfter(x, stepMs, 6, 0, (int16_t)(fromX + (toX - fromX) * i / steps), (int16_t)(fromY + (toY - fromY) * i / steps));
  fakeAfter(x, stepMs, 5, 1, 0, 0);
}

// The server handles a connection's requests in order, so the reply to this harmless query proves
// the earlier ones are done.
void nyx_xinput_sync(NyxXInput* x) { free(xcb_get_input_focus_reply(x->c, xcb_get_input_focus(x->c), NULL)); }

// The checked request waits for the server's answer, so a window that does not exist gives 0 here.
// The mask replaces the one this connection had on the window.
int nyx_xinput_watch(NyxXInput* x, uint32_t window) {
  const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  xcb_generic_error_t* e =
      xcb_request_check(x->c, xcb_change_window_attributes_checked(x->c, window, XCB_CW_EVENT_MASK, &mask));
  const int ok = e == NULL;
  free(e);
  return ok;
}

static void drain(NyxXInput* x) {
  xcb_generic_event_t* ev;
  while ((ev = xcb_poll_for_event(x->c)) != NULL) {
    // The top bit marks events sent by another client; masking it off counts those too. Other
    // events are dropped.
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) ++x->presses[((xcb_key_press_event_t*)ev)->detail];
    else if (type == XCB_KEY_RELEASE) ++x->releases[((xcb_key_release_event_t*)ev)->detail];
    free(ev);
  }
}

void nyx_xinput_counts(NyxXInput* x, uint32_t keysym, int* presses, int* releases) {
  // The round trip brings events already sent by the server into xcb's queue, where drain finds
  // them without blocking.
  nyx_xinput_sync(x);
  drain(x);
  const unsigned code = nyx_xinput_keycode(x, keysym, NULL);
  if (presses) *presses = code ? x->presses[code] : 0;
  if (releases) *releases = code ? x->releases[code] : 0;
}

void nyx_xinput_reset_counts(NyxXInput* x) {
  // Pending events are drained first, or they would be counted after the reset.
  nyx_xinput_sync(x);
  drain(x);
  memset(x->presses, 0, sizeof x->presses);
  memset(x->releases, 0, sizeof x->releases);
}

static int named(NyxXInput* x, xcb_window_t w, const char* name) {
  const xcb_atom_t props[2] = {x->netWmName, XCB_ATOM_WM_NAME};
  const xcb_atom_t types[2] = {x->utf8, XCB_ATOM_STRING};
  const size_t len = strlen(name);
  for (int i = 0; i < 2; ++i) {
    if (props[i] == XCB_NONE) continue;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(x->c, xcb_get_property(x->c, 0, w, props[i], types[i], 0, 256), NULL);
    const int same = r && (size_t)xcb_get_property_value_length(r) == len &&
                     memcmp(xcb_get_property_value(r), name, len) == 0;
    free(r);
    if (same) return 1;
  }
  return 0;
}

// Depth-first, and a window's own name is tested before its children. Depth starts at 0 for the
// root's children and stops at 3, so four levels are searched.
static xcb_window_t search(NyxXInput* x, xcb_window_t parent, const char* name, int depth) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x->c, xcb_query_tree(x->c, parent), NULL);
  if (!tree) return 0;
  xcb_window_t found = 0;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  const int n = xcb_query_tree_children_length(tree);
  for (int i = n - 1; i >= 0 && !found; --i) { /* the top of the stack first */
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(x->c, xcb_get_window_attributes(x->c, kids[i]), NULL);
    const int viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    // An unviewable window is skipped with its whole subtree, as is one destroyed since the tree
    // was read.
    if (!viewable) continue;
    if (named(x, kids[i], name)) found = kids[i];
    else if (depth < 3) found = search(x, kids[i], name, depth + 1);
  }
  free(tree);
  return found;
}

uint32_t nyx_xinput_find_window(NyxXInput* x, const char* name) { return search(x, x->root, name, 0); }

int nyx_xinput_window_rect(NyxXInput* x, uint32_t window, int* rootX, int* rootY, int* width, int* height) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, window), NULL);
  if (!g) return 0;
  // Geometry is relative to the parent, which may be a window manager's frame, so the window's
  // origin is translated to root coordinates.
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(x->c, xcb_translate_coordinates(x->c, window, x->root, 0, 0), NULL);
  if (t) {
    if (rootX) *rootX = t->dst_x;
    if (rootY) *rootY = t->dst_y;
  }
  if (width) *width = g->width;
  if (height) *height = g->height;
  free(g);
  const int ok = t != NULL;
  free(t);
  return ok;
}
