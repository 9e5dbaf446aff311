/* Grabs one image from the first VQ4 camera through the camera SDK and
   prints its size and mean grey value: the least a C program needs.

   Build (from the project's root, after a release build):
     cc -std=c11 -Iinclude examples/sdk_grab/grab.c -Lbuild/release/bin -lvq4_cam \
        -Wl,-rpath,$PWD/build/release/bin -o grab
   Without a camera, point NYX_SIMULATION at a simulation.ini (sim/README.md),
   e.g. examples/sdk_grab/simulation.ini. */
#include "vq4_cam.h"

#include <stdio.h>
#include <stdlib.h>

static int failed(const char* what, NYX_ErrorCode err) {
  if (err == 0) return 0;
  char text[256];
  NYX_GetErrorText(err, text, sizeof text);
  fprintf(stderr, "%s: 0x%08X %s\n", what, (unsigned)err, text);
  return 1;
}

int main(void) {
  HANDLE cam = NULL;
  if (failed("NYX_OpenCamera", NYX_OpenCamera(&cam, 0))) return 1;

  int rc = 1;
  SHORT nr = -1;
  NYX_CameraType type = {0};
  type.wSize = sizeof type;
  WORD width = 0, height = 0, maxWidth = 0, maxHeight = 0;
  WORD* pixels = NULL;
  HANDLE event = NULL;

  /* 10 ms exposure, no delay (time base 2: milliseconds) */
  if (failed("NYX_GetCameraType", NYX_GetCameraType(cam, &type)) ||
      failed("NYX_SetDelayExposureTime", NYX_SetDelayExposureTime(cam, 0, 10, 2, 2)) ||
      failed("NYX_ArmCamera", NYX_ArmCamera(cam)) ||
      failed("NYX_GetSizes", NYX_GetSizes(cam, &width, &height, &maxWidth, &maxHeight)) ||
      failed("NYX_AllocateBuffer",
             NYX_AllocateBuffer(cam, &nr, (DWORD)width * height * sizeof(WORD), &pixels, &event)) ||
      failed("NYX_SetRecordingState", NYX_SetRecordingState(cam, 1)) ||
      failed("NYX_AddBufferEx", NYX_AddBufferEx(cam, 0, 0, nr, width, height, 16)))
    goto done;

  NYX_Buflist wait = {0};
  wait.sBufNr = nr;
  if (failed("NYX_WaitforBuffer", NYX_WaitforBuffer(cam, 1, &wait, 5000))) goto done;
  if (!(wait.dwStatusDll & NYX_BUFFER_EVENT_SET) || wait.dwStatusDrv != 0) {
    fprintf(stderr, "no image: buffer status 0x%08X 0x%08X\n", (unsigned)wait.dwStatusDll,
            (unsigned)wait.dwStatusDrv);
    goto done;
  }

  double sum = 0;
  for (size_t i = 0; i < (size_t)width * height; ++i) sum += pixels[i];
  printf("camera type 0x%04X, serial %u\n", type.wCameraType, (unsigned)type.dwSerialNumber);
  printf("image %ux%u, mean %.1f\n", width, height, sum / ((double)width * height));
  rc = 0;

done:
  NYX_SetRecordingState(cam, 0);
  NYX_CancelImages(cam);
  if (nr >= 0) NYX_FreeBuffer(cam, nr);
  NYX_CloseCamera(cam);
  return rc;
}
