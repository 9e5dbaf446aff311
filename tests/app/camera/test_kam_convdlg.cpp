// The camera's conversion dialogs through the recording build of the
// conversion-dialog library: titles, reopening at the stored place, the
// status query, and switching the dialogs between the halves of a double
// image.
#include "convfixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// One line of the trace file, split into the library function's name, the dialog handle and the
// remaining arguments as text.
struct Call {
    std::string entry;
    void* dialog = nullptr;
    std::string rest;
};

// Each test acts on the camera and then compares the calls the recording library wrote to the
// trace file. Calls() empties that file, so tests also call it just to discard what the
// preparation caused.
class KamConvDlg : public convtest::ConvFixture {
protected:
    void SetUp() override {
        ConvFixture::SetUp();
        // Folder and trace variable are set here, before a test body opens its camera, so that the
        // camera works with the recording library.
        std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", CONVTEST_DIR "/record");
        trace = nyx::test::makeTempDir("trace") + "/calls.txt";
        ::setenv("NYX_CONV_TRACE", trace.c_str(), 1);
    }
    // The variable belongs to the whole process, so it is removed to keep later tests from tracing
    // into this file.
    void TearDown() override {
        ::unsetenv("NYX_CONV_TRACE");
        ConvFixture::TearDown();
    }
    // The dialog calls since the last look (data hand-overs left out).
    std::vector<Call> Calls() {
        // A missing file simply yields an empty list, which is how a test can show that the
        // library was not called.
        std::vector<Call> out;
        std::ifstream in(trace);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream is(line);
            Call c;
            std::string handle;
            is >> c.entry >> handle;
            if (c.entry.find("Dialog") == std::string::npos || c.entry == "NYX_SetDataToDialog") continue;
            std::sscanf(handle.c_str(), "%p", &c.dialog);
            // Skips the blank after the handle and takes the rest of the line whole. With no
            // further arguments, rest stays empty.
            std::getline(is >> std::ws, c.rest);
            out.push_back(c);
        }
        // Removing the file makes the next look start with the calls made after this one.
        std::remove(trace.c_str());
        return out;
    }
    static std::string Title(const Call& open) {
        // converter, message, x, y, then the title
        std::istringstream is(open.rest);
        std::string conv, msg, x, y, title;
        is >> conv >> msg >> x >> y;
        // The title contains blanks, so it is read to the end of the line instead of as one word.
        std::getline(is >> std::ws, title);
        return title;
    }
    std::string trace;
};

TEST_F(KamConvDlg, TitlesNameTheCameraWhenThereAreSeveral) {
    struct Case {
        int cameras, index;
        const char* bw;
        const char* color;
    } cases[] = {{1, 0, "Camera Convert Control BW", "Camera Convert Control Color"},
                 {2, 1, "Camera 2 Convert Control BW", "Camera 2 Convert Control Color"}};
    for (const Case& c : cases) {
        auto cam = Open(12, 1, 0, 8, 8);
        cam->iNumCameras = c.cameras;
        // The index counts from zero and the title from one: index 1 reads "Camera 2". With a
        // single camera the number is left out.
        cam->iCamIndex = c.index;
        Calls();
        EXPECT_EQ(cam->OpenConvertDialogBW(), 0);
        EXPECT_EQ(cam->OpenConvertDialogColor(), 0);
        std::vector<Call> calls;
        for (const Call& call : Calls())
            if (call.entry == "NYX_OpenConvertDialog") calls.push_back(call);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(Title(calls[0]), c.bw);
        EXPECT_EQ(Title(calls[1]), c.color);
        // The blanks on both sides make the search match a whole field, not digits inside a
        // handle.
        EXPECT_NE(calls[0].rest.find(" 32918 "), std::string::npos);  // WM_CONVERT_BW, 0x8096
        EXPECT_NE(calls[1].rest.find(" 32919 "), std::string::npos);  // WM_CONVERT_COLOR
    }
}

TEST_F(KamConvDlg, ReopeningClosesFirstAndOpensAtTheStoredPlace) {
    auto cam = Open(12, 0, 0, 8, 8);
    cam->OpenConvertDialogBW();
    cam->SetConvertDialogPosBW(120, 340);
    // Drops the first opening from the trace, so that only the reopening is counted below.
    Calls();
    EXPECT_EQ(cam->OpenConvertDialogBW(), 0);
    const auto calls = Calls();
    // Exactly two calls: the old dialog must be closed before the new one opens.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "NYX_CloseConvertDialog");
    EXPECT_EQ(calls[1].entry, "NYX_OpenConvertDialog");
    EXPECT_NE(calls[1].rest.find(" 120 340 "), std::string::npos) << calls[1].rest;
    EXPECT_TRUE(cam->IsConvertDialogOpenBW(1));
    EXPECT_EQ(cam->CloseConvertDialogBW(), 0);
    EXPECT_EQ(cam->hConvDlgBW, nullptr);
}

TEST_F(KamConvDlg, StatusOfAClosedDialogAsksNobody) {
    auto cam = Open(12, 0, 0, 8, 8);
    // 7 is a marker: it must survive the failed queries, which shows that the output is left alone
    // when no dialog is open.
    int status = 7, second = 7;
    Calls();
    EXPECT_EQ(cam->GetConvertDialogBW(&status, &second), -1);
    EXPECT_EQ(cam->GetConvertDialogColor(&status, &second), -1);
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(Calls().empty());
    cam->OpenConvertDialogBW();
    EXPECT_EQ(cam->GetConvertDialogBW(&status, &second), 0);
    EXPECT_EQ(status, 1);
}

TEST_F(KamConvDlg, SwitchingHalvesMovesTheDialogToTheOtherConverter) {
    auto cam = Open(12, 0, 0, 8, 8);
    // a single image keeps half 0 and reopens nothing
    cam->OpenConvertDialogBW();
    Calls();
    EXPECT_EQ(cam->SetActive(0, 1), 0);
    for (const Call& c : Calls()) EXPECT_NE(c.entry, "NYX_OpenConvertDialog");
    // Slot 2 holds the converter of the active half, here still that of half 0.
    EXPECT_EQ(cam->hConvBW[2], cam->hConvBW[0]);

    cam->bDoubleImage = 1;
    void* const a = cam->hConvBW[0];
    void* const b = cam->hConvBW[1];
    // Saved now because the switch closes this dialog and opens another, while the trace must name
    // the old one.
    void* const dialogA = cam->hConvDlgBW;
    Calls();
    EXPECT_EQ(cam->SetActive(0, 1), 1);
    const auto calls = Calls();
    // Only the first three calls and the last are fixed; others may lie between them.
    ASSERT_GE(calls.size(), 4u);
    char hex[32];
    // Printed with %p so that the text can be compared with the handles in the trace.
    std::snprintf(hex, sizeof hex, "%p", a);
    EXPECT_EQ(calls[0].entry, "NYX_GetConvertDialog");  // the values go into converter A
    EXPECT_EQ(calls[0].dialog, dialogA);
    EXPECT_EQ(calls[0].rest, hex);
    EXPECT_EQ(calls[1].entry, "NYX_CloseConvertDialog");
    EXPECT_EQ(calls[2].entry, "NYX_OpenConvertDialog");
    std::snprintf(hex, sizeof hex, "%p", b);
    // Tests for a prefix only, since message, position and title follow the converter in an open
    // call.
    EXPECT_EQ(calls[2].rest.rfind(hex, 0), 0u) << calls[2].rest;  // it edits converter B
    EXPECT_EQ(calls.back().entry, "NYX_SetConvertDialog");  // and shows B's values
    EXPECT_EQ(calls.back().rest, hex);
    EXPECT_EQ(cam->hConvBW[2], b);
    EXPECT_EQ(cam->GetActiveHalf(), 1);
}

}  // namespace
