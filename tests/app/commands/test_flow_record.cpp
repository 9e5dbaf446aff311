// Record with 'Flowfile' through the frame: the open dialog per camera, the
// refusals and their second chances, the switch-off, the update rule that
// clears the flag with the command, and a recording whose images take their
// timing line by line from the file.
#include "../frame/frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "nyx_telegram.h"
#include "qt/dialog.h"
#include "sim/camera.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

std::uint16_t u16(const std::vector<std::uint8_t>& r, std::size_t o) {
    return static_cast<std::uint16_t>(r[o] | (r[o + 1] << 8));
}
std::uint32_t u32(const std::vector<std::uint8_t>& r, std::size_t o) {
    return u16(r, o) | (std::uint32_t(u16(r, o + 2)) << 16);
}

// The timing in force in the camera when it was triggered: time bases (0 ns,
// 1 us, 2 ms) and the numbers in them, as the camera was sent them.
struct Shot {
    int delayBase = -1, exposureBase = -1;
    std::uint32_t delay = 0, exposure = 0;
    bool operator==(const Shot&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Shot& s) {
    return o << "{" << s.delayBase << "," << s.exposureBase << "," << s.delay << "," << s.exposure << "}";
}

// The run as the camera saw it: for each image it sent, the timing of the
// trigger that took it and how many software triggers came since the image
// before; and whether the recording was switched off after the last image.
struct CameraRun {
    std::vector<Shot> images;
    std::vector<int> triggersPerImage;
    int triggersAfterLast = 0;
    bool stoppedAfterLast = false;
};
CameraRun runOf(const std::shared_ptr<nyx::sim::Camera>& cam) {
    CameraRun run;
    Shot now, triggered;
    int triggers = 0;
    for (const auto& e : cam->transcript()) {
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) {
            run.images.push_back(triggered);
            run.triggersPerImage.push_back(triggers);
            triggers = 0;
            run.stoppedAfterLast = false;
            continue;
        }
        if (e.request.size() < 4) continue;
        switch (u16(e.request, 0)) {
        case SET_TIMEBASE:
            now.delayBase = u16(e.request, 4), now.exposureBase = u16(e.request, 6);
            break;
        case SET_DELAY_EXPOSURE_TIME:
            now.delay = u32(e.request, 4), now.exposure = u32(e.request, 8);
            break;
        case FORCE_TRIGGER:
            triggered = now;
            ++triggers;
            break;
        case SET_RECORDING_STATE:
            if (u16(e.request, 4) == 0 && !run.images.empty()) run.stoppedAfterLast = true;
            break;
        }
    }
    run.triggersAfterLast = triggers;
    return run;
}

class FlowRecord : public FrameWindows {
protected:
    void TearDown() override {
        // a recording's stop marks the last record unsaved; the close would ask
        if (frame) frame->recordUnsaved = 0;
        FrameWindows::TearDown();
    }
    void SetUp() override {
        FrameWindows::SetUp();
        // a recording's stop marks the last record unsaved; no test here answers the question it raises
        camscan::setRegistry("PreserveLastRecord", 0);
        dir = nyx::test::makeTempDir("flow") + "/";
    }
    void oneCamera() {
        ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    }
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    }
    std::string dir;
};

}  // namespace

TEST_F(FlowRecord, OneCameraChoosesLoadsAndSwitchesOff) {
    ASSERT_NO_FATAL_FAILURE(oneCamera());
    EXPECT_TRUE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());  // one VQ4 camera may use it
    const std::string good = write("steps.txt", "NYX - Flow File\r\n5,10\r\n\r\n5,20\r\n");
    const std::string dat = write("steps.dat", "NYX - Flow File\r\n5,10\r\n");
    const std::string longLine = write("long.txt", "NYX - Flow File\r\n5," + std::string(199, '1') + "\r\n");

    // a .dat file and a line of 201 characters: the same camera is asked again
    script().expectFile({dat}, "Load Flowfile");
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    script().expectFile({longLine}, "Load Flowfile");
    script().expectMessageBox("Error loading flowfile!", nyx::os::IDOK);
    script().expectFile({good}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->flowFileRecording);
    EXPECT_EQ(frame->router().update(ID_FILE_FLOWFILE).check.value_or(0), 1);
    // the messages as they stand; one slot: the title without a camera number
    const std::vector<std::string> all = script().answered();
    ASSERT_GE(all.size(), 5u);
    const std::vector<std::string> asked(all.end() - 5, all.end());
    EXPECT_EQ(asked[1], "message box 'Velmora': 'File Type not supported!'");
    EXPECT_EQ(asked[3], "message box 'Velmora': 'Error loading flowfile!\nTry another file.'");
    for (const std::string& a : asked) EXPECT_EQ(a.find("for Cam"), std::string::npos) << a;
    char folder[200] = {};
    unsigned size = sizeof folder;
    ASSERT_EQ(ReadRegistryValue("Velmora", "LoadFlow0", folder, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(folder), dir);

    // chosen again while checked: off, no dialog
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_FALSE(frame->flowFileRecording);

    // Cancel chooses nothing: the flag stays off
    script().expectFile({}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->flowFileRecording);

    // the update rule switches it off with the command
    script().expectFile({good}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    ASSERT_TRUE(frame->flowFileRecording);
    frame->previewRunning = 1;
    EXPECT_FALSE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    EXPECT_FALSE(frame->flowFileRecording);
    frame->previewRunning = 0;
}

// A direct recording with the flow file: image 1 with the first line, image
// 2 with the second, one software trigger each, and the run ends there.
TEST_F(FlowRecord, EachImageTakesItsLine) {
    ASSERT_NO_FATAL_FAILURE(oneCamera());
    const std::string steps = write("steps.txt", "title NYX - Flow File\r\nno digits here\r\n5,10\r\n\r\n5,20\r\n");
    script().expectFile({steps}, "Load Flowfile");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    ASSERT_TRUE(frame->flowFileRecording);

    const auto cam = simCamera();
    // The simulated camera runs free at its frame rate whatever its trigger
    // mode: its clock is slowed so that the program's telegrams for the next
    // line reach it well before its next frame, also on a loaded machine.
    cam->setTimeScale(0.2);
    cam->clearTranscript();
    camscan::setRegistry("ImageDirectInd", 1);
    script().expectFile({dir + "flow.b16"}, "Direct Record To File", [](QWidget* w) {
        for (auto* p : w->findChildren<nyx::qt::Dialog*>())
            if (p->templateId() == 511) p->setItemText(2045, QStringLiteral("50"));
    });
    script().expectMessageBox("images saved.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 30000)) << "the run did not end";
    pump();
    if (frame->directRecording) {
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));  // the recorder's stop, where it is missing
    }
    EXPECT_EQ(script().answered().back(), "message box 'Velmora': ''Direct Record To File':\n2 images saved.'");

    // the transcript: each image taken with its line (5 ms in us, 10 ms in us, 20 ms above 10 ms in ms),
    // one software trigger each, and the recording switched off after image 2 without a third trigger
    const CameraRun first = runOf(cam);
    EXPECT_EQ(first.images, (std::vector<Shot>{{1, 1, 5000, 10000}, {1, 2, 5000, 20}}));
    EXPECT_EQ(first.triggersPerImage, (std::vector<int>{1, 1}));
    EXPECT_EQ(first.triggersAfterLast, 0);
    EXPECT_TRUE(first.stoppedAfterLast);
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir), {},
                            [](const auto& f) { return f.path().extension() == ".b16"; }),
              2);

    // the file edited: the next start reads it again and begins at its first line
    write("steps.txt", "NYX - Flow File\r\n7,30\r\n");
    cam->clearTranscript();
    script().expectFile({dir + "again.b16"}, "Direct Record To File");
    script().expectMessageBox("images saved.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 30000)) << "the run did not end";
    pump();
    if (frame->directRecording) {
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    }
    EXPECT_EQ(script().answered().back(), "message box 'Velmora': ''Direct Record To File':\n1 images saved.'");
    const CameraRun second = runOf(cam);
    EXPECT_EQ(second.images, (std::vector<Shot>{{1, 2, 7000, 30}}));
    EXPECT_EQ(second.triggersPerImage, (std::vector<int>{1}));
    EXPECT_EQ(second.triggersAfterLast, 0);
    EXPECT_TRUE(second.stoppedAfterLast);
}

TEST_F(FlowRecord, ThreeBoardsCancelAtTheSecond) {
    // a small recorder block: the machine's memory is shared with the tests beside this one
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
    camscan::setRegistry("MemGetProz", 10);
    ASSERT_NO_FATAL_FAILURE(scan("[Lorvanta.0]\nModel=2\nWidth=640\nHeight=480\n[Lorvanta.1]\nModel=2\nWidth=640\n"
                                 "Height=480\n[Lorvanta.2]\nModel=2\nWidth=640\nHeight=480\n",
                                 0));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    EXPECT_TRUE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    const std::string good = write("board.txt", "NYX - Flow File\r\n5,20\r\n");
    script().expectFile({good}, "Load Flowfile for Cam 1");
    script().expectFile({}, "Load Flowfile for Cam 2");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);  // the third camera is not asked
    EXPECT_FALSE(frame->flowFileRecording);
    char folder[200] = {};
    unsigned size = sizeof folder;
    EXPECT_EQ(ReadRegistryValue("Velmora", "LoadFlow0", folder, &size, nyx::os::HKEY_CURRENT_USER), 0);

    // the other two get theirs: now every camera has had a file; a .dat file asks the same camera again
    const std::string dat = write("board.dat", "NYX - Flow File\r\n5,20\r\n");
    script().expectFile({good}, "Load Flowfile for Cam 1");
    script().expectFile({dat}, "Load Flowfile for Cam 2");
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    script().expectFile({good}, "Load Flowfile for Cam 2");
    script().expectFile({good}, "Load Flowfile for Cam 3");
    ASSERT_TRUE(run(ID_FILE_FLOWFILE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->flowFileRecording);

    // the cameras a rescan opens have no flow file
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);  // the rescan's
    frame->OnRescan();
    pump();
    ASSERT_TRUE(frame->camPresent[2]);
    EXPECT_FALSE(frame->flowFileRecording);
}

TEST_F(FlowRecord, TwoSlotsWithAVq4CameraDisableAndClear) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    frame->flowFileRecording = 1;
    EXPECT_FALSE(frame->router().update(ID_FILE_FLOWFILE).isEnabled());
    EXPECT_FALSE(frame->flowFileRecording);
}

namespace {

// What a flow-file run must leave as it found it: the camera's trigger mode
// and first delay and exposure, as the program holds them and as the camera
// runs them.
struct Timing {
    int trigger = -1, delayBase = -1, exposureBase = -1;
    std::uint32_t delay = 0, exposure = 0;
    std::uint16_t cameraTrigger = 0;
    std::uint64_t cameraExposureNs = 0;
    bool operator==(const Timing&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Timing& t) {
    return o << "{trigger " << t.trigger << ", delay " << t.delay << "@" << t.delayBase << ", exposure " << t.exposure
             << "@" << t.exposureBase << ", camera trigger " << t.cameraTrigger << ", camera exposure "
             << t.cameraExposureNs << " ns}";
}

enum class Kind { PcMemory, CameraMemory, Direct };

class FlowRecordKinds : public FlowRecord {
protected:
    Timing timing() {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        EXPECT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        const NYX_Timing& t = cam->strTiming;
        Timing out{t.wTriggerMode, t.wTimeBaseDelay, t.wTimeBaseExposure, t.dwDelayTable[0], t.dwExposureTable[0]};
        out.cameraTrigger = simCamera()->internal().settings.triggerMode;
        out.cameraExposureNs = simCamera()->timing().exposureNs;
        serial = cam->strGeneral.strCamType.dwSerialNumber;
        return out;
    }
    // The camera as the user set it before: free running, no delay, 10 ms exposure.
    void setTiming() {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wTriggerMode = 0;
        cam->strTiming.wTimeBaseDelay = 1;
        cam->strTiming.wTimeBaseExposure = 2;
        cam->strTiming.dwDelayTable[0] = 0;
        cam->strTiming.dwExposureTable[0] = 10;
        ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
    }
    // One run of the kind with a flow file of `lines` lines: the images it stored.
    int record(Kind kind, int lines, const std::string& end) {
        std::string text = "NYX - Flow File" + end;
        for (int k = 0; k < lines; ++k) text += "0," + std::to_string(2 + k) + end;
        const std::string file = write("flow" + std::to_string(lines) + ".txt", text);
        if (frame->flowFileRecording) run(ID_FILE_FLOWFILE);  // off first: the command chooses anew
        script().expectFile({file}, "Load Flowfile");
        run(ID_FILE_FLOWFILE);
        EXPECT_TRUE(frame->flowFileRecording);
        if (kind == Kind::Direct) {
            for (const auto& f : std::filesystem::directory_iterator(dir))
                if (f.path().extension() == ".b16") std::filesystem::remove(f.path());
            camscan::setRegistry("ImageDirectInd", 1);
            script().expectFile({dir + "flow_0001.b16"}, "Direct Record To File", [](QWidget* w) {
                for (auto* p : w->findChildren<nyx::qt::Dialog*>())
                    if (p->templateId() == 511) p->setItemText(2045, QStringLiteral("50"));
            });
            script().expectMessageBox("images saved.", nyx::os::IDOK);
            run(ID_FILE_DIRECT_RECORD);
            EXPECT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 30000)) << "the run did not end";
            pump();
            if (frame->directRecording) run(ID_FILE_DIRECT_RECORD);
            const std::string told = script().answered().back();
            EXPECT_NE(told.find("\n" + std::to_string(lines) + " images saved."), std::string::npos) << told;
            return static_cast<int>(std::count_if(std::filesystem::directory_iterator(dir), {},
                                                  [](const auto& f) { return f.path().extension() == ".b16"; }));
        }
        frame->recordUnsaved = 0;
        run(ID_ACQUIRE_SEQUENCE);
        EXPECT_TRUE(waitUntil([this] { return !frame->recording; }, 30000)) << "the run did not end";
        int first = 0, act = 0, last = 0, recorded = -1, count = -1;
        frame->camSlots[0]->GetRecorderState(&first, &act, &last, &recorded, &count, nullptr, nullptr, nullptr);
        return recorded;
    }
    DWORD registryTiming(const char* name) {
        char key[64];
        std::snprintf(key, sizeof key, "VQ4 %x\\Timing", serial);
        DWORD v = 0xFFFFFFFF;
        unsigned size = sizeof v;
        EXPECT_EQ(ReadRegistryValue(key, name, &v, &size, nyx::os::HKEY_CURRENT_USER), 0) << key << " " << name;
        return v;
    }
    unsigned serial = 0;
};

}  // namespace

// Every recorder kind with flow files of 1, 3 and 7 lines, their lines ending
// in LF, CR LF or CR (each pairing of kind, length and line end once): an
// image stored for every line, and afterwards the camera, the program's
// settings and, after the close, the registry as they were before the run.
TEST_F(FlowRecordKinds, EveryLineStoresAnImageAndTheSettingsComeBack) {
    const std::string ends[] = {"\n", "\r\n", "\r"};
    const int counts[] = {1, 3, 7};
    for (const Kind kind : {Kind::PcMemory, Kind::CameraMemory, Kind::Direct}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // a camera without memory of its own records into the PC's
        ASSERT_NO_FATAL_FAILURE(scan(kind == Kind::PcMemory
                                         ? "[Camera.cam0]\nProfile=scmos_gs\n[Board.0]\nType=me4\nPort0=cam0\n"
                                         : "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n",
                                     1));
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        ASSERT_NO_FATAL_FAILURE(smallRoi(0));
        ASSERT_NO_FATAL_FAILURE(setTiming());
        const Timing before = timing();
        ASSERT_EQ(before.exposureBase, 2);
        ASSERT_EQ(before.exposure, 10u);
        for (int j = 0; j < 3; ++j) {
            const int lines = counts[j];
            const std::string& end = ends[(static_cast<int>(kind) + j) % 3];
            SCOPED_TRACE(std::to_string(lines) + " lines, line end " + std::to_string(end.size()) +
                         (end == "\r" ? " CR" : ""));
            EXPECT_EQ(record(kind, lines, end), lines);
            EXPECT_EQ(timing(), before);
        }
        ASSERT_TRUE(frame->close());
        frame.reset();
        EXPECT_EQ(registryTiming("TriggerMode") & 0xFFFF, 0u);
        EXPECT_EQ(registryTiming("Exposure"), 10u);
    }
}
