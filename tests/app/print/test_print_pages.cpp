// The image browser's page and the comment text printed to a 600 dpi A4 PDF:
// the browser's heading and page label, the comment's page breaks (by line
// count and by runs of empty lines) and labels, and what prints nothing.
#include "print/browserhard.h"

#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "print_fixture.h"

#include <QFile>

#include <string>

using printtest::PrintTest;

namespace {

nyx::Bitmap thumbnails() {
    nyx::Bitmap b(5 * 126 + 12, 8 * 96 + 12, 24);  // a browser page of 5 x 8 cells
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 90;
        }
    return b;
}

std::string lines(int n, const char* prefix = "Line") {
    std::string t;
    for (int i = 1; i <= n; ++i) t += std::string(prefix) + std::to_string(i) + "\r\n";
    return t;
}

}  // namespace

class PrintPages : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        g_szLibFolder[0] = '\0';
    }
    // The grid of the PDF device (rows), from a page printed once.
    int rows() {
        if (!rows_) {
            toPdf("probe");
            CPrintSet probe("x", 1);
            EXPECT_EQ(probe.Print(false), 1);
            rows_ = probe.Rows();
            columns_ = probe.Columns();
        }
        return rows_;
    }
    int rows_ = 0, columns_ = 0;
};

TEST_F(PrintPages, BrowserHeadingAndPageLabel) {
    const nyx::Bitmap page = thumbnails();
    const struct {
        int camera, page, pageCount, cameras;
        const char* heading;
        const char* label;  // null: no label
    } cases[] = {
        {0, 0, 1, 1, "Velmora - Print Of Image Browser\n", nullptr},
        {1, 1, 5, 2, "Velmora - Print Of Image BrowserChannel 2\n", "Page 2 of 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        toPdf("browser");
        CBrowserHard print(&page, c.camera, c.page, c.pageCount, c.cameras);
        ASSERT_EQ(print.Print(false), 1);
        const std::string t = text();
        EXPECT_TRUE(has(t, c.heading)) << t;
        EXPECT_TRUE(has(t, "Print Date: ")) << t;
        EXPECT_EQ(has(t, "Page "), c.label != nullptr) << t;
        EXPECT_TRUE(has(collapse(images()), " image 642 780 rgb ")) << images();
        if (!c.label) continue;
        // centred on row rows - 4: starts at column columns / 2 - length / 2
        const auto ws = words();
        const printtest::Word* w = find(ws, "Page");
        ASSERT_TRUE(w);
        const double cellPt = print.CellWidth() * 72.0 / 600, rowPt = print.CellHeight() * 72.0 / 600;
        const nyx::qt::PrinterCaps pc = caps();
        const double x0 = pc.physicalOffsetX * 72.0 / 600, y0 = pc.physicalOffsetY * 72.0 / 600;
        EXPECT_NEAR(w->xMin - x0, (print.Columns() / 2 - 11 / 2) * cellPt, cellPt / 2);
        EXPECT_GE(w->yMin - y0, (print.Rows() - 4) * rowPt - 1);
        EXPECT_LT(w->yMax - y0, (print.Rows() - 3) * rowPt + 1);
    }
    // the image keeps its aspect inside the frame
    toPdf("browser-ppm");
    CBrowserHard print(&page, 0, 0, 1, 1);
    ASSERT_EQ(print.Print(false), 1);
    EXPECT_TRUE(nyx::test::runCommand("pdftoppm -r 50 -png '" + path_ + "' '" + ::testing::TempDir() + "browser_page'").empty());
}

TEST_F(PrintPages, CommentBreaksPagesByRowsAndEmptyLines) {
    const int r = rows();
    const std::string fits = lines(r - 10);
    toPdf("fits");
    CPrintSet one(fits.c_str(), static_cast<int>(fits.size()));
    ASSERT_EQ(one.Print(false), 1);
    EXPECT_EQ(pages(), 1);
    EXPECT_EQ(one.PageCount(), 1);
    std::string t = text();
    EXPECT_TRUE(has(t, "Velmora - Print of comment\n")) << t;
    EXPECT_FALSE(has(t, "Page")) << t;  // a single page has no label

    const std::string more = lines(r - 9);
    toPdf("more");
    CPrintSet two(more.c_str(), static_cast<int>(more.size()));
    ASSERT_EQ(two.Print(false), 1);
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(two.PageCount(), 2);
    const std::string p1 = run("pdftotext -layout -f 1 -l 1 '" + path_ + "' -");
    const std::string p2 = collapse(run("pdftotext -layout -f 2 -l 2 '" + path_ + "' -"));
    EXPECT_TRUE(has(p1, "Line" + std::to_string(r - 10) + "\n")) << p1;
    EXPECT_FALSE(has(p1, "Line" + std::to_string(r - 9) + "\n")) << p1;
    EXPECT_TRUE(has(p2, "Print of comment Page 2\n")) << p2;
    EXPECT_TRUE(has(p2, "Line" + std::to_string(r - 9) + "\n")) << p2;
    EXPECT_FALSE(has(p2, "Velmora - Print of comment")) << p2;
    // "Page 1" at column 42 of page 1's heading row
    const auto ws = words(1);
    const printtest::Word* page = find(ws, "Page");
    ASSERT_TRUE(page);
    const double cellPt = two.CellWidth() * 72.0 / 600;
    EXPECT_NEAR(page->xMin - caps().physicalOffsetX * 72.0 / 600, 42 * cellPt, cellPt / 2);
    EXPECT_TRUE(find(ws, "1", page));

    // runs of empty lines take their rows: the same line count breaks sooner
    std::string gaps = "First\r\n\r\n\r\n\r\n\r\n" + lines(r - 14);  // four empty lines
    toPdf("gaps");
    CPrintSet spaced(gaps.c_str(), static_cast<int>(gaps.size()));
    ASSERT_EQ(spaced.Print(false), 1);
    EXPECT_EQ(pages(), 2);
    gaps = "First\r\n\r\n\r\n\r\n" + lines(r - 14);  // one empty line less fits
    toPdf("gaps-fit");
    CPrintSet fitted(gaps.c_str(), static_cast<int>(gaps.size()));
    ASSERT_EQ(fitted.Print(false), 1);
    EXPECT_EQ(pages(), 1);
}

TEST_F(PrintPages, NothingToPrintPrintsNothing) {
    const std::string pdf = toPdf("nothing");
    CPrintSet none(nullptr, 0);
    EXPECT_EQ(none.Print(true), 0);  // no dialog, no file
    CBrowserHard noBitmap(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(noBitmap.Print(true), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}
