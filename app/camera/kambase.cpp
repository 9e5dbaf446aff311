// CKamBase: construction, destruction, the base bodies of the virtual
// operations and the accessors.
#include "camera/kambase.h"

#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "os/event.h"
#include "os/mutex.h"
#include "os/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kInitLibMessage[] = "Call InitLib() first!!!\r\nTextmodule not initialized!?!";
constexpr char kDefaultOverlay[] = "NYX-NYX-NYX-NYX-NYX-NYX-NYX-NYX-NYX-NYX";
// Ten groups of three letters and nine hyphens make 39 characters, so with the terminator the text
// fills the 40 bytes of strOverlay exactly. One more character stops the build here instead of
// being cut silently by the constructor's snprintf.
static_assert(sizeof(kDefaultOverlay) <= 40);

// The bits pointer is only cleared, not freed, because it addresses the rows of the bitmap deleted
// here. Clearing both together keeps the display buffer getters from returning freed memory. A
// null bitmap is accepted.
void deleteBitmapKambase(nyx::Bitmap*& bitmap, std::uint8_t*& bits) {
    delete bitmap;
    bitmap = nullptr;
    bits = nullptr;
}

}  // namespace

CKamBase::CKamBase() {
    // The member objects (file saver, reader and info, texts, lists) are
    // built before this body runs.
    if (!g_bLibInitialized) {
        // The box only reports the missing initialisation; construction carries on and the object
        // is set up in full either way.
        nyx::os::messageBox(kInitLibMessage, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
    }
    mxMutex = std::make_unique<nyx::os::Mutex>();
    // The event starts signalled, so the first wait on it returns at once and, as it resets
    // itself, uses the signal up.
    hWakeEvent = std::make_unique<nyx::os::Event>(false, true);

    std::snprintf(strCamName, sizeof strCamName, "%s", "NYX Camera");
    std::snprintf(strOverlay, sizeof strOverlay, "%s", kDefaultOverlay);
    std::memset(static_cast<void*>(&stActImage), 0, sizeof stActImage);
    std::memset(static_cast<void*>(&stDispImage), 0, sizeof stDispImage);
    std::memset(static_cast<void*>(&stRefImage), 0, sizeof stRefImage);
    std::memset(static_cast<void*>(stRecDesc), 0, sizeof stRecDesc);
    // No library folder is added to the search path: companion libraries
    // load from the program's folder only (LoadDllLogged).
}

// The derived part is already destroyed when this body runs, so virtual calls from here reach the
// base bodies and a pure operation must not be called. The thread has to end first, because
// everything released below is something it may use.
CKamBase::~CKamBase() {
    // A thread the camera class left running must not outlive what it uses.
    EndAcquisitionThread();
    // A video still open is finished with the frames it has.
    SaveMCLVideo({}, 0, 0x80);
    // The ring's entry records and their table.
    RecorderDesc& ring = stRecDesc[REC_DESC_RING];
    // The ring descriptor owns the entry records and their table. The active descriptor may hold
    // the same pointer, since switching the source copies a whole descriptor, so the memory is
    // freed here only and the copy is merely cleared below.
    if (ring.ppEntries) {
        for (int i = 0; i < ring.iEntryCount; ++i) delete ring.ppEntries[i];
        delete[] ring.ppEntries;
    }
    ring.ppEntries = nullptr;
    ring.iEntryCount = 0;
    // A copy of the ring in the active descriptor must not be used any more.
    if (stRecDesc[REC_DESC_ACTIVE].ppEntries) {
        stRecDesc[REC_DESC_ACTIVE].ppEntries = nullptr;
        stRecDesc[REC_DESC_ACTIVE].iEntryCount = 0;
    }

    // The multi-image file source and the list of image files.
    RecorderDesc& files = stRecDesc[REC_DESC_FILES];
    if (files.szSourceFile[0]) mmReader.Close();
    files.szSourceFile[0] = '\0';
    // The active descriptor may share its name list with the files descriptor. When the pointers
    // are equal only the next line frees the list; when they differ both lists are freed. The
    // comparison must come before files.pFileNames is cleared.
    if (stRecDesc[REC_DESC_ACTIVE].pFileNames != files.pFileNames) delete[] stRecDesc[REC_DESC_ACTIVE].pFileNames;
    delete[] files.pFileNames;
    files.pFileNames = nullptr;
    stRecDesc[REC_DESC_ACTIVE].szSourceFile[0] = '\0';
    stRecDesc[REC_DESC_ACTIVE].pFileNames = nullptr;

    // Averaging, running average, reference, display, work and decompressed images.
    FreePixels(stAvgSum.pixels);
    FreePixels(stAvgImage.pixels);
    FreePixels(pRunAvg);
    FreePixels(stRefImage.pixels);
    FreePixels(stDispImage.pixels);
    FreePixels(stWorkImage.pixels);
    FreePixels(stDecompImage.pixels);

    // The six display bitmaps and their bits pointers.
    deleteBitmapKambase(hDibBW, pBitsBW);
    deleteBitmapKambase(hDibBWA, pBitsBWA);
    deleteBitmapKambase(hDibBWB, pBitsBWB);
    deleteBitmapKambase(hDibColor, pBitsColor);
    deleteBitmapKambase(hDibColorA, pBitsColorA);
    deleteBitmapKambase(hDibColorB, pBitsColorB);

    // The converters through their library, then the libraries.
    ReleaseConverters();

    // The acquisition thread takes this mutex and sleeps on the event, so both may go only after
    // EndAcquisitionThread has joined it.
    mxMutex.reset();
    hWakeEvent.reset();
    // The member objects go last, in reverse order of construction.
}

// ---- base bodies of virtual operations ---------------------------------

int CKamBase::IsPixelCounted(int /*pixelIndex*/) { return 1; }

int CKamBase::ResizeBuffers(int /*value*/) {
    PushToConvertDialogs();
    return 0;
}

int CKamBase::LogFile(int /*value*/) { return 0; }


// ---- accessors ----------------------------------------------------------

int CKamBase::SetCamNumber(int number) {
    iCamNumber = number;
    return iCamNumber;
}

int CKamBase::SetNumCameras(int count, int secondCount) {
    iNumCameras = count;
    iNumCameras2 = secondCount;
    return iNumCameras;
}

// Selector 0 asks for the colour flag, with the initial -1 (not set yet) reported as 0. Any other
// selector returns the colour pattern word.
int CKamBase::IsColor(int selector) const {
    if (selector == 0) return iColor >= 0 ? iColor : 0;
    return wColorPattern;
}

int CKamBase::GetCameraName(char* buffer, int size, int* model, int* variant, int* serial) const {
    if (buffer && size > 0) std::snprintf(buffer, static_cast<std::size_t>(size), "%s", strTypeName.c_str());
    if (model) *model = iCamModel;
    if (variant) *variant = iCamVariant;
    if (serial) *serial = dwSerialNumber;
    return 0;
}

// While a file image is shown, its own double flag replaces the camera's.
int CKamBase::GetDoubleImage(std::uint8_t* out) const {
    if (out) *out = bFileImage ? bFileDoubleImage : bDoubleImage;
    return 0;
}

void CKamBase::SetImageFormat(std::uint8_t demo, int width, int height, int color, int doubleFlag, int bits,
                              int alignUpper) {
    bDemo = demo;
    // A depth other than 10, 12, 14 or 16 falls back to 14, so 8 is stored as 14. iBitDepth, which
    // SetMathOffset reads, is not touched here.
    iFormatBits = (bits == 10 || bits == 12 || bits == 14 || bits == 16) ? bits : 14;
    iFormatAlignUpper = alignUpper;
    iActWidth = width;
    iActHeight = height;
    iColor = color;
    bDoubleImage = doubleFlag == 1;
    // The height passed in is that of one half: 1024 rows with the double flag at 1 give an
    // iActHeight of 2048.
    if (bDoubleImage) iActHeight = height * 2;
}

void CKamBase::SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                   std::uint8_t rotRight) {
    bFlip = flip;
    bMirror = mirror;
    bRotLeft = rotLeft;
    bRotRight = rotRight;
}

void CKamBase::GetFlipMirrorRotate(std::uint8_t* flip, std::uint8_t* mirror, std::uint8_t* rotLeft,
                                   std::uint8_t* rotRight) const {
    if (flip) *flip = bFlip;
    if (mirror) *mirror = bMirror;
    if (rotLeft) *rotLeft = bRotLeft;
    if (rotRight) *rotRight = bRotRight;
}

// The comment is copied whole or not at all. Ten characters need a size of at least 11 for the
// terminator; with 10 the error is returned and the buffer stays untouched.
int CKamBase::GetComment(char* buffer, int size) const {
    if (!buffer || size <= 0 || strComment.size() >= static_cast<std::size_t>(size)) return KAM_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, strComment.c_str(), strComment.size() + 1);
    return 0;
}

std::uint8_t CKamBase::IsDialogOpen(std::uint8_t refresh) {
    // GetDialogCam updates bDialogOpen as a side effect. Without refresh the caller gets the state
    // found by the last update.
    if (refresh) GetDialogCam();
    return bDialogOpen;
}


void CKamBase::SetDisplayOptions(int options, int colorInterpolation) {
    iDisplayOptions = options;
    iColorInterpolation = colorInterpolation;
}

void CKamBase::SetShowBWColor(std::uint8_t showBW, std::uint8_t showColor) {
    bShowBW = showBW;
    bShowColor = showColor;
}

int CKamBase::SetMathFunction(int function) {
    // Other values are ignored, so the returned function tells the caller whether the change was
    // taken.
    if (function == 0 || function == 1) iMathFunction = function;
    return iMathFunction;
}

int CKamBase::SetMathOffset(int offset) {
    if (iAlignUpper == 1 && iBitDepth > 0 && iBitDepth <= 16) {
        // Upper-aligned pixels carry their value in the high bits, so the offset is scaled alike:
        // 100 at 14 bits becomes 100 * 4 = 400. Multiplying also works for negative offsets. The
        // scale is fixed at this call; a later change of depth or alignment needs the offset set
        // again.
        iMathOffset = offset * (1 << (16 - iBitDepth));
    } else {
        iMathOffset = offset;
    }
    return offset;
}

int CKamBase::SetOptionValue(int value) {
    iOptionValue = value;
    return iOptionValue;
}

int CKamBase::SetReplayAdvance(std::uint8_t advance) {
    bReplayAdvance = advance;
    return 0;
}

int CKamBase::SetJpegOptions(std::uint8_t option1, std::uint8_t option2, std::uint8_t best) {
    bExportOption1 = option1;
    bExportOption2 = option2;
    dExportQuality = best ? 100.0 : 85.0;
    return 0;
}

int CKamBase::SetMeasureFlags(int flags) {
    bFftOn = (flags & 0x01) ? 1 : 0;
    // PrepareStart's flag 0x800 uses this same switch, so the two ways of setting it overwrite
    // each other.
    bTestMode = (flags & 0x02) ? 1 : 0;
    bDarkSubtract = (flags & 0x04) ? 1 : 0;
    bHannWindow = (flags & 0x08) ? 1 : 0;
    bFftColumns = (flags & 0x10) ? 1 : 0;
    bFftAverageLines = (flags & 0x20) ? 1 : 0;
    bPixelStats = (flags & 0x40) ? 1 : 0;
    bWriteMedianFile = (flags & 0x80) ? 1 : 0;
    // Bit 7 is stored but left out of the result: 0x81 returns 0x01.
    return flags & 0x7F;
}

int CKamBase::SetMeasureMode(int mode) {
    iMeasureMode = mode;
    return iMeasureMode;
}

int CKamBase::GetRecordState(int* out) const {
    // The output combines both flags, the return value holds the first alone: with both set, the
    // output is 3 and the result 1.
    if (out) *out = (bRecTakenOver ? 1 : 0) | (bNoPreviewSegment ? 2 : 0);
    return bRecTakenOver;
}

void CamSettingSet::Assign(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz,
                           int binVert, const char* timing, int gain, int value11, int value12) {
    char text[kTimingSize];
    // The text goes through a local copy because timing may point at szTiming itself, and snprintf
    // must not read and write overlapping memory. At most 399 characters are kept.
    std::snprintf(text, sizeof text, "%s", timing ? timing : "");
    iMode = mode;
    iTrigger = trigger;
    iRoiX1 = roiX1;
    iRoiX2 = roiX2;
    iRoiY1 = roiY1;
    iRoiY2 = roiY2;
    iBinHorz = binHorz;
    iBinVert = binVert;
    std::memcpy(szTiming, text, sizeof text);
    iGain = gain;
    iValue11 = value11;
    iValue12 = value12;
}

void CamSettingSet::CopyTo(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                           int* binVert, char* timing, int* gain, int* value11, int* value12) const {
    if (mode) *mode = iMode;
    if (trigger) *trigger = iTrigger;
    if (roiX1) *roiX1 = iRoiX1;
    if (roiX2) *roiX2 = iRoiX2;
    if (roiY1) *roiY1 = iRoiY1;
    if (roiY2) *roiY2 = iRoiY2;
    if (binHorz) *binHorz = iBinHorz;
    if (binVert) *binVert = iBinVert;
    // A given timing buffer must hold kTimingSize bytes, as no size is passed. The set's own text
    // is skipped, since source and target would overlap.
    if (timing && timing != szTiming) std::snprintf(timing, kTimingSize, "%s", szTiming);
    if (gain) *gain = iGain;
    if (value11) *value11 = iValue11;
    if (value12) *value12 = iValue12;
}

int CKamBase::SetDisplayRate(int rate, int step) {
    iDisplayRate = rate;
    // A step of 0x7FFF or more leaves the replay step as it is, which lets a caller change the
    // rate alone.
    if (step < 0x7FFF) iReplayStep = step;
    return iReplayStep;
}

// Suspensions nest: two suspends need two resumes before the thread goes on. A resume at count 0
// changes nothing, so the count cannot turn negative.
int CKamBase::SuspendThread(std::uint8_t suspend) {
    if (!pThread) return -1;
    std::lock_guard<std::mutex> lock(mxSuspend);
    const int previous = iSuspendCount.load();
    if (suspend) {
        iSuspendCount = previous + 1;
    } else if (previous > 0) {
        iSuspendCount = previous - 1;
        // Only the step from 1 to 0 frees the waiter. The count changes under mxSuspend, so a
        // thread between testing it and falling asleep cannot miss the wake-up.
        if (previous == 1) cvSuspend.notify_all();
    }
    return previous;
}

bool CKamBase::WaitWhileSuspended() {
    std::unique_lock<std::mutex> lock(mxSuspend);
    // Clearing bThreadRun ends the wait even while the count is above 0; otherwise a suspended
    // thread could not be joined.
    cvSuspend.wait(lock, [this] { return iSuspendCount.load() == 0 || !bThreadRun.load(); });
    return bThreadRun.load() != 0;
}

// Clear bThreadRun before calling this, or the waiter tests its condition and sleeps again. Taking
// the lock ensures that the waiter either sees the cleared flag or is already waiting when
// notified.
void CKamBase::WakeSuspended() {
    std::lock_guard<std::mutex> lock(mxSuspend);
    cvSuspend.notify_all();
}

// ---- pixel blocks -------------------------------------------------------

namespace {
std::atomic<CKamBase::PixelAllocFault> g_pixelAllocFault{nullptr};
}  // namespace

void CKamBase::SetPixelAllocFault(PixelAllocFault refuse) { g_pixelAllocFault.store(refuse); }

// The count is in 16-bit units, so 32-bit sums need two per pixel. A count of 0 returns null just
// as a failure does.
std::uint16_t* CKamBase::AllocPixels(std::size_t count) {
    if (count == 0) return nullptr;
    // The hook is loaded once, so the test and the call use the same pointer even if another
    // thread replaces it in between.
    if (const PixelAllocFault refuse = g_pixelAllocFault.load(); refuse && refuse(count)) return nullptr;
    return static_cast<std::uint16_t*>(std::calloc(count, sizeof(std::uint16_t)));
}

// Only blocks from AllocPixels belong here, as free must match calloc. The caller's pointer is
// cleared, so a repeated call does nothing; other copies of it are left dangling.
void CKamBase::FreePixels(std::uint16_t*& pixels) {
    std::free(pixels);
    pixels = nullptr;
}
