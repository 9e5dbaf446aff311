// Camera settings files and set-to-all on simulated VQ4 cameras: the file
// three cameras write (read by a python3 struct reader), loading it into two
// cameras (the exposures the cameras were sent), short, foreign and unreadable
// files, the Setup Set to dialog and Set to all Channels from the camera whose
// control dialog is open; on simulated Lorvanta boards the mode word a source
// with the low byte 1 hands on.
#include "../frame/frame_scan_fixture.h"

#include "commands/camsettingsfile.h"
#include "commands/camsettingsmerge.h"
#include "qt/dialog.h"
#include "sim/lorvanta_board.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace camscan;
using velmora_ncs::CameraSettings;

namespace {

constexpr const char* kThreeCcdCamsettings =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Camera.cam2]\nProfile=ccd\n"
    "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n[Board.1]\nType=me4\nPort0=cam2\n";
constexpr const char* kLoadError = "Error loading settings!";
constexpr std::uint16_t kSetDelayExposure = 0x0212;  // SET_DELAY_EXPOSURE_TIME
constexpr std::uint16_t kSetBinning = 0x0511;        // SET_BINNING

std::uint16_t codeOf(const nyx::sim::TranscriptEntry& e) {
    return e.request.size() >= 2 ? static_cast<std::uint16_t>(e.request[0] | (e.request[1] << 8)) : 0;
}

// The 32-bit (or 16-bit) values of the last telegram `code` the camera was sent; empty when none.
std::vector<std::uint32_t> lastSent(const std::shared_ptr<nyx::sim::Camera>& cam, std::uint16_t code, bool words) {
    std::vector<std::uint32_t> v;
    for (const auto& e : cam->transcript()) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Telegram || codeOf(e) != code) continue;
        v.clear();
        const std::size_t step = words ? 2 : 4;
        for (std::size_t i = 4; i + step <= e.request.size() - 1; i += step) {
            std::uint32_t x = 0;
            for (std::size_t k = 0; k < step; ++k) x |= std::uint32_t(e.request[i + k]) << (8 * k);
            v.push_back(x);
        }
    }
    return v;
}
// The exposure of the last delay/exposure telegram (the program's time base for > 10 ms is ms), -1 none.
long long sentExposure(const std::shared_ptr<nyx::sim::Camera>& cam) {
    const auto v = lastSent(cam, kSetDelayExposure, false);
    return v.size() >= 2 ? static_cast<long long>(v[1]) : -1;
}

CameraSettings settingsOf(CKamSlot& slot) {
    int v[8] = {};
    int a[3] = {};
    char t[400] = {};
    EXPECT_EQ(slot.getsettings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], t, &a[0], &a[1], &a[2]), 0);
    CameraSettings s;
    s.mode = v[0], s.trigger = v[1], s.roiX1 = v[2], s.roiX2 = v[3], s.roiY1 = v[4], s.roiY2 = v[5];
    s.binHorz = v[6], s.binVert = v[7], s.timing = t, s.analog1 = a[0], s.analog2 = a[1], s.analog3 = a[2];
    return s;
}

std::string timingText(double delayMs, double exposureMs) {
    char t[80];
    std::snprintf(t, sizeof t, "%f, %f, -1, -1", delayMs, exposureMs);
    return t;
}

std::string line(const CameraSettings& s) {
    char t[600];
    std::snprintf(t, sizeof t, "%d %d %d %d %d %d %d %d|%s|%d %d %d", s.mode, s.trigger, s.roiX1, s.roiX2, s.roiY1,
                  s.roiY2, s.binHorz, s.binVert, s.timing.c_str(), s.analog1, s.analog2, s.analog3);
    return t;
}

class CameraSettingsFiles : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        dir = nyx::test::makeTempDir("ncs");
    }
    // The camera's set with another exposure, binning and mode word, written through its slot in one
    // step; the region is the whole sensor of the ccd profile (1392 x 1040) in binned pixels.
    void change(int c, double exposureMs, int binH = 1, int binV = 1, int modeBits = 0) {
        CKamSlot& slot = *frame->camSlots[c];
        CameraSettings s = settingsOf(slot);
        s.timing = timingText(0, exposureMs);
        s.binHorz = binH, s.binVert = binV;
        s.mode |= modeBits;
        s.roiX1 = s.roiY1 = 1;
        s.roiX2 = 1392 / binH, s.roiY2 = 1040 / binV;
        ASSERT_EQ(slot.setcoc(s.mode, s.trigger, s.roiX1, s.roiX2, s.roiY1, s.roiY2, s.binHorz, s.binVert,
                              s.timing.c_str(), s.analog1, s.analog2, s.analog3),
                  0);
    }
    void load(const std::string& name) {
        script().expectFile({dir + "/" + name}, "Load Settings");
        ASSERT_TRUE(run(ID_CAMERA_LOAD_SETTINGS));
    }
    std::vector<std::shared_ptr<nyx::sim::Camera>> cameras(int n) {
        std::vector<std::shared_ptr<nyx::sim::Camera>> v;
        for (int i = 0; i < n; ++i) v.push_back(simCamera(i / 2, i % 2));
        for (auto& c : v) c->clearTranscript();
        return v;
    }
    std::string dir;
};

}  // namespace

TEST_F(CameraSettingsFiles, ThreeCamerasSavedTwoLoaded) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeCcdCamsettings, 3));
    const int bins[3][2] = {{1, 1}, {2, 2}, {2, 4}};
    for (int c = 0; c < 3; ++c) ASSERT_NO_FATAL_FAILURE(change(c, 25 + 15 * c, bins[c][0], bins[c][1]));

    // typing cam with the settings entry selected writes cam.ncs
    QString okText;
    script().expectFile({dir + "/cam"}, "Save Settings", [&okText](QWidget* w) {
        auto* d = static_cast<QFileDialog*>(w);
        okText = d->labelText(QFileDialog::Accept) + "|" + d->labelText(QFileDialog::FileName) + "|" +
                 d->labelText(QFileDialog::FileType) + "|" + d->nameFilters().join(";");
        if (const char* out = std::getenv("NYX_SCREENSHOT_DIR"); out && *out) w->grab().save(QString(out) + "/save.png");
    });
    ASSERT_TRUE(run(ID_CAMERA_SAVE_SETTINGS));
    EXPECT_EQ(okText.toStdString(), "Save|Filename:|Filetype:|Settings-File (*.ncs);All Files (*)");
    EXPECT_EQ(script().remaining(), 0);
    const std::string file = nyx::test::readFile(dir + "/cam.ncs");
    ASSERT_EQ(file.size(), 1632u);
    char folder[200] = {};
    unsigned size = sizeof folder;
    ASSERT_EQ(ReadRegistryValue("Velmora", "SPath", folder, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(folder), dir + "/");

    // an independent reader: eight integers, the text zero-padded in its 500 bytes, three integers
    const std::string py = dir + "/read.py";
    ASSERT_TRUE(nyx::test::writeFile(py,
        "import struct,sys,re\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "for i in range(len(d)//544):\n"
        "  r=d[i*544:i*544+544]\n"
        "  v=struct.unpack('<8i',r[:32]);f=r[32:532];a=struct.unpack('<3i',r[532:])\n"
        "  t=f.split(b'\\0',1)[0].decode()\n"
        "  assert f[len(t):]==bytes(500-len(t))\n"
        "  assert re.fullmatch(r'\\d+\\.\\d{6}, \\d+\\.\\d{6}, -1, -1',t),t\n"
        "  print('%d %d %d %d %d %d %d %d|%s|%d %d %d'%(v+(t,)+a))\n"));
    std::string expected;
    for (int c = 0; c < 3; ++c) expected += line(settingsOf(*frame->camSlots[c])) + "\n";
    EXPECT_EQ(nyx::test::runCommand("/usr/bin/python3 " + py + " " + dir + "/cam.ncs"), expected);
    EXPECT_NE(expected.find("|0.000000, 55.000000, -1, -1|"), std::string::npos);
    // saving over it asks first
    script().expectFile({dir + "/cam"}, "Save Settings");
    script().expectMessageBox("already exists", nyx::os::IDYES);
    ASSERT_TRUE(run(ID_CAMERA_SAVE_SETTINGS));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(nyx::test::readFile(dir + "/cam.ncs"), file);

    // the same file on a system with two cameras (which start as these left them): the first two records,
    // each one into a camera at another binning (camera 1's record lowers the binning and widens the region)
    const CameraSettings saved[2] = {settingsOf(*frame->camSlots[0]), settingsOf(*frame->camSlots[1])};
    ASSERT_NO_FATAL_FAILURE(change(0, 10, 4, 4));
    ASSERT_NO_FATAL_FAILURE(change(1, 10, 1, 1));
    ASSERT_NO_FATAL_FAILURE(change(2, 10));
    frame->close();
    frame.reset();
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    auto cams = cameras(2);
    ASSERT_NO_FATAL_FAILURE(load("cam.ncs"));
    EXPECT_EQ(script().remaining(), 0);  // no "Error loading settings!"
    EXPECT_EQ(sentExposure(cams[0]), 25);
    EXPECT_EQ(sentExposure(cams[1]), 40);
    EXPECT_EQ(lastSent(cams[0], kSetBinning, true), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(lastSent(cams[1], kSetBinning, true), (std::vector<std::uint32_t>{2, 2}));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(line(settingsOf(*frame->camSlots[c])), line(saved[c])) << c;
        const nyx::sim::Settings sim = cams[c]->settings();  // what the camera itself holds
        EXPECT_EQ(std::vector<int>({sim.binH, sim.binV, sim.roiX0, sim.roiX1, sim.roiY0, sim.roiY1}),
                  std::vector<int>({saved[c].binHorz, saved[c].binVert, saved[c].roiX1, saved[c].roiX2,
                                    saved[c].roiY1, saved[c].roiY2}))
            << c;
    }

    // 600 bytes are one record: the second camera keeps its settings, without a message
    ASSERT_TRUE(nyx::test::writeFile(dir + "/600.ncs", file.substr(2 * 544, 544) + std::string(56, '\x7f')));
    cams = cameras(2);
    ASSERT_NO_FATAL_FAILURE(load("600.ncs"));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(sentExposure(cams[0]), 55);
    EXPECT_EQ(lastSent(cams[0], kSetBinning, true), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(sentExposure(cams[1]), -1);
    EXPECT_EQ(settingsOf(*frame->camSlots[1]).timing, timingText(0, 40));
}

// On every VQ4 camera kind a file the program saved loads back into a camera
// that was set otherwise meanwhile (delay and exposure counted in another
// time base, the other conversion factor): timing and conversion factor
// included, and the camera itself holds them.
TEST_F(CameraSettingsFiles, EveryCameraKindLoadsItsSavedTimingAndConversionFactor) {
    const struct {
        const char* profile;
        bool memory;  // asks about its recorder banks at the scan
    } kinds[] = {{"ccd", true}, {"scmos_rs", false}, {"scmos_gs", false}, {"hdsdi", true}};
    int file = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.profile);
        if (frame) {
            frame->close();
            frame.reset();
        }
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(std::string("[Camera.cam0]\nProfile=") + k.profile +
                                                              "\n[Board.0]\nType=me4\nPort0=cam0\n"));
        ASSERT_NO_FATAL_FAILURE(create());
        nyx::os::setMainWindow(frame->FrameWindow());
        script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
        frame->ScanCameras(0, 0);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        CKamSlot& slot = *frame->camSlots[0];
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(slot.GetCameraStruct(cam.get()), 0);
        std::vector<int> factors;
        for (WORD f : cam->strSensor.strDescription.wConvFactDESC)
            if (f != 0) factors.push_back(f);
        ASSERT_FALSE(factors.empty());
        const CameraSettings start = settingsOf(slot);
        auto write = [&](double delayMs, double exposureMs, int factor) {
            CameraSettings s = start;
            s.timing = timingText(delayMs, exposureMs);
            s.analog1 = factor;
            ASSERT_EQ(slot.setcoc(s.mode, s.trigger, s.roiX1, s.roiX2, s.roiY1, s.roiY2, s.binHorz, s.binVert,
                                  s.timing.c_str(), s.analog1, s.analog2, s.analog3),
                      0);
        };
        for (double delay : {0.0, 5.0}) {
            for (double exposure : {1.0, 11.0, 20.0, 2000.0}) {
                SCOPED_TRACE(timingText(delay, exposure));
                ASSERT_NO_FATAL_FAILURE(write(delay, exposure, factors.back()));
                const CameraSettings saved = settingsOf(slot);
                ASSERT_EQ(saved.timing, timingText(delay, exposure));
                const std::string name = "kind" + std::to_string(++file);
                script().expectFile({dir + "/" + name}, "Save Settings");
                ASSERT_TRUE(run(ID_CAMERA_SAVE_SETTINGS));
                ASSERT_EQ(script().remaining(), 0);
                // 8 ms are counted in microseconds: 8000 of them
                ASSERT_NO_FATAL_FAILURE(write(8, 8, factors.front()));
                ASSERT_NO_FATAL_FAILURE(load(name + ".ncs"));
                EXPECT_EQ(script().remaining(), 0);  // no "Error loading settings!"
                EXPECT_EQ(line(settingsOf(slot)), line(saved));
                const nyx::sim::Settings held = simCamera(0, 0)->settings();
                EXPECT_EQ(held.convFactor, factors.back());
                EXPECT_EQ(held.exposure * (held.exposureTimebase == 2 ? 1000000ull : held.exposureTimebase == 1 ? 1000ull : 1ull),
                          static_cast<unsigned long long>(exposure * 1000000));
                EXPECT_EQ(held.delay * (held.delayTimebase == 2 ? 1000000ull : held.delayTimebase == 1 ? 1000ull : 1ull),
                          static_cast<unsigned long long>(delay * 1000000));
            }
        }
    }
}

TEST_F(CameraSettingsFiles, ForeignAndUnreadableFilesApplyNothing) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    // a foreign record without the text's zero, another with a text of 450 characters
    CameraSettings s = settingsOf(*frame->camSlots[0]);
    velmora_ncs::RecordBytes a = velmora_ncs::EncodeRecord(s), b = a;
    std::memset(a.data() + 32, '5', 500);
    std::memset(b.data() + 32, '5', 450);
    ASSERT_TRUE(nyx::test::writeFile(dir + "/foreign.ncs", std::string(a.begin(), a.end()) + std::string(b.begin(), b.end())));
    ASSERT_EQ(::mkfifo((dir + "/pipe.ncs").c_str(), 0600), 0);
    ASSERT_TRUE(nyx::test::writeFile(dir + "/notes.txt", std::string(a.begin(), a.end())));
    const struct {
        const char* name;
        std::vector<const char*> messages;
    } cases[] = {
        {"foreign.ncs", {kLoadError, kLoadError}},  // each camera's record refused, the next one still tried
        {"pipe.ncs", {kLoadError}},                   // cannot be read: nothing applied
        {"notes.txt", {"File type not supported!"}},
    };
    for (const auto& c : cases) {
        auto cams = cameras(2);
        script().expectFile({dir + "/" + c.name}, "Load Settings");
        for (const char* m : c.messages) script().expectMessageBox(m, nyx::os::IDOK);
        ASSERT_TRUE(run(ID_CAMERA_LOAD_SETTINGS));
        EXPECT_EQ(script().remaining(), 0) << c.name;
        for (auto& cam : cams) {
            EXPECT_EQ(sentExposure(cam), -1) << c.name;
            EXPECT_TRUE(lastSent(cam, kSetBinning, true).empty()) << c.name;
        }
    }

    // the commands' rules
    const auto enabled = [this](int id) { return frame->router().update(id).isEnabled(); };
    EXPECT_TRUE(enabled(ID_CAMERA_LOAD_SETTINGS) && enabled(ID_CAMERA_SAVE_SETTINGS) && enabled(ID_SETUP_SET_TO));
    EXPECT_FALSE(enabled(ID_SET_TO_ALL));  // no camera control dialog open
    for (MainFrameState::byte* flag : {&frame->demoMode, &frame->singleRunning, &frame->continuousRun}) {
        *flag = 1;
        EXPECT_FALSE(enabled(ID_CAMERA_LOAD_SETTINGS) || enabled(ID_CAMERA_SAVE_SETTINGS));
        frame->camerasInitialised = 0;  // before the cameras are initialised the items are left as they are
        EXPECT_TRUE(enabled(ID_CAMERA_LOAD_SETTINGS) && enabled(ID_CAMERA_SAVE_SETTINGS));
        frame->camerasInitialised = 1;
        *flag = 0;
    }
}

TEST_F(CameraSettingsFiles, SetupThenSetToAllCopiesTheBinnings) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeCcdCamsettings, 3));
    CKamSlot* const* cs = frame->camSlots;

    // the Setup dialog shows the stored switches; only "Binning" checked stores 4 at once
    frame->set2AllMask = 0x21;
    QImage shot;
    script().expectDialog("Common settings to all", nyx::os::IDOK, [&shot](QWidget* w) {
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        const int boxes[6] = {2026, 2014, 2016, 2018, 2019, 2020};
        for (int i = 0; i < 6; ++i) {
            auto* box = static_cast<QAbstractButton*>(d->item(boxes[i]));
            EXPECT_EQ(box->isChecked(), i == 0 || i == 5) << boxes[i];
            box->setChecked(boxes[i] == 2016);
        }
        shot = w->grab().toImage();
        static_cast<QAbstractButton*>(d->item(nyx::os::IDOK))->click();
    });
    ASSERT_TRUE(run(ID_SETUP_SET_TO));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->set2AllMask, 4);
    EXPECT_EQ(GetRegistryDword("Set2All"), 4);
    ASSERT_FALSE(shot.isNull());
    if (const char* out = std::getenv("NYX_SCREENSHOT_DIR"); out && *out) shot.save(QString(out) + "/set2all.png");
    // Cancel changes nothing
    script().expectDialog("Common settings to all", nyx::os::IDCANCEL);
    ASSERT_TRUE(run(ID_SETUP_SET_TO));
    EXPECT_EQ(frame->set2AllMask, 4);

    // the source: camera 2 with binning 2 x 2, IR sensitivity on (mode word bit 0x40) and its own exposure
    ASSERT_NO_FATAL_FAILURE(change(0, 25));
    ASSERT_NO_FATAL_FAILURE(change(1, 33, 2, 2, 0x40));
    ASSERT_NO_FATAL_FAILURE(change(2, 55, 1, 4));
    {  // camera 3 reads out at the second pixel rate: it keeps it
        CameraSettings s = settingsOf(*cs[2]);
        s.analog2 = 40000000;
        ASSERT_EQ(cs[2]->setdialogcam(s.mode, s.roiX1, s.roiX2, s.roiY1, s.roiY2, s.binHorz, s.binVert,
                                      s.timing.c_str(), s.analog1, s.analog2),
                  0);
        ASSERT_EQ(cs[2]->setcoc(s.mode, s.trigger, s.roiX1, s.roiX2, s.roiY1, s.roiY2, s.binHorz, s.binVert,
                                s.timing.c_str(), s.analog1, s.analog2, s.analog3),
                  0);
    }
    CameraSettings before[3];
    for (int c = 0; c < 3; ++c) before[c] = settingsOf(*cs[c]);
    ASSERT_EQ(before[1].mode & 0xFF, 0x42);  // the VQ4 mode word's low bits are never 1: the mode word stays
    ASSERT_EQ(before[2].analog2, 40000000);
    frame->CameraControlFor(1);
    pump();
    ASSERT_NE(cs[1]->GetDialogCam(), 0);
    ASSERT_TRUE(frame->router().update(ID_SET_TO_ALL).isEnabled());
    auto cams = cameras(3);
    ASSERT_TRUE(run(ID_SET_TO_ALL));
    EXPECT_EQ(script().remaining(), 0);
    for (int c = 0; c < 3; ++c) {
        // the binnings from the source; the camera narrows its region to the binned sensor (1392 / 2)
        CameraSettings want = before[c];
        want.binHorz = want.binVert = 2;
        want.roiX2 = 696;
        want.roiY2 = std::min(want.roiY2, 520);
        const CameraSettings now = settingsOf(*cs[c]);
        EXPECT_EQ(line(now), line(want)) << c;
        EXPECT_EQ(lastSent(cams[c], kSetBinning, true), (std::vector<std::uint32_t>{2, 2})) << c;
        EXPECT_EQ(sentExposure(cams[c]), c == 0 ? 25 : c == 1 ? 33 : 55) << c;
    }
    cs[1]->CloseDialog();
    pump();
}

TEST_F(CameraSettingsFiles, SetToAllTakesTheModeWordOfALowByteOne) {
    // board cameras: their mode words can end in 1 (double shutter 0x10001), a VQ4 camera's never do
    ASSERT_NO_FATAL_FAILURE(scan("[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"
                                 "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n", 0));
    frame->set2AllMask = velmora_ncs::kCopyBinning;
    for (const int mode : {0x10001, 0x30000}) {
        ASSERT_EQ(frame->camSlots[0]->setcoc(0, 0, 1, 20, 1, 15, 1, 1, "0,10,-1,-1", 0, 0, 0), 0);
        ASSERT_EQ(frame->camSlots[1]->setcoc(mode, 0, 1, 10, 1, 7, 2, 2, "0,20,-1,-1", 0, 0, 0), 0);
        frame->CameraControlFor(1);
        pump();
        ASSERT_TRUE(run(ID_SET_TO_ALL));
        // what the target's board was programmed with: the binnings, and the mode word only for the low byte 1
        const nyx::sim::LorvantaSet b = nyx::sim::Simulation::instance().lorvantaBoard(0)->current();
        EXPECT_EQ(b.mode, mode == 0x10001 ? mode : 0) << mode;
        EXPECT_EQ(b.binHorz * 10 + b.binVert, 22) << mode;
        EXPECT_EQ(b.table, "0,10,-1,-1") << mode;
        EXPECT_EQ(b.x2 * 100 + b.y2, 2015) << mode;
        EXPECT_EQ(line(settingsOf(*frame->camSlots[1])), std::to_string(mode) + " 0 1 10 1 7 2 2|0,20,-1,-1|0 0 0");
    }
    frame->camSlots[1]->CloseDialog();
    pump();
}
