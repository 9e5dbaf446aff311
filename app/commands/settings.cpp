// The program settings of the main frame under HKEY_CURRENT_USER
// "Software\NYX\Velmora": read at every camera scan (options, the windows
// open at the last close with their rectangles and zooms, the cameras'
// orientation), the recorder options, and written back at close and before
// a rescan lets the cameras go.
#include "frame/mainframe.h"
#include "commands/settingsrules.h"

#include "controls/replayspeedtable.h"
#include "drivers/board/kamslot.h"
#include "os/registry.h"
#include "qt/mdi.h"
#include "services/registryvalues.h"
#include "windows/camwinanz.h"

#include <QMdiSubWindow>

#include <cstring>

using namespace velmora_settings;
namespace os = nyx::os;

namespace {

// The key, created when missing; null when it cannot be opened.
os::HKEY openProgramKey() {
    os::HKEY key = nullptr;
    if (os::regCreateKey(os::HKEY_CURRENT_USER, kProgramKey, os::KEY_ALL_ACCESS, &key) == 0) return key;
    // a store that cannot be written still gives what it holds (the start has told the user)
    if (os::regOpenKey(os::HKEY_CURRENT_USER, kProgramKey, os::KEY_READ, &key) == 0) return key;
    return nullptr;
}

struct KeyCloser {
    os::HKEY key;
    ~KeyCloser() {
        if (key) os::regCloseKey(key);
    }
};

// A value of exactly `size` bytes (any other size counts as unreadable).
bool readExact(os::HKEY key, const char* name, void* out, DWORD size) {
    if (!key) return false;
    DWORD got = size;
    if (os::regQueryValue(key, name, nullptr, static_cast<BYTE*>(out), &got) != 0) return false;
    return got == size;
}

void writeValue(os::HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    os::regSetValue(key, name, type, static_cast<const BYTE*>(data), size);  // a failed write changes nothing else
}

void writeDword(os::HKEY key, const char* name, std::uint32_t value) { writeValue(key, name, os::REG_DWORD, &value, 4); }

// The four image windows of a camera: kind 0 b/w A, 1 b/w B, 2 colour A, 3 colour B.
struct WindowKind {
    bool color;
    int half;
};
constexpr WindowKind kWindowKinds[4] = {{false, 0}, {false, 1}, {true, 0}, {true, 1}};

}  // namespace

CCamWinAnz* CMainFrame::SettingsWindow(int camera, bool color, int half) const {
    return color ? colorWindows[camera][half] : bwWindows[camera][half];
}

bool CMainFrame::SettingsWindowOpen(int camera, bool color, int half) const {
    return (color ? colorWindowOpen[camera][half] : bwWindowOpen[camera][half]) != 0;
}

void CMainFrame::LoadSettings() {
    os::HKEY key = openProgramKey();
    KeyCloser closer{key};  // without a key every value takes its default and nothing is written

    for (std::size_t i = 0; i < kLoadedDwordCount; ++i) {
        const DwordSetting& s = kLoadedDwords[i];
        std::uint32_t stored = 0;
        const std::int32_t value =
            ApplyRule(s, readExact(key, s.name, &stored, 4) ? stored : static_cast<std::uint32_t>(s.defaultValue));
        if (s.flagField) this->*s.flagField = value ? 1 : 0;
        else this->*s.intField = value;
    }

    std::int32_t rect[6] = {};
    DWORD rectSize = sizeof rect;
    const bool rectRead = key && os::regQueryValue(key, "HardCopyRect", nullptr, reinterpret_cast<BYTE*>(rect), &rectSize) == 0;
    HardCopyRectRule(rect, rectSize, rectRead, hardCopyRect);

    char text[kEmbeddedTextBuffer] = {};
    DWORD textSize = sizeof text;
    const bool textRead = key && os::regQueryValue(key, "EmbeddedText", nullptr, reinterpret_cast<BYTE*>(text), &textSize) == 0;
    embeddedText = EmbeddedTextRule(text, textSize, textRead);

    std::uint32_t speed = 0;
    if (key && !readExact(key, "RecReplaySpeed", &speed, 4))
        writeDword(key, "RecReplaySpeed", static_cast<std::uint32_t>(velmora_replay::kReplaySpeedDefault));

    std::uint32_t windowBits = 0, flipBits = 0;
    if (!readExact(key, "Window", &windowBits, 4)) windowBits = 0;
    if (!readExact(key, "Flip", &flipBits, 4)) flipBits = 0;

    ReopenStoredWindows(key, windowBits);

    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        if (!(demoMode || camPresent[cam]) || !camSlots[cam]) continue;
        const Orientation o = OrientationOf(flipBits, cam);
        camSlots[cam]->SetUse6Digits(use6Digits);
        camSlots[cam]->SetFlipMirrorRotate(o.flip, o.mirror, o.rotateLeft, o.rotateRight);
        bool anyOpen = false;
        for (const WindowKind& k : kWindowKinds) {
            CCamWinAnz* w = SettingsWindow(cam, k.color, k.half);
            if (!SettingsWindowOpen(cam, k.color, k.half) || !w) continue;
            w->bMirror = o.mirror;
            w->bFlip = o.flip;
            w->bRotLeft = o.rotateLeft;
            w->bRotRight = o.rotateRight;
            anyOpen = true;
        }
        // a new orientation can give the camera new display bitmaps: the windows take those
        if (anyOpen) ShowCameraImages(cam);
    }
}

void CMainFrame::ReopenStoredWindows(os::HKEY key, std::uint32_t windowBits) {
    // each window opens the way its View command opens it, then takes its stored place
    const std::int32_t chosen = currentCamera, selected = selectedCamera;
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        if (!camPresent[cam]) continue;
        for (int kind = 0; kind < 4; ++kind) {
            const WindowKind& k = kWindowKinds[kind];
            if (!(windowBits & WindowBit(cam, kind))) continue;
            if (k.half == 1 && !camDoubleImage[cam]) continue;  // not written back at the next close either
            pendingCommand = cameraChoiceButton = k.color ? ID_VIEW_COLOR_WINDOW : ID_VIEW_BW_WINDOW;
            if (camDoubleImage[cam]) {
                currentCamera = selectedCamera = cam;
                cameraChoiceCheckedA[cam] = cameraChoiceCheckedB[cam] = 0;  // no mark: the half opens
                ShowDoubleImageWindows(k.half, 1);
            } else if (!SettingsWindowOpen(cam, k.color, 0)) {  // the command would close an open one
                DoCameraCommand(cam, 1);
            }
            if (SettingsWindowOpen(cam, k.color, k.half)) ApplyStoredPlacement(key, cam, k.color, k.half);
        }
    }
    currentCamera = chosen;
    selectedCamera = selected;
}

void CMainFrame::ApplyStoredPlacement(os::HKEY key, int camera, bool color, int half) {
    PumpMessages();
    CCamWinAnz* w = SettingsWindow(camera, color, half);
    QMdiSubWindow* sub = w ? w->subWindow() : nullptr;
    if (!sub || !mdiArea()) return;
    nyx::qt::WindowPlacement wp = mdiArea()->placement(sub);
    nyx::qt::PlacementRect normal;
    static_assert(sizeof normal == 16);
    if (readExact(key, PlacementValueName(camera, color, half).c_str(), &normal, sizeof normal))
        wp.rcNormalPosition = normal;
    double zoom = 0;
    static_assert(sizeof zoom == 8);
    // without a stored zoom the window keeps the one it opened with
    if (readExact(key, ZoomValueName(camera, color, half).c_str(), &zoom, sizeof zoom)) w->SetZoom(zoom);
    mdiArea()->setPlacement(sub, wp);
    sub->show();
    w->update();
    PumpMessages();
}

void CMainFrame::LoadRecorderOptions() {
    recStopAtEnd = GetRegistryDword("RecOneShoot") == 0 ? 1 : 0;
    playStopAtEnd = GetRegistryDword("PlayOneShoot") == 0 ? 1 : 0;
    recDamping = GetRegistryDword("Damping") != 0 ? 1 : 0;
    replayReverse = GetRegistryDword("Reverse") != 0 ? 1 : 0;
    recAverage = RecAverageRule(GetRegistryDword("RecAverage"));
    const int speed = RecReplaySpeedRule(GetRegistryDword("RecReplaySpeed"));
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        if (!(camPresent[cam] || demoMode) || !camEnabled[cam] || !camSlots[cam]) continue;
        camSlots[cam]->SetDisplayRate(1, velmora_replay::ReplaySpeedTable[static_cast<std::size_t>(speed)]);
    }
}

void CMainFrame::SaveSettings() {
    SaveWorkspace();
    os::HKEY key = openProgramKey();
    if (!key) return;  // nothing can be written
    KeyCloser closer{key};

    std::uint32_t windowBits = 0, flipBits = 0;
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        for (int kind = 0; kind < 4; ++kind) {
            const WindowKind& k = kWindowKinds[kind];
            if (!SettingsWindowOpen(cam, k.color, k.half)) continue;  // a closed window keeps its stored values
            windowBits |= WindowBit(cam, kind);
            CCamWinAnz* w = SettingsWindow(cam, k.color, k.half);
            QMdiSubWindow* sub = w ? w->subWindow() : nullptr;
            if (!sub || !mdiArea()) continue;
            const nyx::qt::WindowPlacement wp = mdiArea()->placement(sub);
            writeValue(key, PlacementValueName(cam, k.color, k.half).c_str(), os::REG_BINARY, &wp.rcNormalPosition,
                       sizeof wp.rcNormalPosition);
            const double zoom = w->view().zoom();
            writeValue(key, ZoomValueName(cam, k.color, k.half).c_str(), os::REG_BINARY, &zoom, sizeof zoom);
        }
        if ((demoMode || camPresent[cam]) && camSlots[cam]) {
            Orientation o;
            std::uint8_t flip = 0, mirror = 0, left = 0, right = 0;
            camSlots[cam]->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
            o.flip = flip != 0;
            o.mirror = mirror != 0;
            o.rotateLeft = left != 0;
            o.rotateRight = right != 0;
            flipBits |= FlipBitsOf(o, cam);
        }
    }

    for (std::size_t i = 0; i < kSavedValueCount; ++i) {
        const SavedValue& v = kSavedValues[i];
        switch (v.kind) {
        case Saved::Flip: writeDword(key, v.name, flipBits); break;
        case Saved::Window: writeDword(key, v.name, windowBits); break;
        case Saved::EmbeddedText:
            // the text's length, without a terminating zero
            writeValue(key, v.name, os::REG_SZ, embeddedText.data(), static_cast<DWORD>(embeddedText.size()));
            break;
        case Saved::HardCopyRect: writeValue(key, v.name, os::REG_BINARY, hardCopyRect, sizeof hardCopyRect); break;
        case Saved::Dword:
            writeDword(key, v.name,
                       v.flagField ? (this->*v.flagField ? 1u : 0u) : static_cast<std::uint32_t>(this->*v.intField));
            break;
        }
    }
}
