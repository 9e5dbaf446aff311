/* A program without Qt that uses the dialog library as an outside
   application does: plain C, the public headers, libvq4_dlg.so loaded with
   dlopen and its functions looked up by name; the dialog's parent is a sink
   window polled on its fd. Over the real libvq4_cam.so, the USB 3.0 stand-in
   and a simulated camera it checks open, status, enable, the structure
   exchange, the refusals, close with its notification, the host's locale
   untouched by the library's own GUI thread, and (in child processes) the
   line for the developer when the process ends with a dialog open, and a
   stderr without a line when it ends after closing it. On an X server (with
   the XTEST extension) Up held in the dialog's exposure entry through the
   server speeds up as the entry's rule says, counted by the key-downs the
   server sent.

   Usage: test_dlg_c_client <folder of the libraries>. Exit code 0 when every
   check passed. */
#define _GNU_SOURCE
#include "vq4_cam.h"
#include "vq4_dlg.h"
#include "x_input.h"

#include <dlfcn.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int g_failures = 0;

#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);   \
      ++g_failures;                                                              \
    }                                                                            \
  } while (0)

typedef NYX_ErrorCode (*OpenCameraFn)(HANDLE*, WORD);
typedef NYX_ErrorCode (*OpenCameraExFn)(HANDLE*, NYX_OpenStruct*);
typedef NYX_ErrorCode (*CloseCameraFn)(HANDLE);
typedef NYX_ErrorCode (*OpenDlgFn)(HANDLE*, HANDLE, HWND, DWORD, DWORD, DWORD, int, int, const char*);
typedef NYX_ErrorCode (*HandleFn)(HANDLE);
typedef NYX_ErrorCode (*EnableFn)(HANDLE, BYTE);
typedef NYX_ErrorCode (*StructFn)(HANDLE, void*);
typedef NYX_ErrorCode (*StatusFn)(HANDLE, DWORD*);
typedef HWND (*SinkFn)(NYX_WNDPROC, void*);
typedef int (*FdFn)(HWND);
typedef BOOL (*PeekFn)(HWND, UINT*, WPARAM*, LPARAM*, BOOL);
typedef NYX_ErrorCode (*TimesFn)(HANDLE, DWORD*, DWORD*, WORD*, WORD*);

struct Api {
  OpenCameraFn openCamera;
  OpenCameraExFn openCameraEx;
  CloseCameraFn closeCamera;
  OpenDlgFn open;
  HandleFn close;
  EnableFn enable;
  StructFn set, get;
  StatusFn status;
  SinkFn sink;
  FdFn fd;
  PeekFn peek;
  TimesFn times;
};

/* function pointers from dlsym: through a union, as ISO C has no cast */
static void* sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) fprintf(stderr, "missing %s\n", name);
  return p;
}
#define BIND(field, lib, name)     \
  do {                             \
    union {                        \
      void* p;                     \
      __typeof__(api->field) f;    \
    } u;                           \
    u.p = sym(lib, name);          \
    api->field = u.f;              \
  } while (0)

static int load(const char* dir, struct Api* api) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/libnyxsim.so", dir);
  if (!dlopen(path, RTLD_NOW | RTLD_GLOBAL)) return 0; /* the hardware outlives the libraries */
  snprintf(path, sizeof path, "%s/libvq4_dlg.so", dir);
  void* dlg = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!dlg) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 0;
  }
  BIND(openCamera, dlg, "NYX_OpenCamera");
  BIND(openCameraEx, dlg, "NYX_OpenCameraEx");
  BIND(closeCamera, dlg, "NYX_CloseCamera");
  BIND(open, dlg, "NYX_OpenDialogCam");
  BIND(close, dlg, "NYX_CloseDialogCam");
  BIND(enable, dlg, "NYX_EnableDialogCam");
  BIND(set, dlg, "NYX_SetDialogCam");
  BIND(get, dlg, "NYX_GetDialogCam");
  BIND(status, dlg, "NYX_GetStatusDialogCam");
  BIND(sink, dlg, "nyx_wnd_create_sink");
  BIND(fd, dlg, "nyx_wnd_fd");
  BIND(peek, dlg, "nyx_PeekMessage");
  BIND(times, dlg, "NYX_GetDelayExposureTime");
  return api->times && api->openCamera && api->openCameraEx && api->open && api->close && api->enable && api->set && api->get && api->status &&
         api->sink && api->fd && api->peek;
}

static void sandbox(void) {
  static char root[64] = "/tmp/nyx-dlg-client-XXXXXX";
  if (!mkdtemp(root)) exit(2);
  const char* subs[][2] = {{"home", "HOME"},          {"home/.config", "XDG_CONFIG_HOME"},
                           {"share", "XDG_DATA_HOME"}, {"common", "NYX_COMMON_APPDATA"},
                           {"common/NYX", NULL},      {"temp", "NYX_TEMP_DIR"},
                           {"run", "XDG_RUNTIME_DIR"}};
  char path[PATH_MAX];
  for (size_t i = 0; i < sizeof subs / sizeof subs[0]; ++i) {
    snprintf(path, sizeof path, "%s/%s", root, subs[i][0]);
    mkdir(path, 0775);
    if (subs[i][1]) setenv(subs[i][1], path, 1);
  }
  /* a session's runtime folder is the user's alone */
  snprintf(path, sizeof path, "%s/run", root);
  chmod(path, 0700);
  snprintf(path, sizeof path, "%s/simulation.ini", root);
  FILE* f = fopen(path, "w");
  if (!f) exit(2);
  /* one camera of every simulated profile; camera 0 is the one the main checks use */
  fputs("[Camera.cam0]\nProfile=ccd\nSerialNumber=815\n"
        "[Camera.cam1]\nProfile=scmos_rs\nSerialNumber=816\n"
        "[Camera.cam2]\nProfile=scmos_gs\nSerialNumber=817\n"
        "[Camera.cam3]\nProfile=hdsdi\nSerialNumber=818\n"
        "[Interface.USB3]\nPort0=cam0\nPort1=cam1\nPort2=cam2\nPort3=cam3\n",
        f);
  fclose(f);
  setenv("NYX_SIMULATION", path, 1);
}

/* Waits up to 5 s for a message on the sink and takes it. */
static int nextMessage(const struct Api* api, HWND sink, UINT* msg, WPARAM* w, LPARAM* l) {
  struct pollfd p = {api->fd(sink), POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return 0;
  return api->peek(sink, msg, w, l, 1);
}

enum { MSG_ACCEPT = 0x8101, MSG_CHANGE = 0x8102 };

/* A child process that stands for a host application: it runs one of the
   bodies below with its stderr on a pipe. A body ends with exit(0) (the
   process's normal end, the point of these checks), or _exit with a code
   for the step that failed. */
enum { HOST_TIMED_OUT = 10, HOST_ATTEMPTS = 3 };

typedef void (*HostBody)(const struct Api* api, WORD port);

/* A library call in a host body: a refusal ends the host with its own code;
   a time-out (the library waits a few seconds for its GUI thread, which a
   fully loaded machine can exceed) ends it with HOST_TIMED_OUT, and the host
   runs again. */
#define HOST_STEP(call, code)                                                   \
  do {                                                                          \
    const NYX_ErrorCode e_ = (call);                                            \
    if (e_ != 0) {                                                              \
      fprintf(stderr, "%s: 0x%x\n", #call, (unsigned)e_);                       \
      _exit(e_ == NYX_ERROR_SDK_TIMEOUT ? HOST_TIMED_OUT : (code));            \
    }                                                                           \
  } while (0)

/* Runs the body in a child process and returns its stderr in text; checks
   that it ended with exit code 0. */
static void runHost(const struct Api* api, HostBody body, WORD port, char* text, size_t size) {
  for (int attempt = 1; attempt <= HOST_ATTEMPTS; ++attempt) {
    text[0] = '\0';
    int pipefd[2];
    if (pipe(pipefd) != 0) return;
    fflush(NULL);
    pid_t child = fork();
    if (child == 0) {
      dup2(pipefd[1], 2);
      close(pipefd[0]);
      body(api, port);
      exit(0);
    }
    close(pipefd[1]);
    size_t got = 0;
    ssize_t n;
    while (got < size - 1 && (n = read(pipefd[0], text + got, size - 1 - got)) > 0) got += (size_t)n;
    text[got] = '\0';
    close(pipefd[0]);
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == HOST_TIMED_OUT && attempt < HOST_ATTEMPTS) {
      fprintf(stderr, "the host (port %u) timed out waiting for the dialog's thread; once more:\n%s", (unsigned)port, text);
      continue;
    }
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      fprintf(stderr, "the host (port %u) ended with %s %d; its stderr:\n%s\n", (unsigned)port,
              WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), text);
    return;
  }
}

/* A host that ends with a dialog open. */
static void openAndEnd(const struct Api* api, WORD port) {
  HANDLE cam = NULL, dlg = NULL;
  (void)port;
  HOST_STEP(api->openCamera(&cam, 0), 4);
  HOST_STEP(api->open(&dlg, cam, NULL, 0, 0, 0, -1, -1, NULL), 5);
}

/* A process that ends with a dialog open: one line for the developer. */
static void endWithDialogOpen(const struct Api* api) {
  char text[8192];
  runHost(api, openAndEnd, 0, text, sizeof text);
  fputs(text, stderr);
  const char* line = "Message for the developer: Error in VQ4_Dlg.dll! Close all VQ4 dialogs before shutting down the app!";
  const char* first = strstr(text, line);
  CHECK(first != NULL);
  CHECK(first == NULL || strstr(first + 1, line) == NULL);
  /* that line alone: nothing of the toolkit's own */
  CHECK(strstr(text, "QObject") == NULL && strstr(text, "QThread") == NULL);
}

enum { PROFILE_COUNT = 4 };

/* A host that opens a dialog for the camera on a port, uses it (the
   structure exchange, which rebuilds every page), closes it and its camera. */
static void useCloseAndEnd(const struct Api* api, WORD port) {
  HANDLE cam = NULL, dlg = NULL;
  NYX_OpenStruct at;
  memset(&at, 0, sizeof at);
  at.wSize = sizeof at;
  at.wInterfaceType = 8; /* USB 3.0 */
  at.wCameraNumber = port;
  at.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
  HOST_STEP(api->openCameraEx(&cam, &at), 4);
  HOST_STEP(api->open(&dlg, cam, NULL, 0, 0, 0, -1, -1, NULL), 5);
  static NYX_Camera copy;
  memset(&copy, 0, sizeof copy);
  copy.wSize = NYX_DLG_LAYOUT_CURRENT;
  HOST_STEP(api->get(dlg, &copy), 8);
  HOST_STEP(api->set(dlg, &copy), 9);
  HOST_STEP(api->close(dlg), 6);
  HOST_STEP(api->closeCamera(cam), 7);
}

/* A host that closes its dialog and camera before it ends writes nothing on
   stderr, whatever kind of camera the dialog was for. */
static void endAfterClosing(const struct Api* api, WORD port) {
  char text[8192];
  runHost(api, useCloseAndEnd, port, text, sizeof text);
  /* the offscreen platform (no display) says what it cannot do; a real display says nothing */
  const char* platform = getenv("QT_QPA_PLATFORM");
  const int offscreen = platform && strcmp(platform, "offscreen") == 0;
  char rest[8192];
  size_t kept = 0;
  for (const char* line = text; *line;) {
    const char* end = strchr(line, '\n');
    const size_t len = end ? (size_t)(end - line) + 1 : strlen(line);
    if (!(offscreen && strncmp(line, "This plugin does not support", 28) == 0)) {
      memcpy(rest + kept, line, len);
      kept += len;
    }
    line += len;
  }
  rest[kept] = '\0';
  if (kept != 0) fprintf(stderr, "the host's stderr (port %u):\n%s\n", (unsigned)port, rest);
  CHECK(kept == 0);
}

static void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

/* The steps of n key-downs of one hold: 1 each for the first 51, 11 up to
   the 100th, 111 up to the 150th, then 1111. */
static long heldSteps(int n) {
  long sum = 0;
  for (int i = 1; i <= n; ++i) sum += i <= 51 ? 1 : i <= 100 ? 11 : i <= 150 ? 111 : 1111;
  return sum;
}

static DWORD exposureOf(const struct Api* api, HANDLE cam) {
  DWORD delay = 0, exposure = 0;
  WORD delayBase = 0, exposureBase = 0;
  CHECK(api->times(cam, &delay, &exposure, &delayBase, &exposureBase) == 0);
  CHECK(exposureBase == 1); /* microseconds */
  return exposure;
}

/* Up held for 3 s in the microseconds of the exposure entry (10 ms, shown as
   min:s:ms:us), the dialog's caret put there by a click through the server;
   the camera gets 10 ms plus the steps of the key-downs the server sent to
   the dialog's window (give or take the last one). */
static void holdUpInTheExposureEntry(const struct Api* api, NyxXInput* x) {
  /* the entry's last digit in the dialog: the Timing page's control 1012
     (182, 49 dialog units on the page, 58 x 12) lies at 279, 103 in the
     413 x 250 window, 87 x 20 pixels, its text at its right end */
  enum { WIDTH = 413, HEIGHT = 250, DIGIT_X = 279 + 87 - 6, DIGIT_Y = 103 + 10 };
  HANDLE cam = NULL, dlg = NULL;
  CHECK(api->openCamera(&cam, 0) == 0);
  CHECK(exposureOf(api, cam) == 10000);
  CHECK(api->open(&dlg, cam, NULL, 0, 0, 0, 10, 10, "Held keys") == 0);
  uint32_t window = 0;
  for (int i = 0; i < 300 && !window; ++i) {
    window = nyx_xinput_find_window(x, "Held keys");
    if (!window) sleepMs(100);
  }
  CHECK(window != 0);
  int left = 0, top = 0, width = 0, height = 0;
  if (window && nyx_xinput_window_rect(x, window, &left, &top, &width, &height)) {
    CHECK(width == WIDTH && height == HEIGHT);
    if (width != WIDTH || height != HEIGHT) fprintf(stderr, "the dialog is %d x %d\n", width, height);
    sleepMs(500); /* shown and painted */
    nyx_xinput_move(x, left + DIGIT_X, top + DIGIT_Y);
    nyx_xinput_button(x, 1, 1);
    nyx_xinput_button(x, 1, 0);
    nyx_xinput_sync(x);
    sleepMs(500);
    CHECK(nyx_xinput_watch(x, window));
    nyx_xinput_reset_counts(x);
    CHECK(nyx_xinput_key(x, NYX_XK_UP, 1));
    sleepMs(3000);
    nyx_xinput_key(x, NYX_XK_UP, 0);
    int presses = 0;
    nyx_xinput_counts(x, NYX_XK_UP, &presses, NULL);
    CHECK(presses > 51); /* into the steps of 11 */
    const long want = 10000 + heldSteps(presses), oneLess = 10000 + heldSteps(presses - 1);
    DWORD got = 0;
    for (int i = 0; i < 300; ++i) {
      got = exposureOf(api, cam);
      if ((long)got == want || (long)got == oneLess) break;
      sleepMs(100);
    }
    CHECK((long)got == want || (long)got == oneLess);
    if ((long)got != want && (long)got != oneLess)
      fprintf(stderr, "Up held for %d key-downs: the camera got %lu us, not %ld\n", presses, (unsigned long)got, want);
  }
  CHECK(api->close(dlg) == 0);
  CHECK(api->closeCamera(cam) == 0);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <library folder>\n", argv[0]);
    return 2;
  }
  sandbox();
  /* the host's own locale, which Qt would replace with the environment's */
  setenv("LANG", "C.UTF-8", 1);
  CHECK(setlocale(LC_ALL, "C") != NULL);
  char before[256];
  snprintf(before, sizeof before, "%s", setlocale(LC_ALL, NULL));

  struct Api apiStore;
  struct Api* api = &apiStore;
  memset(api, 0, sizeof *api);
  if (!load(argv[1], api)) return 1;
  /* first, while this process has no GUI thread to lose in a fork */
  endWithDialogOpen(api);
  for (WORD port = 0; port < PROFILE_COUNT; ++port) endAfterClosing(api, port);

  HANDLE cam = NULL;
  CHECK(api->openCamera(&cam, 0) == 0);
  HWND sink = api->sink(NULL, NULL);
  CHECK(sink != NULL);

  HANDLE dlg = NULL;
  const NYX_ErrorCode opened = api->open(&dlg, cam, sink, 0, MSG_ACCEPT, MSG_CHANGE, 10, 10, "C host");
  CHECK(dlg != NULL);
  DWORD status = 0;
  if (opened == NYX_ERROR_SDK_TIMEOUT) {
    /* a fully loaded machine: the dialog is built late, under the same handle */
    fprintf(stderr, "the dialog's open timed out; waiting for it\n");
    for (int i = 0; i < 60 && api->status(dlg, &status) != 0; ++i) sleep(1);
  } else {
    CHECK(opened == 0);
  }
  CHECK(strcmp(setlocale(LC_ALL, NULL), before) == 0);

  CHECK(api->status(dlg, &status) == 0);
  CHECK(status == 3);
  CHECK(api->enable(dlg, 0) == 0);
  CHECK(api->status(dlg, &status) == 0);
  CHECK(status == 1);
  CHECK(api->enable(dlg, 1) == 0);

  /* the copy round trip: what was set comes back */
  static NYX_Camera copy;
  memset(&copy, 0, sizeof copy);
  copy.wSize = NYX_DLG_LAYOUT_CURRENT;
  CHECK(api->get(dlg, &copy) == 0);
  CHECK(copy.wRevision == 102);
  /* a setting no page corrects (the size page fits binning and ROI to the camera) */
  copy.strTiming.wTriggerMode = 2;
  CHECK(api->set(dlg, &copy) == 0);
  static NYX_Camera back;
  memset(&back, 0, sizeof back);
  back.wSize = NYX_DLG_LAYOUT_CURRENT;
  CHECK(api->get(dlg, &back) == 0);
  CHECK(memcmp(&back, &copy, sizeof copy) == 0);

  /* refusals */
  HANDLE second = NULL;
  CHECK(api->open(&second, cam, sink, 0, 0, 0, -1, -1, NULL) == NYX_ERROR_DLG_ALREADYOPEN);
  back.wSize = 10000;
  CHECK(api->set(dlg, &back) == NYX_ERROR_SDK_STRUCTSIZE);
  CHECK(api->get(dlg, &back) == NYX_ERROR_SDK_STRUCTSIZE);

  /* close: the change message with the closing mark, then the handle is gone */
  CHECK(api->close(dlg) == 0);
  UINT msg = 0;
  WPARAM w = 0;
  LPARAM l = 0;
  CHECK(nextMessage(api, sink, &msg, &w, &l));
  CHECK(msg == MSG_CHANGE);
  CHECK(w == ((WPARAM)(uintptr_t)dlg & 0xFFFFFFFFu));
  CHECK(l == (LPARAM)0xFFFFFFFFu);
  CHECK(api->status(dlg, &status) == NYX_ERROR_SDK_INVALIDHANDLE);
  CHECK(api->close(dlg) == NYX_ERROR_SDK_INVALIDHANDLE);
  CHECK(strcmp(setlocale(LC_ALL, NULL), before) == 0);

  /* the camera can have a dialog again */
  CHECK(api->open(&dlg, cam, NULL, NYX_DLGFLAG_NOTIFY_ONLY, 0, 0, -1, -1, NULL) == 0);
  CHECK(api->close(dlg) == 0);
  CHECK(api->closeCamera(cam) == 0);

  /* keys as an X server delivers them, where the dialog shows on one */
  const char* platform = getenv("QT_QPA_PLATFORM");
  NyxXInput* x = platform && *platform ? NULL : nyx_xinput_open();
  if (x) {
    holdUpInTheExposureEntry(api, x);
    nyx_xinput_close(x);
  }

  if (g_failures) fprintf(stderr, "%d checks failed\n", g_failures);
  return g_failures ? 1 : 0;
}
