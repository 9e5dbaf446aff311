/*
 * Finds the brightest pixels of the image shown by the camera, lists them with check boxes and
 * writes the ticked ones to a .hot file. GetHotPixels works on a copy of the image, refuses
 * unsuitable settings or too bright an image, and then fills the list. SaveHotFile reads the
 * coordinates back from the list's texts, so the list itself is the only store between the two
 * steps. Folder and file name are remembered in statics for the session and in the registry beyond
 * it.
 */
#include "camera/kamfiles.h"
#include "camera/gui/hotpixeldlg.h"

#include "camera/gui/guiresources.h"
#include "camera/hotpixelsearch.h"
#include "camera/kambase.h"
#include "controls/mlistctrl.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "qt/clock.h"
#include "qt/exchange.h"
#include "qt/file_dialog.h"
#include "qt/help.h"
#include "qt/key_hold.h"
#include "services/registryvalues.h"
#include "services/textcase.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
constexpr int kHotpixeldlgTemplate = 101;
constexpr int kCountEdit = 1022;
constexpr int kGet = 1023;
constexpr int kMeanEdit = 1024;
constexpr int kSave = 1025;
constexpr int kList = 1026;
// Smallest size of the list, not of the dialog: onInitDialog adds the margins around the list to
// get the dialog's minimum.
constexpr int kMinWidthPx = 279;
constexpr int kMinHeightPx = 137;
constexpr std::uint32_t kHotpixeldlgHelpBase = 0x50000;
constexpr const char* kRegKey = "Velmora";

void errorBox(const std::string& text, std::uint32_t icon = nyx::os::MB_ICONERROR) {
    nyx::os::messageBox(text, "Velmora", nyx::os::MB_OK | icon);
}

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

QString formatted(const char* fmt, int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return QString::fromLatin1(buf);
}

// False for an empty value too, so callers keep their default. The buffer is zeroed and one byte
// larger than the size passed, so a value filling all 200 bytes still ends in a zero.
bool readString(const char* name, std::string& out) {
    char buf[201] = {};
    unsigned size = 200;
    if (ReadRegistryValue(kRegKey, name, buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return false;
    out.assign(buf, strnlen(buf, sizeof buf - 1));
    return !out.empty();
}

void writeString(const char* name, const std::string& value) {
    // The size counts the terminating zero, which REG_SZ data includes.
    WriteRegistryValue(kRegKey, name, nyx::os::REG_SZ, value.c_str(), static_cast<unsigned>(value.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

// Kept between the dialog's calls, as the program keeps them.
std::string& savedFolder() {
    static std::string folder = nyx::os::windowsDir();
    return folder;
}
std::string& savedStem() {
    static std::string stem = "NYXTest";
    return stem;
}
}  // namespace

// A null camera is accepted: GetHotPixels then returns at once.
CHotPixel::CHotPixel(QWidget* parent, CKamBase* camera)
    : nyx::qt::Dialog(CameraDialogModule(), kHotpixeldlgTemplate, parent), m_pCamera(camera) {
    onCommand(kGet, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { GetHotPixels(); });
    onCommand(kSave, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { SaveHotFile(); });
}

CHotPixel::~CHotPixel() {
    // The rows go while the list still exists, as the base class is destroyed only after this
    // body.
    if (m_pList) m_pList->deleteAllItems();
}

bool CHotPixel::onInitDialog() {
    // Stays null when the template's item is not a CMListCtrl, which is why the other methods test
    // m_pList.
    m_pList = dynamic_cast<velmora_controls::CMListCtrl*>(item(kList));
    if (m_pList) {
        // the rank beside its check box needs more than the 20 pixels of the design;
        // all five columns fit beside the vertical scroll bar of the 186-unit list
        m_pList->insertColumn(0, "Index", 58);
        m_pList->insertColumn(1, "x", 44);
        m_pList->insertColumn(2, "y", 44);
        m_pList->insertColumn(3, "Value", 54);
        m_pList->insertColumn(4, "d [%]", 54);
        m_pList->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        m_pList->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        QPixmap blank, up, down;
        velmora_controls::CMListCtrl::LoadSortBitmaps(blank, up, down);
        m_pList->SetSortBitmaps(blank, up, down);
    }
    Dialog::onInitDialog();
    const QSize size = nyx::qt::dluToPixels(QSize(dialogTemplate().width, dialogTemplate().height));
    const QRect listRect = templateRect(kList);
    // The part of the dialog the list does not cover, taken from the template. With a dialog 400
    // wide and a list of 279 it is 121, and resizeEvent makes the list 379 wide when the dialog
    // grows to 500.
    m_iDistX = size.width() - listRect.width();
    m_iDistY = size.height() - listRect.height();
    setMinimumSize(m_iDistX + kMinWidthPx, m_iDistY + kMinHeightPx);
    return true;
}

void CHotPixel::doDataExchange(nyx::qt::DataExchange& dx) {
    int count = m_iCount;
    nyx::qt::ddxText(dx, kCountEdit, count);
    // GetHotPixels uses this count for the search and for the number of rows, so the range limits
    // both.
    nyx::qt::ddvMinMaxInt(dx, count, 10, 5000);
    m_iCount = count;
    nyx::qt::ddxText(dx, kMeanEdit, m_dMean);
}

void CHotPixel::resizeEvent(QResizeEvent* e) {
    Dialog::resizeEvent(e);
    if (m_pList && m_iDistX > 0) {
        const QRect r = templateRect(kList);
        m_pList->setGeometry(r.x(), r.y(), std::max(0, width() - m_iDistX), std::max(0, height() - m_iDistY));
    }
}

// The checks come before the list is cleared, so a refused call leaves the earlier result in
// place.
void CHotPixel::GetHotPixels() {
    if (!m_pCamera || !m_pList) return;
    // the image shown now, copied under the camera's lock
    const std::shared_ptr<const ShownImage> image = m_pCamera->CopyShownImage();
    if (!image) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on each way out, including the early returns below.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;

    int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, binH = 0, binV = 0, gain = 0, v11 = 0, v12 = 0;
    char timing[CamSettingSet::kTimingSize] = {};
    m_pCamera->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &binH, &binV, timing, &gain, &v11, &v12);
    // The area is counted in blocks of 32 pixels starting at 1. The division drops the remainder,
    // so a width of 1392 asks for an x2 of at least 43.
    if (x1 != 1 || y1 != 1 || x2 < m_pCamera->GetWidth() / 32 || y2 < m_pCamera->GetHeight() / 32) {
        errorBox("ROI not set to maximum!\r\nCan't get hotpixel.");
        return;
    }
    const bool variant = m_pCamera->IsSensorVariant();
    // Whole milliseconds: 999,999,999 ns counts as 999 and is refused. The sensor variant skips
    // this check.
    if (!variant && m_pCamera->GetExposureTimeNs() / 1000000 < 1000) {
        errorBox("Last exposure was too short or no exposure occurred!\r\nCan't get hotpixel. Close aperture and "
                 "expose with at least 1s.");
        return;
    }
    if (!updateData(true)) return;

    const int bits = m_pCamera->GetBitDepth();
    // Pixels aligned to the upper bits are larger by the unused low bits: 12-bit data gives 1 <<
    // 4, a scale of 16. Lower-aligned or 16-bit data gives 1.
    const double scale = m_pCamera->GetAlignUpper() && bits > 0 && bits < 16 ? double(1 << (16 - bits)) : 1.0;
    const double mean = HotPixelMean(image->pixels.data(), image->width, image->height, scale);
    // Too high a mean suggests that the image is not dark, and hot pixels would not stand out. The
    // camera type is tested before the variant, and a mean equal to the limit still passes.
    double limit = 300;
    if (m_pCamera->GetCamType() == KAM_VQ4)
        limit = bits >= 12 ? 700 : 300;
    else if (variant)
        limit = 512;
    if (mean > limit) {
        errorBox(format(variant ? "Average value > %3.0f! Can't create! Please reduce gain." : "Average value > %3.0f! Can't create!",
                        limit));
        return;
    }
    m_dMean = mean;
    m_pList->deleteAllItems();
    updateData(false);

    // The fill loop indexes this table up to m_iCount and so relies on one entry for each
    // requested row.
    const std::vector<HotPixelCandidate> table =
        FindHotPixels(image->pixels.data(), image->width, image->height, mean, scale, m_iCount);
    for (int i = 0; i < m_iCount; ++i) m_pList->insertItem(i, formatted("%04d", i));
    nyx::qt::clock().sleepMs(200);
    for (int i = 0; i < m_iCount; ++i) {
        const HotPixelCandidate& c = table[static_cast<std::size_t>(i)];
        // SaveHotFile parses columns 1 and 2 again, so they must hold nothing but the coordinate.
        // Padding to four digits makes text order match numeric order up to 9999.
        m_pList->setItemText(i, 1, formatted("%04d", c.x));
        m_pList->setItemText(i, 2, formatted("%04d", c.y));
        m_pList->setItemText(i, 3, QString::fromStdString(format("%4.0f", c.value)));
        m_pList->setItemText(i, 4, QString::fromStdString(format("%3.1f", c.deviation)));
        // The item data drops the fraction while the text is rounded: 812.7 is stored as 812 and
        // shown as 813.
        m_pList->setItemDataValue(i, static_cast<quint64>(c.value));
        for (int col : {3, 4}) m_pList->topLevelItem(i)->setTextAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Everything starts ticked, so the user unticks the pixels to leave out of the file.
    for (int i = 0; i < m_iCount; ++i) m_pList->setCheck(i, true);
    // the clipboard's header carries the figures the dialog shows
    m_pList->SetStatistics(m_dMean, m_iCount);
    m_pList->scrollToTop();  // the brightest pixel first in view
}

void CHotPixel::SaveHotFile() {
    if (!m_pList) return;
    std::vector<HotPixelPos> ticked;
    for (int i = 0; i < m_pList->itemCount(); ++i) {
        if (!m_pList->check(i)) continue;
        unsigned x = 0, y = 0;
        nyx::qt::parseUIntText(m_pList->itemText(i, 1).toStdString(), x);
        nyx::qt::parseUIntText(m_pList->itemText(i, 2).toStdString(), y);
        ticked.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    }
    if (ticked.empty()) return;

    std::string folder = savedFolder(), stem = savedStem(), value;
    // Registry values win over the session's statics, which serve when a value is missing or
    // empty. A stored "dark.hot" is cut to "dark" here and gets its extension back for the
    // proposed name.
    if (readString("PathHot", value)) folder = value;
    if (readString("FileHot", value)) {
        const std::size_t dot = value.find_last_of('.');
        stem = dot == std::string::npos ? value : value.substr(0, dot);
    }

    nyx::qt::FileDialogRequest req;
    req.save = true;
    req.title = "Save Hotpixel";
    req.filter = "NYX Hotpixel File (*.hot)|*.hot|All Files (*.*)|*.*||";
    req.initialDir = folder;
    req.initialName = stem + ".hot";
    req.flags = nyx::qt::OFN_OVERWRITEPROMPT;
    const nyx::qt::FileDialogResult res = nyx::qt::runFileDialog(req);
    if (!res.accepted || res.paths.empty()) return;

    std::string path = res.paths.front();
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the name is searched, so a dot in a folder does not count as an extension. From here on
    // the name contains a dot, which the find_last_of below depends on.
    if (name.find('.') == std::string::npos) {  // the default extension
        name += ".hot";
        path += ".hot";
    }
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::size_t dot = name.find_last_of('.');
    std::string ext = name.substr(dot + 1);
    // Lower case first, so "Dark.HOT" is accepted as well.
    ext = velmora_text::LowerCase(ext);
    if (ext != "hot") {
        errorBox("File Type not supported!", nyx::os::MB_ICONWARNING);
        return;
    }
    // Remembered before the file is written, so the choice is offered again even after a failed
    // write.
    savedFolder() = dir;
    savedStem() = name.substr(0, dot);
    writeString("PathHot", dir);
    writeString("FileHot", name);

    const std::vector<std::uint8_t> bytes = HotPixelFileBytes(ticked);
    // A list that did not arrive must not look saved, nor cost the one there before.
    if (!nyx::os::replaceFileContent(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        errorBox("cannot write file\r\n" + path + "\r\n" + nyx::camera::FailureCause(path, errno));
    }
}

void CHotPixel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 && nyx::qt::keyPressKind(e) != nyx::qt::KeyPress::First) return;  // a held F1 asks once
    if (e->key() == Qt::Key_F1) {
        QWidget* focus = focusWidget();
        const int id = focus ? controlId(focus) : 0;
        // Ids 0 to 2 (no focus, OK, Cancel) have no topic here. The list, id 1026, asks for
        // 0x50402; when no help is shown, the key goes on to the base class.
        if (id > 2 && nyx::qt::showHelp(kHotpixeldlgHelpBase + static_cast<std::uint32_t>(id), QCursor::pos())) return;
    }
    Dialog::keyPressEvent(e);
}
