// The hot-pixel commands over simulated VQ4 cameras whose sensors have a hot
// pixel at (10, 20): loading a list corrects the current image at once and
// every image of a long exposure, the dialogs per camera with their presets,
// the refusals, the demo-mode rule and the hot-pixel dialog of 41001.
#include "../frame/frame_acquire_fixture.h"

#include "camera/gui/hotpixeldlg.h"
#include "camera/hotpixelsearch.h"
#include "controls/mlistctrl.h"
#include "os/prompt.h"
#include "sim/image_source.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kX = 10, kY = 20;
constexpr const char* kOneHot =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=50\nHotPixels=10:20\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr const char* kTwoHot =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=50\nHotPixels=10:20\n[Camera.cam1]\nProfile=ccd\nTimeScale=50\n"
    "HotPixels=10:20\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";
// 16-bit rolling-shutter sCMOS, exposures up to 10 s: its PC recorder keeps every image of a run as processed
constexpr const char* kOneRs =
    "[Camera.cam0]\nProfile=scmos_rs\nTimeScale=1000\nHotPixels=10:20\n[Interface.USB3]\nPort0=cam0\n";
constexpr int kRunImages = 4;
constexpr const char* kNotLoaded = "Hot pixel correction file not loaded!";

std::uint16_t* pixels(CKamSlot* slot) { return slot->GetImageRecord()->pixels; }
std::uint16_t& at(CKamSlot* slot, int x, int y) { return pixels(slot)[y * slot->GetWidth() + x]; }
int neighbourMean(CKamSlot* slot, int x, int y) {
    return (at(slot, x, y - 1) + at(slot, x + 1, y) + at(slot, x, y + 1) + at(slot, x - 1, y)) / 4;
}
// The pattern frame whose values the four neighbours of (x, y) hold; -1 when they are of no one frame.
long neighboursFrame(CKamSlot* slot, int x, int y) {
    const auto bits = static_cast<std::uint16_t>(slot->GetBitDepth());
    const int shift = slot->GetAlignUpper() == 1 ? 16 - bits : 0;
    const std::uint32_t mask = (1u << bits) - 1;
    std::uint32_t inverse = 1;  // 1009^-1 modulo 2^bits, by Newton's steps
    for (int i = 0; i < 5; ++i) inverse *= 2 - 1009u * inverse;
    const std::uint32_t up = at(slot, x, y - 1) >> shift;
    const std::uint32_t n = ((up - 97u * x - 389u * (y - 1) - 7u) * inverse) & mask;
    const int around[4][2] = {{x, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}};
    for (const auto& [nx, ny] : around)
        if (at(slot, nx, ny) != nyx::sim::patternValue(nx, ny, n, bits) << shift) return -1;
    return n;
}
std::vector<std::uint16_t> image(CKamSlot* slot) {
    const std::uint16_t* p = pixels(slot);
    return {p, p + static_cast<std::size_t>(slot->GetWidth()) * slot->GetHeight()};
}

std::string writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    EXPECT_TRUE(nyx::test::writeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
}
std::string listFile(const std::string& path) { return writeBytes(path, HotPixelFileBytes({{kX, kY}})); }

// Screenshots for a person to look at, beside the build's other artifacts.
std::string artifacts() { return nyx::test::binDir() + "/../artifacts"; }

std::string registryText(const char* name) {
    char buffer[200] = {};
    unsigned size = sizeof buffer - 1;
    ReadRegistryValue("Velmora", name, buffer, &size, nyx::os::HKEY_CURRENT_USER);
    return buffer;
}

// A ".hot" name that exists but cannot be opened for reading (a socket).
struct Unopenable {
    explicit Unopenable(const std::string& p) : path(p) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Unopenable() {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
    std::string path;
    int fd = -1;
    bool bound = false;
};

}  // namespace

class HotPixelCommands : public FrameAcquire {
protected:
    // The camera corrects its current image when asked to (its list is switched on).
    bool correcting(CKamSlot* slot) {
        at(slot, kX, kY) = 0xFFFC;
        slot->CorrectHotPixels(0);
        return at(slot, kX, kY) != 0xFFFC;
    }
};

TEST_F(HotPixelCommands, AListCorrectsTheCurrentImageAtOnceAndEveryImageAboveFiveSeconds) {
    ASSERT_NO_FATAL_FAILURE(start(kOneHot, 1));
    CKamSlot* slot = frame->camSlots[0];
    // the sensor's hot pixel at full scale (14 bits, upper-aligned) in the image
    ASSERT_EQ(at(slot, kX, kY), 0xFFFC);
    std::vector<std::uint16_t> expected = image(slot);
    const int mean = neighbourMean(slot, kX, kY);
    expected[kY * slot->GetWidth() + kX] = static_cast<std::uint16_t>(mean);
    ASSERT_GE(neighboursFrame(slot, kX, kY), 0);  // the neighbours hold the simulated pattern

    const std::string dir = nyx::test::makeTempDir("hot");
    const std::string file = listFile(dir + "/sensor.hot");
    script().expectFile({file}, "Load Hotpixelfile");
    ASSERT_TRUE(run(ID_CAMERA_HOTPIXEL));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(image(slot), expected);  // that pixel, and only it, now the mean of its four neighbours
    EXPECT_EQ(frame->hotPixelCorrection, 1);
    EXPECT_EQ(frame->router().update(ID_CAMERA_HOTPIXEL).check.value_or(0), 1);
    EXPECT_EQ(registryText("PathHot0"), dir + "/");
    EXPECT_EQ(registryText("FileHot0"), "sensor.hot");

    // a new image: above 5 s of exposure the camera corrects it, at 5 s and below it does not
    for (const double ms : {6000.0, 5000.0}) {
        SCOPED_TRACE(ms);
        ASSERT_NO_FATAL_FAILURE(setExposure(slot, ms));
        // An odd value the 14-bit upper-aligned camera never sends: what the pixels hold
        // afterwards came with the new image (whose number can be the same as the first one's,
        // as the camera counts from each start).
        std::fill_n(pixels(slot), static_cast<std::size_t>(slot->GetWidth()) * slot->GetHeight(), 1);
        ASSERT_NO_FATAL_FAILURE(acquireOne());
        const bool corrected = ms > 5000;
        EXPECT_GE(neighboursFrame(slot, kX, kY), 0);  // it is a new image
        EXPECT_EQ(at(slot, kX, kY), corrected ? neighbourMean(slot, kX, kY) : 0xFFFC);
    }
}

TEST_F(HotPixelCommands, EveryImageOfARecordingAboveFiveSecondsIsCorrected) {
    camscan::setRegistry("PreserveLastRecord", 0);
    camscan::setRegistry("NumImages", kRunImages);
    camscan::setRegistry("RecOneShoot", 0);  // the recording ends with the recorder's last image
    ASSERT_NO_FATAL_FAILURE(start(kOneRs, 0));
    ASSERT_TRUE(frame->RecorderAllocated());
    CKamSlot* slot = frame->camSlots[0];
    const std::uint16_t full = at(slot, kX, kY);
    ASSERT_EQ(full, 0xFFFF);
    const std::string file = listFile(nyx::test::makeTempDir("run") + "/sensor.hot");
    script().expectFile({file}, "Load Hotpixelfile");
    ASSERT_TRUE(run(ID_CAMERA_HOTPIXEL));
    EXPECT_EQ(at(slot, kX, kY), neighbourMean(slot, kX, kY));
    ASSERT_EQ(frame->hotPixelCorrection, 1);

    // each image of the recorder as the run took it: above 5 s all corrected, at 5 s none
    for (const double ms : {6000.0, 5000.0}) {
        SCOPED_TRACE(ms);
        ASSERT_NO_FATAL_FAILURE(setExposure(slot, ms));
        frame->recordUnsaved = 0;
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(frame->recording);
        ASSERT_TRUE(waitUntil([this] { return !frame->recording; }, 30000));
        int recorded = 0;
        slot->GetRecorderState(nullptr, nullptr, nullptr, &recorded, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(recorded, kRunImages);
        long previous = -1;
        for (int i = 0; i < kRunImages; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(slot->GetRecorderImage(i, slot->GetWidth() * slot->GetHeight() * 2, 0), 0);
            const long n = neighboursFrame(slot, kX, kY);
            ASSERT_GE(n, 0);
            EXPECT_NE(n, previous);  // an image of its own
            previous = n;
            EXPECT_EQ(at(slot, kX, kY), ms > 5000 ? neighbourMean(slot, kX, kY) : full);
        }
    }
    frame->recordUnsaved = 0;
}

TEST_F(HotPixelCommands, ListsForEveryCameraOrTheCorrectionGoesOffAndTheDialogsRememberTheFiles) {
    ASSERT_NO_FATAL_FAILURE(start(kTwoHot, 2));
    CKamSlot* first = frame->camSlots[0];
    CKamSlot* second = frame->camSlots[1];
    const std::string dir1 = nyx::test::makeTempDir("cam1"), dir2 = nyx::test::makeTempDir("cam2");
    const std::string file1 = listFile(dir1 + "/first.hot"), file2 = listFile(dir2 + "/second.hot");

    // Cancel for camera 2: camera 1 was corrected once, then the correction is off for both
    script().expectFile({file1}, "Load Hotpixelfile for Cam 1");
    script().expectFile({}, "Load Hotpixelfile for Cam 2");
    run(ID_CAMERA_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(at(first, kX, kY), neighbourMean(first, kX, kY));
    EXPECT_EQ(at(second, kX, kY), 0xFFFC);
    EXPECT_EQ(frame->hotPixelCorrection, 0);
    EXPECT_EQ(frame->router().update(ID_CAMERA_HOTPIXEL).check.value_or(0), 0);
    EXPECT_FALSE(correcting(first));

    // files for both: on and checked; chosen again: off for both
    script().expectFile({file1}, "Cam 1");
    script().expectFile({file2}, "Cam 2");
    run(ID_CAMERA_HOTPIXEL);
    EXPECT_EQ(frame->hotPixelCorrection, 1);
    EXPECT_EQ(frame->router().update(ID_CAMERA_HOTPIXEL).check.value_or(0), 1);
    EXPECT_EQ(at(second, kX, kY), neighbourMean(second, kX, kY));
    EXPECT_TRUE(correcting(first));
    EXPECT_TRUE(correcting(second));
    run(ID_CAMERA_HOTPIXEL);
    EXPECT_EQ(frame->hotPixelCorrection, 0);
    EXPECT_EQ(frame->router().update(ID_CAMERA_HOTPIXEL).check.value_or(0), 0);
    EXPECT_FALSE(correcting(first));
    EXPECT_FALSE(correcting(second));

    // once more: both dialogs open in the stored folder with the stored name
    auto preset = [](const std::string& dir, const std::string& name) {
        return [dir, name](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->directory().absolutePath().toStdString(), dir);
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text().toStdString(), name);
        };
    };
    script().expectFile({file1}, "Cam 1", preset(dir1, "first.hot"));
    script().expectFile({file2}, "Cam 2", preset(dir2, "second.hot"));
    run(ID_CAMERA_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->hotPixelCorrection, 1);
}

// The correction holds for every camera or for none: a camera switched off
// leaves it (its list goes), switched on again it has none and the
// correction goes off; the cameras a rescan opens have no list either.
TEST_F(HotPixelCommands, ACameraThatLeavesTakesItsListAlong) {
    ASSERT_NO_FATAL_FAILURE(start(kTwoHot, 2));
    CKamSlot* first = frame->camSlots[0];
    CKamSlot* second = frame->camSlots[1];
    const std::string dir = nyx::test::makeTempDir("leaves");
    const std::string file = listFile(dir + "/list.hot");
    auto loadBoth = [&] {
        script().expectFile({file}, "Cam 1");
        script().expectFile({file}, "Cam 2");
        run(ID_CAMERA_HOTPIXEL);
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_EQ(frame->hotPixelCorrection, 1);
    };
    auto checked = [this] { return frame->router().update(ID_CAMERA_HOTPIXEL).check.value_or(0); };
    ASSERT_NO_FATAL_FAILURE(loadBoth());
    run(ID_VIEW_CAMERA2);  // off
    EXPECT_FALSE(correcting(second));
    EXPECT_TRUE(correcting(first));
    EXPECT_EQ(checked(), 1);
    run(ID_VIEW_CAMERA2);  // on again, without a list
    EXPECT_EQ(checked(), 0);
    EXPECT_FALSE(correcting(first));
    EXPECT_FALSE(correcting(second));

    ASSERT_NO_FATAL_FAILURE(loadBoth());
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);  // the rescan's
    frame->OnRescan();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    EXPECT_EQ(checked(), 0);
    script().expectMessageBox(kNotLoaded, nyx::os::IDOK);  // the camera opened anew has no list
    frame->camSlots[0]->CorrectHotPixels(1);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(HotPixelCommands, RefusedFilesLeaveTheCameraAsItWas) {
    ASSERT_NO_FATAL_FAILURE(start(kTwoHot, 2));
    CKamSlot* first = frame->camSlots[0];
    CKamSlot* second = frame->camSlots[1];
    const std::string dir = nyx::test::makeTempDir("refused");
    const std::string good = listFile(dir + "/good.hot");
    std::vector<std::uint8_t> version = HotPixelFileBytes({{kX, kY}});
    version[48] = 1;  // 257
    std::vector<std::uint8_t> shortFile = HotPixelFileBytes({{kX, kY}, {kX + 2, kY}});
    shortFile.resize(shortFile.size() - 1);
    const std::vector<std::uint8_t> outside = HotPixelFileBytes({{kX, kY}, {1392, kY}});
    Unopenable missing(dir + "/missing.hot");
    ASSERT_TRUE(missing.bound);

    const struct {
        const char* what;
        std::string file;
        const char* message;  // null: silent
        bool nextCamera;      // the command goes on with camera 2
        bool vanishes = false;  // deleted once chosen, before the command reads it
    } cases[] = {
        {"text file", writeBytes(dir + "/list.txt", HotPixelFileBytes({{kX, kY}})), "File Type not supported!", true},
        {"gone", listFile(dir + "/gone.hot"), "File not found!", true, true},
        {"cannot be opened", missing.path, "File not found!", true},
        {"version 257", writeBytes(dir + "/v257.hot", version), nullptr, false},
        {"ends early", writeBytes(dir + "/short.hot", shortFile), "Hotpixel file damaged!", false},
        {"outside the image", writeBytes(dir + "/outside.hot", outside), "Hotpixel file does not fit this camera!",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        at(second, kX, kY) = 0xFFFC;
        const std::string path = c.file;
        script().expectFile({c.file}, "Cam 1", [vanishes = c.vanishes, path](QWidget* w) {
            if (vanishes)
                QObject::connect(qobject_cast<QDialog*>(w), &QDialog::accepted, [path] { std::remove(path.c_str()); });
        });
        if (c.message) script().expectMessageBox(c.message, nyx::os::IDOK);
        if (c.nextCamera) script().expectFile({good}, "Cam 2");
        run(ID_CAMERA_HOTPIXEL);
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_EQ(at(first, kX, kY), 0xFFFC);
        EXPECT_EQ(at(second, kX, kY), c.nextCamera ? neighbourMean(second, kX, kY) : 0xFFFC);
        EXPECT_EQ(frame->hotPixelCorrection, 0);  // camera 1 never had a list
    }
    // no list ever reached camera 1
    script().expectMessageBox(kNotLoaded, nyx::os::IDOK);
    first->CorrectHotPixels(1);
    EXPECT_EQ(script().remaining(), 0);
}

// Camera 2 looks at a closed aperture: a dark image with its hot pixel at full scale.
constexpr const char* kSecondDark =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=50\n[Camera.cam1]\nProfile=ccd\nTimeScale=50\nHotPixels=10:20\n"
    "Dark=64\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

// The file's header and records as python's struct module reads them: "text version count flags" and "x y" lines.
std::string readByPython(const std::string& file) {
    return nyx::test::runCommand(
        "/usr/bin/python3 -c \"import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "v,n,f=struct.unpack_from('<3H',b,48)\n"
        "print(b[:10].decode(),v,n,f&3,len(b)-176-16*n)\n"
        "for i in range(n): print(*struct.unpack_from('<2H',b,176+16*i))\" " +
        file);
}

TEST_F(HotPixelCommands, DemoModeDisablesBothAndTheListOfALongFullImageIsFoundSavedAndLoaded) {
    ASSERT_NO_FATAL_FAILURE(start(kSecondDark, 2));
    frame->demoMode = 1;
    EXPECT_FALSE(frame->router().update(ID_CAMERA_CREATE_HOTPIXEL).isEnabled());
    EXPECT_FALSE(frame->router().update(ID_CAMERA_HOTPIXEL).isEnabled());
    EXPECT_FALSE(run(ID_CAMERA_HOTPIXEL));
    frame->demoMode = 0;
    EXPECT_TRUE(frame->router().update(ID_CAMERA_CREATE_HOTPIXEL).isEnabled());

    // camera 2 chosen: its last exposure just below 5 s, then its region a part of the sensor
    CKamSlot* slot = frame->camSlots[1];
    ASSERT_NO_FATAL_FAILURE(setRegion(slot, 1, 1392, 1, 1040, 4999.9));
    ASSERT_NO_FATAL_FAILURE(acquireOne());
    script().expectMenu("Camera &2");
    script().expectMessageBox("Last exposure was", nyx::os::IDOK);
    run(ID_CAMERA_CREATE_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->hotPixelDialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(setRegion(slot, 1, 1392, 2, 1040, 6000));
    ASSERT_NO_FATAL_FAILURE(acquireOne());
    script().expectMenu("Camera &2");
    script().expectMessageBox("ROI not set to", nyx::os::IDOK);
    run(ID_CAMERA_CREATE_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->hotPixelDialog, nullptr);

    // 6 s over the whole sensor: the dialog opens for camera 2's image
    ASSERT_NO_FATAL_FAILURE(setRegion(slot, 1, 1392, 1, 1040, 6000));
    ASSERT_NO_FATAL_FAILURE(acquireOne());
    ASSERT_EQ(at(slot, kX, kY), 0xFFFC);
    script().expectMenu("Camera &2");
    run(ID_CAMERA_CREATE_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    auto* dialog = static_cast<CHotPixel*>(frame->hotPixelDialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->m_pCamera, slot->CameraObject());

    // Get Hot Pixel finds the sensor's hot pixel first; only it is kept and saved
    qobject_cast<QAbstractButton*>(dialog->item(1023))->click();
    pump();
    ASSERT_GE(dialog->list()->itemCount(), 1);
    EXPECT_EQ(dialog->list()->itemText(0, 1).toStdString(), "0010");
    EXPECT_EQ(dialog->list()->itemText(0, 2).toStdString(), "0020");
    EXPECT_LT(dialog->m_dMean, 64);
    QTreeWidget* list = dialog->list();
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(0)).center()));  // in view
    ASSERT_TRUE(nyx::os::makeDirs(artifacts()));
    ASSERT_TRUE(grab(dialog).save(QString::fromStdString(artifacts() + "/hotpixel-dialog.png")));
    for (int i = 1; i < dialog->list()->itemCount(); ++i) dialog->list()->setCheck(i, false);
    const std::string dir = nyx::test::makeTempDir("found");
    script().expectFile({dir + "/found.hot"}, "Save Hotpixel");
    qobject_cast<QAbstractButton*>(dialog->item(1025))->click();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(readByPython(dir + "/found.hot"), "NYX-HOTPix 256 1 3 0\n10 20\n");

    // that file loaded for both cameras corrects camera 2's image
    script().expectFile({dir + "/found.hot"}, "Cam 1");
    script().expectFile({dir + "/found.hot"}, "Cam 2");
    run(ID_CAMERA_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->hotPixelCorrection, 1);
    EXPECT_EQ(at(slot, kX, kY), neighbourMean(slot, kX, kY));
    EXPECT_LT(at(slot, kX, kY), 64 << 2);

    // a second time: the earlier dialog goes, a new one takes its place
    script().expectMenu("Camera &2");
    run(ID_CAMERA_CREATE_HOTPIXEL);
    EXPECT_NE(frame->hotPixelDialog, nullptr);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && dynamic_cast<CHotPixel*>(w)) ++shown;
    EXPECT_EQ(shown, 1);
    // the dialog reads the camera's image: it goes with the cameras
    frame->ReleaseCameras();
    EXPECT_EQ(frame->hotPixelDialog, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible() && dynamic_cast<CHotPixel*>(w));
}
