// The codec dialog of AVI writers, worked by keys: every codec it offers
// either writes a video that ffprobe decodes frame by frame, or is refused in
// the dialog with the frame size it cannot write; Esc keeps the codec.
#include "gui_fixture.h"
#include "mcl.h"
#include "os/bitmap.h"
#include "test_env.h"
#include "user_input.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include <set>
#include <string>

using nyx::qt::testing::GuiTest;
using nyx::test::makeTempDir;
using nyx::test::runCommand;
namespace in = nyx::test::input;

namespace {

// The low byte of the code becomes the first character. A trailing blank is kept, so the text for
// "DIB " has four characters like that of any other code.
std::string fourccText(std::uint32_t fourcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((fourcc >> (8 * i)) & 0xFF);
    return s;
}

// Each byte wraps modulo 256: in row 0, x = 52 gives 260 and is stored as 4. Rows are fetched one
// by one through scanLine, so the fill does not depend on row padding or row order.
nyx::Bitmap pattern(int width, int height) {
    nyx::Bitmap bmp(width, height, 24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp.scanLine(y);
        for (int x = 0; x < width * 3; ++x) row[x] = std::uint8_t(x * 5 + y * 3);
    }
    return bmp;
}

// Owns a writer and an image for one round of the codec loop. A fresh pair each time means no
// round inherits an open file or a changed setting; the size given here is the one the refusal
// text must name.
struct AviWriter {
    MclHandle w = MclCreate();
    MclHandle img = MclImgCreate();
    explicit AviWriter(std::uint32_t codec) {
        MclVideoSetFileFormat(w, kMclFormatAvi);
        MclVideoSetCodec(w, codec);
        MclVideoSetFormat(w, 176, 144, 24);
        MclVideoSetFrameRate(w, 25.0);
        MclVideoSetBitRate(w, 1000, 1000, 1000);
    }
    ~AviWriter() {
        MclImgFree(img);
        MclFree(w);
    }
};

class CodecDialog : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        in::setIdleWait(0);
    }
    void TearDown() override {
        // The idle wait is kept outside the fixture object, so the value set in SetUp would carry
        // over into later tests.
        in::setIdleWait(150);
        GuiTest::TearDown();
    }
};

}  // namespace

TEST_F(CodecDialog, EveryOfferedCodecWritesOrIsRefusedInTheDialog) {
    // some fifty codecs, each a dialog, a video and an ffprobe run
    nyx::qt::testing::armWatchdog(600, "CodecDialog.EveryOfferedCodecWritesOrIsRefusedInTheDialog");
    const std::string dir = makeTempDir("codecs");
    const nyx::Bitmap bmp = pattern(176, 144);
    std::set<std::string> written;
    // This variable is the loop's position in the list. Each round opens a new dialog on it and
    // takes the entry below, so the starting entry itself is never written as a video.
    std::uint32_t codec = MclFourCC("DIB ");
    int rows = 0;
    for (;;) {
        AviWriter v(codec);
        ASSERT_EQ(MclVideoHasCodecDlg(v.w), 1);
        // the dialog opens on the writer's codec: Down picks the next one, Enter takes it
        std::string entry, problem;
        bool last = false;
        // The callback is registered before MclVideoShowCodecDlg, which opens the dialog. It
        // reports back through last, entry and problem, all captured by reference and read once
        // the call has returned.
        script().expectDialogEndedByInput("AVI Codec", [&](QWidget* d) {
            auto* list = d->findChild<QListWidget*>(QStringLiteral("codecList"));
            ASSERT_NE(list, nullptr);
            ASSERT_NE(list->currentItem(), nullptr);
            if (rows == 0) {
                EXPECT_EQ(list->currentRow(), 0) << "uncompressed frames come first";
            }
            // The list shows a code without its padding blank, so "[DIB ]" is turned into "[DIB]"
            // before the comparison.
            EXPECT_TRUE(list->currentItem()->text().endsWith(
                QString::fromStdString("[" + fourccText(codec) + "]").replace(QStringLiteral(" ]"), QStringLiteral("]"))))
                << list->currentItem()->text().toStdString();
            const int before = list->currentRow();
            in::key(Qt::Key_Down);
            // On the bottom row Down moves nothing, and the unchanged row number is what ends the
            // loop.
            last = list->currentRow() == before;
            entry = list->currentItem()->text().toStdString();
            if (last) return in::key(Qt::Key_Escape);
            in::key(Qt::Key_Return);
            // A dialog still open after Enter means the codec was refused. The reason has to be
            // read before Esc closes the dialog.
            if (!d->isVisible()) return;
            auto* label = d->findChild<QLabel*>(QStringLiteral("codecProblem"));
            problem = label && label->isVisible() ? label->text().toStdString() : "(no reason shown)";
            in::key(Qt::Key_Escape);
        });
        const int accepted = MclVideoShowCodecDlg(v.w);
        if (last) {
            EXPECT_EQ(accepted, 0);
            EXPECT_EQ(MclVideoGetCodec(v.w), codec) << "Esc keeps the codec";
            break;
        }
        ++rows;
        SCOPED_TRACE(entry);
        if (!accepted) {
            EXPECT_EQ(MclVideoGetCodec(v.w), codec);
            EXPECT_NE(problem.find("176 x 144"), std::string::npos) << problem;
            // the next entry is reached from the refused one
            const std::size_t open = entry.rfind('[');
            // The two brackets account for the 2: from "[DIB]" this takes "DIB", which resize pads
            // back to "DIB ".
            std::string tag = entry.substr(open + 1, entry.size() - open - 2);
            tag.resize(4, ' ');
            codec = 0;
            // Packing from the last character down leaves tag[0] in the low byte, the reverse of
            // fourccText.
            for (int i = 3; i >= 0; --i) codec = codec << 8 | std::uint8_t(tag[i]);
            continue;
        }
        codec = MclVideoGetCodec(v.w);
        EXPECT_STRNE(MclVideoGetCodecName(v.w), "");
        const std::string path = dir + "/" + std::to_string(rows) + ".avi";
        MclVideoSetFileName(v.w, path.c_str());
        MclImgRedim(v.img, 176, 144, 24);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(MclDIBToImg(v.img, &bmp), 0);
            ASSERT_EQ(MclWriteImage(v.w, v.img), 0) << MclGetErrorStr();
        }
        ASSERT_EQ(MclWriteClose(v.w), 0) << MclGetErrorStr();
        // (side data of some codecs follows as further columns)
        const std::string probe = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=width,height,nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null");
        // The character after the 3 is checked too, so a count of 30 frames cannot pass for the
        // three written above.
        EXPECT_TRUE(probe.rfind("176,144,3\n", 0) == 0 || probe.rfind("176,144,3,", 0) == 0) << probe;
        written.insert(fourccText(codec));
    }
    EXPECT_GT(rows, 3);
    // Without these a run in which the dialog refused every codec would still pass.
    for (const char* known : {"MJPG", "FMP4", "WMV2"}) EXPECT_TRUE(written.count(known)) << known;
}

TEST_F(CodecDialog, OnlyAviWritersInAWidgetApplicationHaveTheDialog) {
    for (int format : {kMclFormatMpeg, kMclFormatWmv, kMclFormatJpeg}) {
        MclHandle w = MclCreate();
        MclVideoSetFileFormat(w, format);
        EXPECT_EQ(MclVideoHasCodecDlg(w), 0) << format;
        // Zero is also what Esc returns, so only together with MclVideoHasCodecDlg does it show
        // that there is no dialog.
        EXPECT_EQ(MclVideoShowCodecDlg(w), 0) << format;
        MclFree(w);
    }
}
