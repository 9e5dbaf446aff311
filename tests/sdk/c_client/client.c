/* An outside program's view of the camera SDK: plain C, only the public
   header, the library loaded with dlopen and every function looked up by
   name. Over the USB 3.0 stand-in and a simulated camera it
   1. (in a child process) opens the camera and ends the process without
      closing it: the library closes it on the way out and says so in its log;
   2. opens the camera, reads its type and temperatures, closes it and
      unloads the library;
   3. opens it again and unloads the library without closing it: the unload
      closes it.

   Usage: test_sdk_c_client <path of libvq4_cam.so>. Runs in a sandbox of
   its own below /tmp; exit code 0 when every check passed. */
#define _GNU_SOURCE
#include "vq4_cam.h"

#include <dlfcn.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

typedef NYX_ErrorCode (*OpenCameraFn)(HANDLE*, WORD);
typedef NYX_ErrorCode (*CloseCameraFn)(HANDLE);
typedef NYX_ErrorCode (*GetCameraTypeFn)(HANDLE, NYX_CameraType*);
typedef NYX_ErrorCode (*GetTemperatureFn)(HANDLE, SHORT*, SHORT*, SHORT*);

static int g_failures = 0;
static char g_root[256];
static char g_log[PATH_MAX];

#define CHECK(cond)                                                         \
  do {                                                                      \
    if (!(cond)) {                                                          \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++g_failures;                                                         \
    }                                                                       \
  } while (0)

static void makeDir(const char* sub, const char* var) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", g_root, sub);
  mkdir(path, 0775);
  if (var) setenv(var, path, 1);
}

static void writeText(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (!f) return;
  fputs(text, f);
  fclose(f);
}

static char* readText(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)n + 1);
  size_t got = fread(text, 1, (size_t)n, f);
  text[got] = '\0';
  fclose(f);
  return text;
}

static int logContains(const char* what) {
  char* text = readText(g_log);
  int found = text && strstr(text, what) != NULL;
  free(text);
  return found;
}

static void setUpSandbox(void) {
  snprintf(g_root, sizeof g_root, "/tmp/nyx-c-client-XXXXXX");
  if (!mkdtemp(g_root)) {
    perror("mkdtemp");
    exit(2);
  }
  makeDir("home", "HOME");
  makeDir("home/.config", "XDG_CONFIG_HOME");
  makeDir("home/.local", NULL);
  makeDir("home/.local/share", "XDG_DATA_HOME");
  makeDir("home/Documents", "NYX_DOCUMENTS_DIR");
  makeDir("common", "NYX_COMMON_APPDATA");
  makeDir("common/NYX", NULL);
  makeDir("windows", "NYX_WINDOWS_DIR");
  makeDir("windows/system32", "NYX_SYSTEM_DIR");
  makeDir("temp", "NYX_TEMP_DIR");
  unsetenv("NYX_PLUGIN_DIR");

  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/simulation.ini", g_root);
  writeText(path,
            "[Camera.cam0]\nProfile=ccd\nSerialNumber=815\nSensorTemp=-120\nCameraTemp=23\nPowerTemp=35\n"
            "[Interface.USB3]\nPort0=cam0\n");
  setenv("NYX_SIMULATION", path, 1);
  /* the SDK logs while its log file exists */
  snprintf(g_log, sizeof g_log, "%s/common/NYX/VQ4_Cam.log", g_root);
  writeText(g_log, "");
}

static int removeEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static int unloaded(const char* path) {
  void* again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (again) dlclose(again);
  return again == NULL;
}

struct Sdk {
  void* lib;
  OpenCameraFn open;
  CloseCameraFn close;
  GetCameraTypeFn type;
  GetTemperatureFn temperature;
};

static int loadSdk(const char* path, struct Sdk* sdk) {
  sdk->lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!sdk->lib) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 0;
  }
  /* function pointers from dlsym: through a union, as ISO C has no cast */
  union {
    void* p;
    OpenCameraFn open;
    CloseCameraFn close;
    GetCameraTypeFn type;
    GetTemperatureFn temperature;
  } u;
  u.p = dlsym(sdk->lib, "NYX_OpenCamera");
  sdk->open = u.open;
  u.p = dlsym(sdk->lib, "NYX_CloseCamera");
  sdk->close = u.close;
  u.p = dlsym(sdk->lib, "NYX_GetCameraType");
  sdk->type = u.type;
  u.p = dlsym(sdk->lib, "NYX_GetTemperature");
  sdk->temperature = u.temperature;
  return sdk->open && sdk->close && sdk->type && sdk->temperature;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <libvq4_cam.so>\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  setUpSandbox();
  /* The simulated hardware lives as long as the process, as real hardware
     would: it does not go away with the interface libraries that reach it. */
  char simPath[PATH_MAX];
  snprintf(simPath, sizeof simPath, "%.*s/libnyxsim.so", (int)(strrchr(path, '/') ? strrchr(path, '/') - path : 1),
           strrchr(path, '/') ? path : ".");
  void* sim = dlopen(simPath, RTLD_NOW | RTLD_GLOBAL);
  CHECK(sim != NULL);

  /* 1. a camera left open when the process ends (a process of its own) */
  fflush(NULL);
  pid_t child = fork();
  if (child == 0) {
    struct Sdk c;
    if (!loadSdk(path, &c)) _exit(3);
    HANDLE ch = NULL;
    if (c.open(&ch, 0) != 0) _exit(4);
    exit(0); /* neither closed nor unloaded */
  }
  int status = 0;
  CHECK(waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CHECK(logContains("Camera pointer found! Please call 'NYX_CloseCamera' before shutting down!"));
  CHECK(logContains("Try to close camera handle"));
  CHECK(logContains("***NYX_CloseCamera SDK-Dll Handle:"));
  writeText(g_log, "");

  /* 2. open, read, close, unload */
  struct Sdk sdk;
  CHECK(loadSdk(path, &sdk));
  if (g_failures) return 1;
  HANDLE h = NULL;
  CHECK(sdk.open(&h, 0) == 0);
  CHECK(h != NULL);
  NYX_CameraType type;
  memset(&type, 0, sizeof type);
  type.wSize = (WORD)sizeof type;
  CHECK(sdk.type(h, &type) == 0);
  CHECK(type.wCameraType != 0);
  CHECK(type.dwSerialNumber == 815);
  SHORT sensor = 0, camera = 0, power = 0;
  CHECK(sdk.temperature(h, &sensor, &camera, &power) == 0);
  CHECK(sensor == -120); /* cooled down to its set point of -12.0 degrees: it stays there */
  CHECK(camera == 23);
  CHECK(power == 35);
  CHECK(sdk.close(h) == 0);
  CHECK(sdk.close(h) == NYX_ERROR_SDK_INVALIDHANDLE);
  CHECK(logContains("OPEN DONE SUCCESSFULL"));
  CHECK(!logContains("Camera pointer found!"));
  CHECK(dlclose(sdk.lib) == 0);
  CHECK(unloaded(path));

  /* 3. a camera left open when the library is unloaded */
  writeText(g_log, "");
  CHECK(loadSdk(path, &sdk));
  h = NULL;
  CHECK(sdk.open(&h, 0) == 0);
  CHECK(dlclose(sdk.lib) == 0);
  CHECK(unloaded(path));
  CHECK(logContains("Camera pointer found! Please call 'NYX_CloseCamera' before shutting down!"));
  CHECK(logContains("***NYX_CloseCamera SDK-Dll Handle:"));

  nftw(g_root, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  if (g_failures) fprintf(stderr, "%d check(s) failed\n", g_failures);
  return g_failures ? 1 : 0;
}
