// The print grid on a 600 dpi A4 PDF: the font's cell size from the page
// width, text positions read back with pdftotext -bbox, clamping at the
// page's edge, the one font the page uses, the logo from the resource
// library or the program's own, and the failures of a print job.
#include "print/print.h"

#include "formats/textmodule.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "print_fixture.h"

#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>

#include <cstdio>
#include <sys/stat.h>

using printtest::PrintTest;
namespace os = nyx::os;

namespace {

class GridPage : public CPrint {
public:
    void PrintPage(CPrintDC& dc) override {
        DrawText(dc, 7, 3, 30, PDT_LEFT, "HEADING");
        DrawText(dc, 7, 9, 30, PDT_LEFT, "FIRST\r\nSECOND");
        DrawText(dc, 500, 500, 1, PDT_LEFT, "E");  // past the page: piles up at the last cell
        DrawFrame(dc);
        DrawLogo(dc);
    }
    void AdjustRect(QPoint, QPoint, int) override {}
};

// The hard copy's ruled table: a unit row left-aligned, value rows right-aligned.
class TablePage : public CPrint {
public:
    void PrintPage(CPrintDC& dc) override {
        TableBegin(dc, 20, 12, 8, 4);  // the fields start at column 34 whatever the left column
        std::string units = " us, us, us, us,";
        TableRow(dc, units, false);
        std::string row = "10,2000,30,40,";
        TableRow(dc, row, true);
        std::string longField = "123456789,5,";  // longer than its cell: starts at the cell's left edge
        TableRow(dc, longField, true);
        std::string noComma = "7";  // no field without its comma
        TableRow(dc, noComma, true);
        TableEnd(dc);
    }
    void AdjustRect(QPoint, QPoint, int) override {}
};

}  // namespace

class PrintGrid : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        g_szLibFolder[0] = '\0';
    }
    void TearDown() override {
        g_szLibFolder[0] = '\0';
        std::remove((os::windowsDir() + "/lorval.ini").c_str());
        PrintTest::TearDown();
    }
    // Device units of a word's corner, from its box in points.
    int devX(double points) { return static_cast<int>(points * 600 / 72.0 + 0.5) - caps().physicalOffsetX; }
    int devY(double points) { return static_cast<int>(points * 600 / 72.0 + 0.5) - caps().physicalOffsetY; }
};

TEST_F(PrintGrid, FontSizeFollowsThePageWidthWithEightyColumns) {
    const struct {
        int width, height, cellWidth;
        int columns;
    } cases[] = {{4960, 93, 62, 80}, {2480, 46, 31, 80}, {4958, 92, 61, 81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const PrintFontSize size = PrintFontSizeFor(c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.width, c.cellWidth);
        const QFontMetrics fm(CreatePrintFont("Roman 10cpi", size.height, size.width));
        EXPECT_TRUE(QFontInfo(CreatePrintFont("Roman 10cpi", size.height, size.width)).fixedPitch());
        EXPECT_EQ(fm.averageCharWidth(), c.cellWidth);
        EXPECT_NEAR(QFontMetricsF(CreatePrintFont("Roman 10cpi", size.height, size.width))
                        .horizontalAdvance(QString(80, QLatin1Char('0'))),
                    80 * c.cellWidth, c.cellWidth / 2.0);
        EXPECT_LE(fm.height(), c.height);
        EXPECT_GE(fm.height(), c.height - 2);
        EXPECT_EQ(c.width / fm.averageCharWidth(), c.columns);
    }
}

TEST_F(PrintGrid, TextSitsInItsCellsOnThePdfDevice) {
    toPdf("grid");
    GridPage page;
    ASSERT_EQ(page.Print(false), 1);
    const nyx::qt::PrinterCaps c = caps();
    EXPECT_EQ(page.PageWidth(), c.horzRes);
    EXPECT_EQ(page.PageHeight(), c.vertRes);
    const PrintFontSize size = PrintFontSizeFor(c.horzRes);
    EXPECT_EQ(page.CellWidth(), size.width);
    EXPECT_EQ(page.Columns(), c.horzRes / size.width);
    EXPECT_EQ(page.Rows(), c.vertRes / page.CellHeight());
    EXPECT_GE(page.Columns(), 78);
    EXPECT_LE(page.Columns(), 81);  // floor(30 x) makes it 80 or 81

    EXPECT_EQ(pages(), 1);
    EXPECT_TRUE(has(collapse(info()), "Title: Velmora\n")) << info();
    const auto ws = words();
    struct Expect {
        const char* word;
        int column, row;
    } expects[] = {{"HEADING", 7, 3}, {"FIRST", 7, 9}, {"SECOND", 7, 10}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.word);
        const printtest::Word* w = find(ws, e.word);
        ASSERT_TRUE(w);
        EXPECT_GE(devX(w->xMin), page.GridX(e.column) - 2);
        EXPECT_LT(devX(w->xMin), page.GridX(e.column + 1));
        EXPECT_GE(devY(w->yMin), page.GridY(e.row) - 2);
        EXPECT_LT(devY(w->yMax), page.GridY(e.row + 1) + 2);
    }
    // a cell past the edge clamps to the last column and row
    const printtest::Word* edge = find(ws, "E");
    ASSERT_TRUE(edge) << run("pdftotext -bbox '" + path_ + "' -");
    EXPECT_NEAR(devX(edge->xMin), page.GridX(page.Columns()), page.CellWidth());
    EXPECT_NEAR(devY(edge->yMin), page.GridY(page.Rows()), page.CellHeight());
    EXPECT_EQ(page.GridX(1000), page.Columns() * page.CellWidth());

    // one font: the fixed-pitch family in place of the face Linux does not have
    const std::string f = fonts();
    EXPECT_TRUE(has(f, "LiberationMono")) << f;
    EXPECT_EQ(std::count(f.begin(), f.end(), '\n'), 3) << f;  // two heading lines and one font
    EXPECT_TRUE(nyx::test::runCommand("pdftoppm -r 50 -png '" + path_ + "' '" + dir_ + "/grid'").empty());
}

TEST_F(PrintGrid, FaceFromTheIniFileWhenInstalled) {
    ASSERT_TRUE(nyx::test::writeFile(os::windowsDir() + "/lorval.ini", "[Printer]\r\nFont=DejaVu Sans Mono\r\n"));
    EXPECT_EQ(PrintFontFace(), "DejaVu Sans Mono");
    toPdf("face");
    GridPage page;
    ASSERT_EQ(page.Print(false), 1);
    const std::string f = fonts();
    EXPECT_TRUE(has(f, "DejaVuSansMono")) << f;
    EXPECT_FALSE(has(f, "Liberation")) << f;
    // a face that is not fixed-pitch is not taken
    ASSERT_TRUE(nyx::test::writeFile(os::windowsDir() + "/lorval.ini", "[Printer]\nFont=Liberation Sans\n"));
    EXPECT_TRUE(QFontInfo(CreatePrintFont(PrintFontFace(), 93, 62)).fixedPitch());
}

TEST_F(PrintGrid, NoIniFileIsNotCreated) {
    const std::string ini = os::windowsDir() + "/lorval.ini";
    std::remove(ini.c_str());
    EXPECT_EQ(PrintFontFace(), "Roman 10cpi");
    struct stat st {};
    EXPECT_NE(::stat(ini.c_str(), &st), 0);
}

TEST_F(PrintGrid, LogoFromTheResourceLibraryElseTheProgramsOwn) {
    toPdf("library");
    GridPage withLibrary;
    ASSERT_EQ(withLibrary.Print(false), 1);
    EXPECT_TRUE(has(images(), "  240   112  rgb")) << images();  // bitmap 15004 of "nyxvmres"

    std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", nyx::test::makeTempDir("nolibs").c_str());
    toPdf("own");
    GridPage own;
    ASSERT_EQ(own.Print(false), 1);
    EXPECT_TRUE(has(images(), "  224   104  rgb")) << images();  // bitmap 574
}

TEST_F(PrintGrid, FailuresAreReportedAndCancelIsQuiet) {
    class NoPrinter : public nyx::qt::PrinterProvider {
    public:
        bool available() const override { return false; }
        void configure(QPrinter&) const override {}
    } none;
    nyx::qt::setPrinterProvider(&none);
    // no printer: the PDF file the user names, or nothing when cancelled
    script().expectFile({}, "Print to PDF File");
    GridPage a;
    EXPECT_EQ(a.Print(true), 0);
    EXPECT_EQ(script().remaining(), 0);
    path_ = dir_ + "/named.pdf";
    script().expectFile({path_}, "Print to PDF File");
    EXPECT_EQ(a.Print(false), 1);
    EXPECT_TRUE(has(text(), "HEADING")) << text();

    const std::string nowhere = dir_ + "/missing-folder/x";
    toPdf("missing-folder/x");
    script().expectDialog("QPrintDialog", QDialog::Accepted);
    script().expectMessageBox("Printing failed", os::IDOK);
    GridPage b;
    EXPECT_EQ(b.Print(true), -1);
    EXPECT_EQ(script().remaining(), 0);

    const std::string cancelled = toPdf("cancelled");
    script().expectDialog("QPrintDialog", QDialog::Rejected);
    GridPage c;
    EXPECT_EQ(c.Print(true), 0);
    struct stat st {};
    EXPECT_NE(::stat(cancelled.c_str(), &st), 0);
    EXPECT_NE(::stat((nowhere + ".pdf").c_str(), &st), 0);
}

TEST_F(PrintGrid, TableFieldsAlignInTheirCells) {
    toPdf("table");
    TablePage page;
    ASSERT_EQ(page.Print(false), 1);
    const auto ws = words();
    auto column = [&](const printtest::Word* w, bool end) {
        return (devX(end ? w->xMax : w->xMin) + page.CellWidth() / 2) / page.CellWidth();
    };
    auto row = [&](const printtest::Word* w) { return devY(w->yMin + 1) / page.CellHeight(); };
    const printtest::Word* us = find(ws, "us");
    ASSERT_TRUE(us);
    EXPECT_EQ(column(us, false), 35);  // " us" left-aligned at column 34
    EXPECT_EQ(row(us), 13);
    const struct {
        const char* text;
        int endColumn, row;
    } values[] = {{"10", 42, 14}, {"2000", 50, 14}, {"30", 58, 14}, {"40", 66, 14}, {"5", 50, 15}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.text);
        const printtest::Word* w = find(ws, v.text);
        ASSERT_TRUE(w);
        EXPECT_EQ(column(w, true), v.endColumn);
        EXPECT_EQ(row(w), v.row);
    }
    const printtest::Word* longWord = find(ws, "123456789");
    ASSERT_TRUE(longWord);
    EXPECT_EQ(column(longWord, false), 34);
    EXPECT_FALSE(find(ws, "7"));
}
