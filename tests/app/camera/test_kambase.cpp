// The camera base: construction, accessors, error reports, the settings
// comparison, the message pump and a clean destruction of everything owned.
#include "ckamtest.h"

#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "os/event.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/prompt.h"
#include "os/thread.h"
#include "services/logfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nyx::test::CKamTest;

namespace {

constexpr char kInitLibText[] = "Call InitLib() first!!!\r\nTextmodule not initialized!?!";

int countPrompts(const std::string& text) {
    int n = 0;
    // The comparison adds 1 for each prompt with exactly this text, so other prompts don't disturb
    // the count.
    for (const auto& r : nyx::os::headlessHistory()) n += r.text == text;
    return n;
}

TEST(KamBase, CameraMadeBeforeInitLibWarnsOnceAndWorksAfterwards) {
    InitLib(TEXTMODULE_ROW_RELEASE);
    // The library is initialised first and only the flag is taken back. This gives the state
    // before InitLib even when other tests in the same process have already called it.
    g_bLibInitialized = false;
    nyx::os::clearHeadlessHistory();

    auto early = std::make_unique<CKamTest>();
    ASSERT_EQ(countPrompts(kInitLibText), 1);
    EXPECT_EQ(nyx::os::headlessHistory().back().style & nyx::os::MB_ICONMASK, nyx::os::MB_ICONERROR);

    InitLib(TEXTMODULE_ROW_VELMORA);
    auto later = std::make_unique<CKamTest>();
    // The count is still that of the early camera; one made after InitLib adds no warning.
    EXPECT_EQ(countPrompts(kInitLibText), 1);

    // The early object is complete: its mutex, event and defaults work.
    EXPECT_EQ(early->mxMutex->wait(0), WAIT_OBJECT_0);
    early->mxMutex->release();
    EXPECT_EQ(early->hWakeEvent->wait(0), WAIT_OBJECT_0);  // created signalled
    EXPECT_EQ(early->hWakeEvent->wait(0), WAIT_TIMEOUT);   // auto reset
    early->SetImageFormat(1, 640, 480, 0, 0, 12, 0);
    EXPECT_EQ(early->GetWidth(), 640);
    EXPECT_STREQ(early->strCamName, "NYX Camera");
}

TEST(KamBase, ConstructorDefaults) {
    CKamTest cam;
    // -1 stands for a value not yet known in the type, number and size fields.
    EXPECT_EQ(cam.GetCamType(), -1);
    EXPECT_EQ(cam.GetCamModel(), -1);
    EXPECT_EQ(cam.GetCamVariant(), -1);
    EXPECT_EQ(cam.dwSerialNumber, -1);
    EXPECT_EQ(cam.iBoard, -1);
    EXPECT_EQ(cam.GetCamNumber(), -1);
    EXPECT_EQ(cam.GetWidth(), -1);
    EXPECT_EQ(cam.GetHeight(), -1);
    EXPECT_EQ(cam.iDisplayRate, 1);
    EXPECT_EQ(cam.iAvgCount, 1);
    EXPECT_EQ(cam.bShowBW, 1);
    EXPECT_EQ(cam.bShowColor, 1);
    EXPECT_EQ(cam.bRecorderInvalid, 1);
    EXPECT_EQ(cam.bReplayAdvance, 1);
    EXPECT_EQ(cam.iRecFileType, 1);
    EXPECT_EQ(cam.iRecSlots, 10);
    EXPECT_EQ(cam.iDisplayOptions, 1);
    EXPECT_EQ(cam.iColorInterpolation, 1);
    EXPECT_EQ(cam.iSensorParam, 100);
    EXPECT_DOUBLE_EQ(cam.dExportQuality, 85.0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(cam.dColorMatrix[i], identity[i]);
    EXPECT_STREQ(cam.strOverlay, "NYX-NYX-NYX-NYX-NYX-NYX-NYX-NYX-NYX-NYX");
    EXPECT_EQ(cam.stActImage.pixels, nullptr);
    // The destructor walks these tables, so a new camera must start with null pointers and zero
    // counts in each descriptor.
    for (const RecorderDesc& d : cam.stRecDesc) {
        EXPECT_EQ(d.ppEntries, nullptr);
        EXPECT_EQ(d.iEntryCount, 0);
    }
    // Base bodies of the two virtual operations that have one.
    EXPECT_EQ(cam.IsPixelCounted(0), 1);
    EXPECT_EQ(cam.ResizeBuffers(0), 0);
    EXPECT_EQ(cam.LogFile(1), 0);
}

// Each case is a name for the failure trace and a function that gets a camera of its own.
struct AccessorCase {
    const char* name;
    std::function<void(CKamTest&)> run;
};

TEST(KamBase, Accessors) {
    const AccessorCase cases[] = {
        {"SetImageFormat with bits 11 stores 14",
         [](CKamTest& c) {
             // The arguments are upper alignment, width, height, colour, double flag, bit depth
             // and demo flag. 11 is not a supported depth and becomes 14, whereas the next case
             // shows that 10, 12, 14 and 16 are kept.
             c.SetImageFormat(1, 1280, 1024, 0, 0, 11, 1);
             EXPECT_EQ(c.iFormatBits, 14);
             EXPECT_EQ(c.iFormatAlignUpper, 1);
             EXPECT_EQ(c.bDemo, 1);
             EXPECT_EQ(c.GetHeight(), 1024);
             EXPECT_EQ(c.bDoubleImage, 0);
         }},
        {"SetImageFormat keeps supported depths",
         [](CKamTest& c) {
             for (int bits : {10, 12, 14, 16}) {
                 c.SetImageFormat(0, 64, 64, 0, 0, bits, 0);
                 EXPECT_EQ(c.iFormatBits, bits);
             }
         }},
        {"SetImageFormat with double flag 1 doubles the height",
         [](CKamTest& c) {
             // The height passed in is that of one half; the camera stores the height of both, 2 *
             // 1024 = 2048. Code that calls GetHeight on a double image therefore gets the full
             // buffer height.
             c.SetImageFormat(0, 1280, 1024, 1, 1, 16, 0);
             EXPECT_EQ(c.GetWidth(), 1280);
             EXPECT_EQ(c.GetHeight(), 2048);
             EXPECT_EQ(c.bDoubleImage, 1);
             EXPECT_EQ(c.iColor, 1);
         }},
        {"SetImageFormat with double flag 2 is no double image",
         [](CKamTest& c) {
             // Only the value 1 turns on the double image. Testing the flag for non-zero would
             // double the height here by mistake.
             c.SetImageFormat(0, 1280, 1024, 0, 2, 16, 0);
             EXPECT_EQ(c.GetHeight(), 1024);
             EXPECT_EQ(c.bDoubleImage, 0);
         }},
        {"SetMathOffset on 12-bit upper-aligned data",
         [](CKamTest& c) {
             // Upper-aligned 12-bit pixels sit 16 - 12 = 4 bits higher in their word, so the
             // offset is stored as 100 * 16 = 1600. The return value stays in the caller's units.
             c.iBitDepth = 12;
             c.iAlignUpper = 1;
             EXPECT_EQ(c.SetMathOffset(100), 100);
             EXPECT_EQ(c.iMathOffset, 1600);
         }},
        {"SetMathOffset without upper alignment",
         [](CKamTest& c) {
             c.iBitDepth = 12;
             c.iAlignUpper = 0;
             EXPECT_EQ(c.SetMathOffset(100), 100);
             EXPECT_EQ(c.iMathOffset, 100);
         }},
        {"SetDisplayRate with step 0x7FFF keeps the replay step",
         [](CKamTest& c) {
             EXPECT_EQ(c.SetDisplayRate(2, 7), 7);
             // 0x7FFF is a request to leave the step alone, not a step. The return value is the
             // replay step in force, 7, and not the display rate just set; negative steps are
             // stored as given.
             EXPECT_EQ(c.SetDisplayRate(5, 0x7FFF), 7);
             EXPECT_EQ(c.iDisplayRate, 5);
             EXPECT_EQ(c.iReplayStep, 7);
             EXPECT_EQ(c.SetDisplayRate(5, -3), -3);
         }},
        {"GetComment needs room for the terminator",
         [](CKamTest& c) {
             c.SetComment("dark frame");  // 10 characters
             // Ten characters need eleven bytes. With too little room the call returns an error
             // and leaves the buffer untouched, which the filling with x makes visible.
             char exact[10];
             std::memset(exact, 'x', sizeof exact);
             EXPECT_EQ(c.GetComment(exact, sizeof exact), static_cast<int>(0xA0104006u));
             EXPECT_EQ(std::string(exact, sizeof exact), std::string(10, 'x'));
             char room[11];
             EXPECT_EQ(c.GetComment(room, sizeof room), 0);
             EXPECT_STREQ(room, "dark frame");
         }},
        {"SetJpegOptions",
         [](CKamTest& c) {
             EXPECT_EQ(c.SetJpegOptions(1, 0, 1), 0);
             EXPECT_DOUBLE_EQ(c.dExportQuality, 100.0);
             EXPECT_EQ(c.bExportOption1, 1);
             EXPECT_EQ(c.SetJpegOptions(0, 1, 0), 0);
             // The quality switches between 100 and 85, the latter being the constructor's
             // default, so a caller can't set values between them here.
             EXPECT_DOUBLE_EQ(c.dExportQuality, 85.0);
             EXPECT_EQ(c.bExportOption2, 1);
         }},
        {"SetMeasureFlags spreads the bits and returns the low 7",
         [](CKamTest& c) {
             EXPECT_EQ(c.SetMeasureFlags(0xFF), 0x7F);
             EXPECT_EQ(c.bFftOn, 1);
             EXPECT_EQ(c.bTestMode, 1);
             EXPECT_EQ(c.bWriteMedianFile, 1);
             // 0x82 has bits 7 and 1. Test mode stays on, the FFT, window and statistics flags go
             // off, and bit 7 is missing from the returned 0x02.
             EXPECT_EQ(c.SetMeasureFlags(0x82), 0x02);
             EXPECT_EQ(c.bFftOn, 0);
             EXPECT_EQ(c.bTestMode, 1);
             EXPECT_EQ(c.bHannWindow, 0);
             EXPECT_EQ(c.bPixelStats, 0);
             EXPECT_EQ(c.bWriteMedianFile, 1);
             // 0x5C has bits 2, 3, 4 and 6, which turn on dark subtraction, the window, columns
             // and pixel statistics. Bit 1 is clear and ends test mode, and bit 5 is clear, so
             // lines are not averaged.
             EXPECT_EQ(c.SetMeasureFlags(0x5C), 0x5C);
             EXPECT_EQ(c.bTestMode, 0);
             EXPECT_EQ(c.bDarkSubtract, 1);
             EXPECT_EQ(c.bHannWindow, 1);
             EXPECT_EQ(c.bFftColumns, 1);
             EXPECT_EQ(c.bFftAverageLines, 0);
             EXPECT_EQ(c.bPixelStats, 1);
         }},
        {"IsColor",
         [](CKamTest& c) {
             // A colour value of -1 must count as not colour, so testing it for non-zero would be
             // wrong. With argument 1 the call returns the colour pattern in place of yes or no.
             c.iColor = -1;
             c.wColorPattern = 0x1234;
             EXPECT_EQ(c.IsColor(0), 0);
             c.iColor = 1;
             EXPECT_EQ(c.IsColor(0), 1);
             EXPECT_EQ(c.IsColor(1), 0x1234);
         }},
        {"SetMathFunction ignores values other than 0 and 1",
         [](CKamTest& c) {
             EXPECT_EQ(c.SetMathFunction(1), 1);
             // The return value is the function in force, so a refused value shows as the old one
             // coming back.
             EXPECT_EQ(c.SetMathFunction(5), 1);
             EXPECT_EQ(c.SetMathFunction(0), 0);
         }},
        {"GetCameraName truncates the type name",
         [](CKamTest& c) {
             c.strTypeName = "VQ4 edge 5.5";
             c.iCamModel = 0x1300;
             c.iCamVariant = 2;
             c.dwSerialNumber = 4711;
             // Five bytes hold four characters and the terminator, so the name ends after the
             // blank in "VQ4 ". Unlike GetComment, this call shortens the text and still returns
             // 0.
             char name[5];
             int model = 0, variant = 0, serial = 0;
             EXPECT_EQ(c.GetCameraName(name, sizeof name, &model, &variant, &serial), 0);
             EXPECT_STREQ(name, "VQ4 ");
             EXPECT_EQ(model, 0x1300);
             EXPECT_EQ(variant, 2);
             EXPECT_EQ(serial, 4711);
         }},
        {"GetDoubleImage follows the file image",
         [](CKamTest& c) {
             std::uint8_t d = 9;
             // The two double marks are set to opposite values, so the answer shows which one was
             // read: the camera's for a live image, the file's once a file image is shown.
             c.bDoubleImage = 1;
             c.SetFileDoubleImage(0);
             EXPECT_EQ(c.GetDoubleImage(&d), 0);
             EXPECT_EQ(d, 1);
             c.SetFileImage(1);
             EXPECT_EQ(c.GetDoubleImage(&d), 0);
             EXPECT_EQ(d, 0);
         }},
        {"GetRecordState",
         [](CKamTest& c) {
             int out = -1;
             c.bRecTakenOver = 0;
             c.bNoPreviewSegment = 1;
             EXPECT_EQ(c.GetRecordState(&out), 0);
             // The output combines two flags: 1 for a recording taken over and 2 for a missing
             // preview segment. The return value tells only the first, so it goes from 0 to 1
             // while the output goes from 2 to 3.
             EXPECT_EQ(out, 2);
             c.bRecTakenOver = 1;
             EXPECT_EQ(c.GetRecordState(&out), 1);
             EXPECT_EQ(out, 3);
         }},
        {"SetNumCameras stores both counts",
         [](CKamTest& c) {
             EXPECT_EQ(c.SetNumCameras(3, 2), 3);
             EXPECT_EQ(c.GetNumCameras(), 3);
             EXPECT_EQ(c.iNumCameras2, 2);
         }},
        {"IsDialogOpen asks the camera class only when refreshing",
         [](CKamTest& c) {
             c.bDialogOpen = 1;
             // The scripted answer changes the camera while the call runs, as a real status query
             // would. IsDialogOpen must therefore read the flag after the query and not before.
             CKamTest::Answer closed;
             closed.action = [](CKamTest& cam) { cam.bDialogOpen = 0; };
             c.Script("GetDialogCam", closed);
             EXPECT_EQ(c.IsDialogOpen(0), 1);
             EXPECT_EQ(c.CallCount("GetDialogCam"), 0);
             EXPECT_EQ(c.IsDialogOpen(1), 0);
             EXPECT_EQ(c.CallCount("GetDialogCam"), 1);
         }},
        {"SetOptionFlag and orientation",
         [](CKamTest& c) {
             // Any non-zero value is stored as 1.
             c.SetOptionFlag(42);
             EXPECT_EQ(c.bOptionFlag, 1);
             c.SetFlipMirrorRotate(1, 0, 1, 0);
             // Each output starts with a value other than the expected one, so an output that
             // isn't written spoils the sum. Flip and rotate-left style positions one and three
             // give 1 + 4 = 5.
             std::uint8_t f = 0, m = 9, l = 0, r = 9;
             c.GetFlipMirrorRotate(&f, &m, &l, &r);
             EXPECT_EQ(f + m * 2 + l * 4 + r * 8, 5);
         }},
    };
    for (const AccessorCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        CKamTest cam;
        tc.run(cam);
    }
}

TEST(KamBase, SettingsChangedComparesEveryValueAndTheTimingText) {
    CKamTest cam;
    auto fill = [](CamSettingSet& s) {
        // The whole set is reset first, so a changed value or a stray byte from an earlier round
        // can't survive the refill.
        s = CamSettingSet{};
        s.iMode = 2;
        s.iTrigger = 0;
        s.iRoiX1 = 1;
        s.iRoiY1 = 1;
        s.iRoiX2 = 40;
        s.iRoiY2 = 32;
        s.iBinHorz = 1;
        s.iBinVert = 1;
        std::strcpy(s.szTiming, "0.000000, 10.000000, -1, -1");
        s.iGain = 100;
        s.iValue11 = 95333333;
        s.iValue12 = 0;
    };
    fill(cam.stReqSettings);
    fill(cam.stCamSettings);
    // Bytes behind the terminator do not count.
    cam.stCamSettings.szTiming[300] = 'x';
    EXPECT_FALSE(cam.SettingsChanged());

    // Each function alters one value only. The timing entry turns the point in "0.000000" into a
    // comma, so the length stays equal and the characters themselves have to be compared.
    const std::function<void(CamSettingSet&)> changes[] = {
        [](CamSettingSet& s) { s.iMode = 3; },     [](CamSettingSet& s) { s.iTrigger = 1; },
        [](CamSettingSet& s) { s.iRoiX1 = 2; },    [](CamSettingSet& s) { s.iRoiY1 = 2; },
        [](CamSettingSet& s) { s.iRoiX2 = 39; },   [](CamSettingSet& s) { s.iRoiY2 = 31; },
        [](CamSettingSet& s) { s.iBinHorz = 2; },  [](CamSettingSet& s) { s.iBinVert = 2; },
        [](CamSettingSet& s) { s.szTiming[1] = ','; }, [](CamSettingSet& s) { s.iGain = 150; },
        [](CamSettingSet& s) { s.iValue11 = 1; },  [](CamSettingSet& s) { s.iValue12 = 1; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // Refilling before each change leaves exactly one difference, so a value missing from the
        // comparison can't hide behind another.
        fill(cam.stCamSettings);
        changes[i](cam.stCamSettings);
        EXPECT_TRUE(cam.SettingsChanged());
    }
}

class KamBaseLog : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        // The folder is made before the log is recreated, because logging depends on the log file
        // being there.
        nyx::os::nyxDataDir();  // the log folder; logging is on while the log exists
        g_LogFile.Recreate();
        nyx::os::clearHeadlessHistory();
    }
    // A handler set by a test refers to that test's local variables, so it is removed here before
    // the next test can show a prompt.
    void TearDown() override { nyx::os::setPromptHandler({}); }
    static std::string log() { return nyx::test::readFile(g_LogFile.GetPath()); }
};

TEST_F(KamBaseLog, ReportErrorWritesTheBlockIntoTheLog) {
    CKamTest cam;
    cam.iBoard = 3;
    CKamTest::Answer text;
    text.text = "Timeout error 80104001";
    cam.Script("GetErrorText", text);

    cam.ReportError(static_cast<int>(0x80104001u), "Error in StopCam/SETRECORDINGSTATE!\r\n", 0);

    // The board number follows the camera name, the error text has its own line, and the step is
    // indented by two blanks. The step's own line end is followed by another, which leaves an
    // empty line between reports.
    const std::string expected =
        "NYX Camera Nr. 3:\r\nTimeout error 80104001\r\n  Error in StopCam/SETRECORDINGSTATE!\r\n\r\n";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
    const auto calls = cam.Calls("GetErrorText");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], static_cast<int>(0x80104001u));
    // The second argument is the size of the text buffer, which sets the limit checked in the next
    // test.
    EXPECT_EQ(calls[0].args[1], 100);
    EXPECT_TRUE(nyx::os::headlessHistory().empty());

    // The CString form writes the same; with showBox the box shows the report.
    cam.Script("GetErrorText", text);
    cam.ReportError(static_cast<int>(0x80104001u), std::string("Error in CamReady!\r\n"), 1);
    const auto history = nyx::os::headlessHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "NYX Camera Nr. 3:\r\nTimeout error 80104001\r\n  Error in CamReady!\r\n\r\n");
    EXPECT_EQ(history[0].style & nyx::os::MB_ICONMASK, nyx::os::MB_ICONERROR);
    EXPECT_NE(log().find(history[0].text), std::string::npos);
}

TEST_F(KamBaseLog, ErrorTextIsCutTo100Bytes) {
    CKamTest cam;
    CKamTest::Answer longText;
    longText.text = std::string(300, 'e');
    cam.Script("GetErrorText", longText);
    cam.ReportError(1, "step", 0);
    // A buffer of 100 bytes leaves 99 characters and the terminator. The step must still follow on
    // its own line after the cut, and -1 is the board number of a camera that was never given one.
    EXPECT_NE(log().find("NYX Camera Nr. -1:\r\n" + std::string(99, 'e') + "\r\n  step\r\n"), std::string::npos);
}

TEST_F(KamBaseLog, ReportErrorWithBoxFromAWorkerDoesNotBlock) {
    // This thread is declared the GUI thread, so the report from the thread started below counts
    // as coming from a worker.
    nyx::os::setGuiThread();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> workerNotices{0};
    // A GUI host: a box on the GUI thread would wait for the user.
    nyx::os::setPromptHandler([&](const nyx::os::PromptRequest& r) {
        if (r.fromWorker) {
            ++workerNotices;
        } else {
            // A box that is not marked as coming from a worker waits here until the test releases
            // it, like a box left open by a user.
            released.wait();
        }
        return nyx::os::PromptAnswer{nyx::os::IDOK, {}, false};
    });

    CKamTest cam;
    cam.iBoard = 1;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        cam.ReportError(5, "Error in CamReady/GETBUFFERSTATUS!\r\n", 1);
        done.set_value();
    });
    // The time limit turns a blocked report into a failed check where the test would otherwise
    // hang.
    const auto status = finished.wait_for(std::chrono::seconds(20));
    // The release has to come before the join: a worker stuck in the handler could not end, and
    // join would wait for it without limit.
    release.set_value();
    worker.join();
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_EQ(workerNotices.load(), 1);
    EXPECT_NE(log().find("Error in CamReady/GETBUFFERSTATUS!\r\n"), std::string::npos);
}

TEST(KamBase, PumpMessagesDispatchesASinkAndReportsQuit) {
    std::vector<std::uint32_t> handled;
    HWND sink = nyx::os::createSink([&](HWND, const nyx::os::WndMessage& m) {
        handled.push_back(m.msg);
        return LRESULT{0};
    });
    ASSERT_NE(sink, nullptr);
    nyx::os::postMessage(sink, 0x8001, 0, 0);
    nyx::os::postMessage(sink, 0x8002, 0, 0);
    // Posting only queues the messages. The pump hands both to the sink, in the order they were
    // posted, before it returns 0.
    EXPECT_EQ(CKamBase::PumpMessages(sink), 0);
    EXPECT_EQ(handled, (std::vector<std::uint32_t>{0x8001, 0x8002}));
    EXPECT_EQ(CKamBase::PumpMessages(sink), 0);

    nyx::os::postMessage(sink, 0x8003, 0, 0);
    nyx::os::postMessage(sink, nyx::os::WM_QUIT, 0, 0);
    // The quit message is reported by the return value 1. It is taken out of the queue as well, so
    // the next pump would not see it again.
    EXPECT_EQ(CKamBase::PumpMessages(sink), 1);
    EXPECT_EQ(nyx::os::pendingCount(sink, 0), 0);

    // A GUI host's pump takes over, quit report included.
    HWND seen = nullptr;
    auto previous = CKamBase::SetPumpMessagesHook([&](HWND w) {
        seen = w;
        return 1;
    });
    EXPECT_FALSE(previous);
    // Nothing is queued at this point, so the 1 can only come from the hook.
    EXPECT_EQ(CKamBase::PumpMessages(sink), 1);
    EXPECT_EQ(seen, sink);
    // The hook is shared by all cameras and refers to a local variable, so it must be gone before
    // the test ends.
    CKamBase::SetPumpMessagesHook({});
    nyx::os::destroySink(sink);
}

TEST(KamBase, SuspendCountsLikeAThreadAndReleasesTheWaiter) {
    CKamTest cam;
    EXPECT_EQ(cam.SuspendThread(1), -1);  // no thread yet
    nyx::os::Thread thread;
    // The camera only borrows this thread object. It is not started yet, which shows that the
    // suspend count is kept apart from the running thread.
    cam.pThread = &thread;
    cam.bThreadRun = 1;
    // Like the Windows call, this returns the count before the change: 0, then 1, leaving the
    // camera suspended twice.
    EXPECT_EQ(cam.SuspendThread(1), 0);
    EXPECT_EQ(cam.SuspendThread(1), 1);
    std::atomic<int> passed{0};
    thread.start([&] {
        // The wait returns false once bThreadRun is cleared, and that is how the loop ends.
        while (cam.WaitWhileSuspended()) {
            ++passed;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The return value 2 is again the old count. One suspension remains, so the thread must go on
    // waiting.
    EXPECT_EQ(cam.SuspendThread(0), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(passed.load(), 0);  // still suspended once
    EXPECT_EQ(cam.SuspendThread(0), 1);
    while (passed.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(cam.SuspendThread(0), 0);  // not suspended: nothing to resume
    // Ending the thread while suspended.
    EXPECT_EQ(cam.SuspendThread(1), 0);
    // The run flag is cleared before the waiter is woken. In the other order the thread could
    // wake, find itself still suspended and go back to waiting.
    cam.bThreadRun = 0;
    cam.WakeSuspended();
    EXPECT_TRUE(thread.join(20000));
    // The thread object is a local of this test, so the pointer is cleared before the camera's
    // destructor can come across it.
    cam.pThread = nullptr;
}

TEST(KamBase, DestroysEverythingItOwns) {
    auto cam = std::make_unique<CKamTest>();
    const std::size_t pixels = 64 * 32;
    // The sum buffer is twice as large as the others, room for two pixel words per pixel.
    cam->stAvgSum.pixels = CKamBase::AllocPixels(2 * pixels);
    cam->stAvgImage.pixels = CKamBase::AllocPixels(pixels);
    cam->pRunAvg = CKamBase::AllocPixels(pixels);
    cam->stRefImage.pixels = CKamBase::AllocPixels(pixels);
    cam->stDispImage.pixels = CKamBase::AllocPixels(pixels);
    cam->stWorkImage.pixels = CKamBase::AllocPixels(pixels);
    cam->stDecompImage.pixels = CKamBase::AllocPixels(pixels);
    ASSERT_NE(cam->stAvgSum.pixels, nullptr);

    nyx::Bitmap** dibs[] = {&cam->hDibBW, &cam->hDibBWA, &cam->hDibBWB,
                            &cam->hDibColor, &cam->hDibColorA, &cam->hDibColorB};
    // Indices 0 and 3 are the whole-image bitmaps with 32 rows, the others are halves with 16. The
    // first three have 8 bits per pixel and the last three 24.
    for (int i = 0; i < 6; ++i) *dibs[i] = new nyx::Bitmap(64, i % 3 == 0 ? 32 : 16, i < 3 ? 8 : 24);

    // The PC-memory ring, also active in descriptor 0 (the same table).
    RecorderDesc& ring = cam->stRecDesc[REC_DESC_RING];
    ring.iEntryCount = 4;
    // Table and records are allocated separately, so the camera has to free each of the four
    // records and then the table itself.
    ring.ppEntries = new ImageRecord*[4];
    for (int i = 0; i < 4; ++i) ring.ppEntries[i] = new ImageRecord{};
    // This copies the pointer and not the table, so two descriptors now name the same records. The
    // destructor has to notice this and free them once.
    cam->stRecDesc[REC_DESC_ACTIVE] = ring;

    // A file source with its list of names.
    RecorderDesc& files = cam->stRecDesc[REC_DESC_FILES];
    // The names are one block of fixed-size rows, to be freed as a single array and not name by
    // name.
    files.pFileNames = new char[3][RecorderDesc::kFileNameSize];
    std::strcpy(files.szSourceFile, "/nowhere/run.tif");

    cam.reset();  // AddressSanitizer and LeakSanitizer check the rest
}

}  // namespace
