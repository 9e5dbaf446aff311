// What the printing tests share: pages go to a 600 dpi A4 PDF through the
// printer provider, the print dialog is answered by the script, and the PDF
// is read back with poppler's tools.
#pragma once

#include "gui_fixture.h"
#include "qt/printing.h"
#include "test_env.h"

#include <QImage>
#include <QPrinter>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace printtest {

// Bounding box of the non-white pixels of an image inside a rectangle (pixels).
inline QRect inkPixels(const QImage& page, const QRect& within) {
    QRect box;
    const QRect r = within & page.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(page.pixel(x, y)) < 250) box |= QRect(x, y, 1, 1);
    return box;
}

// Page 1 of a PDF as pdftoppm renders it at a resolution (files stem-1.png).
inline QImage pdfPage(const std::string& pdf, const std::string& stem, int dpi) {
    nyx::test::runCommand("pdftoppm -r " + std::to_string(dpi) + " -png -f 1 -l 1 '" + pdf + "' '" + stem + "'");
    QImage page(QString::fromStdString(stem + "-1.png"));
    if (page.isNull()) page.load(QString::fromStdString(stem + "-01.png"));
    return page;
}

struct Word {
    double xMin, yMin, xMax, yMax;  // points
    std::string text;
};

class PrintTest : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        dir_ = nyx::test::makeTempDir("print");
    }
    void TearDown() override {
        nyx::qt::setPrinterProvider(nullptr);
        nyx::qt::setProgramPageLayout(nullptr);
        GuiTest::TearDown();
    }
    // The next print goes to a new PDF; returns its path.
    std::string toPdf(const std::string& name, int dpi = 600) {
        path_ = dir_ + "/" + name + ".pdf";
        provider_ = std::make_unique<nyx::qt::PdfPrinterProvider>(QString::fromStdString(path_), dpi);
        nyx::qt::setPrinterProvider(provider_.get());
        return path_;
    }
    // The device metrics the PDF printer has (what the pages are laid out on).
    nyx::qt::PrinterCaps caps() {
        QPrinter p(QPrinter::HighResolution);
        provider_->configure(p);
        return nyx::qt::printerCaps(p);
    }
    static std::string run(const std::string& cmd) { return nyx::test::runCommand(cmd); }
    std::string text() const { return collapse(run("pdftotext -layout '" + path_ + "' -")); }
    std::string info() const { return run("pdfinfo '" + path_ + "'"); }
    std::string images() const { return run("pdfimages -list '" + path_ + "'"); }
    std::string fonts() const { return run("pdffonts '" + path_ + "'"); }
    int pages() const {
        const std::string i = info();
        const auto p = i.find("Pages:");
        return p == std::string::npos ? -1 : std::atoi(i.c_str() + p + 6);
    }
    // Words with their boxes on a page (1-based).
    std::vector<Word> words(int page = 1) const {
        const std::string html = run("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                     " '" + path_ + "' -");
        std::vector<Word> out;
        auto attr = [](const std::string& tag, const char* name) {
            const std::size_t p = tag.find(std::string(name) + "=\"");
            return p == std::string::npos ? 0.0 : std::atof(tag.c_str() + p + std::strlen(name) + 2);
        };
        for (std::size_t p = html.find("<word "); p != std::string::npos; p = html.find("<word ", p + 1)) {
            const std::size_t close = html.find('>', p), end = html.find("</word>", p);
            if (close == std::string::npos || end == std::string::npos) break;
            const std::string tag = html.substr(p, close - p);
            out.push_back({attr(tag, "xMin"), attr(tag, "yMin"), attr(tag, "xMax"), attr(tag, "yMax"),
                           html.substr(close + 1, end - close - 1)});
        }
        return out;
    }
    // The first word with the text (after the given one), or null.
    static const Word* find(const std::vector<Word>& ws, const std::string& t, const Word* after = nullptr) {
        bool go = after == nullptr;
        for (const Word& w : ws) {
            if (go && w.text == t) return &w;
            if (&w == after) go = true;
        }
        return nullptr;
    }
    // Runs of blanks collapsed to one, so lines compare whatever the layout's spacing.
    static std::string collapse(const std::string& s) {
        std::string out;
        for (char c : s)
            if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
        return out;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::string dir_;
    std::string path_;
    std::unique_ptr<nyx::qt::PdfPrinterProvider> provider_;
};

}  // namespace printtest
