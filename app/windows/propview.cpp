/*
 * Builds the settings tree for one camera at a time and keeps an entry in g_ChangedProperties that
 * ties the camera's name item to its index. AddCameraProperties assembles the groups first, then
 * hands the finished tree to the grid and sets which groups are open. Names edited in the grid
 * reach the list there, and GetChangedValue reads them back by camera index. The close event
 * reports to the frame while the list is still filled; the destructor empties it afterwards.
 */
#include "windows/propview.h"

#include "qt/mdi.h"
#include "services/gui/aboutdlg.h"
#include "windows/camwinbase.h"
#include "windows/camwinframe.h"

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kWsVisible = 0x10000000;
constexpr DWORD kWsSysMenu = 0x00080000;
constexpr DWORD kWsMinimizeBox = 0x00020000;
constexpr DWORD kWsMaximizeBox = 0x00010000;
constexpr int kInitialShare = 40;
constexpr int kTextIcon = 693;  // the icon of the program's text windows

QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

}  // namespace

// The grid gets its geometry before the column width, because the width is computed from the
// grid's client width: 500 pixels inside the frame give a name column of 200.
CPropViewWindow::CPropViewWindow(ICamWinFrame* mainFrame, QWidget* parent)
    : QWidget(parent), m_mainFrame(mainFrame), m_grid(new CMyPropertyGridCtrl(this)) {
    m_grid->setObjectName(QString::number(IDC_PROPVIEW_GRID));
    m_grid->setGeometry(rect());
    m_grid->SetLeftColumnWidth(m_grid->ClientWidth() * kInitialShare / 100, kInitialShare);
}

// The list is global and outlives the window, while its entries hold raw pointers to tree items
// that go with the grid. Clearing drops the entries of the whole program.
CPropViewWindow::~CPropViewWindow() {
    g_ChangedProperties.clear();
}

bool CPropViewWindow::Create(const QString& title, DWORD style, const QRect& rect, nyx::qt::MdiArea* area) {
    if (!area) return false;
    QMdiSubWindow* sub = area->addChild(this, rect);
    if (!sub) return false;
    // Closing the subwindow deletes it along with its child widgets, so pointers to this window
    // must not be used after that.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // CustomizeWindowHint switches off the default title bar buttons, so only those whose style
    // bits are set below appear.
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & kWsSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kWsMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (style & kWsMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    sub->setWindowFlags(flags);
    sub->setWindowTitle(title);
    sub->setWindowIcon(VelmoraIcon(kTextIcon));
    // An empty rectangle is not valid in Qt's sense and leaves the geometry as it is.
    if (rect.isValid()) sub->setGeometry(rect);
    // Showing comes last because changing the window flags can hide a widget.
    if (style & kWsVisible) sub->show();
    return true;
}

QMdiSubWindow* CPropViewWindow::subWindow() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub;
    return nullptr;
}

// The entries in g_ChangedProperties are not erased here; a camera added again gets a newer entry
// in front of its old one.
int CPropViewWindow::ClearProperties() {
    m_grid->RemoveAll();
    return 0;
}

int CPropViewWindow::AddCameraProperties(const char* name, int camera, const char* mode, const char* triggerMode,
                                         const char* cameraType, const char* serial, int left, int top, int right,
                                         int bottom, int binHorz, int binVert, double exposure, double delay,
                                         double frameRate, int pixelRate, int flags,
                                         const NYX_Camera* cameraRecord) {
    using Grid = CMyPropertyGridCtrl;
    ChangedProperty entry;
    // A std::string must not be built from a null pointer, so null becomes an empty text.
    entry.value = name ? name : "";
    entry.serial = serial ? serial : "";
    entry.camera = camera;

    // The index counts from 0 and the caption from 1: camera 0 is shown as "Camera 1", while the
    // entry keeps 0.
    QTreeWidgetItem* top_ = Grid::NewGroup(QString::asprintf("Camera %d", camera + 1));

    QTreeWidgetItem* general = Grid::NewGroup("General");
    QTreeWidgetItem* nameItem = Grid::NewProperty("CameraName", text(name), "Naming of the camera.");
    Grid::AllowEdit(nameItem, true);
    Grid::AddSubItem(general, nameItem);
    entry.property = nameItem;
    // The list stores a copy, so the item pointer has to be set before this. Pushing to the front
    // lets GetChangedValue, which stops at the first match, find the latest entry.
    g_ChangedProperties.push_front(entry);
    Grid::AddSubItem(general, Grid::NewProperty("Cameratype", text(cameraType), "Shows the camera type."));
    if (mode && *mode) Grid::AddSubItem(general, Grid::NewProperty("Mode", text(mode), "Shows the cameras' mode."));
    if (triggerMode && *triggerMode)
        Grid::AddSubItem(general,
                         Grid::NewProperty("Triggermode", text(triggerMode), "Shows the cameras' trigger mode."));
    if (serial && *serial) {
        Grid::AddSubItem(general,
                         Grid::NewProperty("Serial No.", text(serial), "Shows the camera serial number."));
        if (cameraRecord) {
            const NYX_FirmwareVersions& list = cameraRecord->strGeneral.strCamType.strFirmwareVersions;
            // The record's count is capped at the array's length, so a larger one cannot lead past
            // its end.
            const int count = std::min<int>(list.wCount, sizeof list.Device / sizeof list.Device[0]);
            for (int i = 0; i < count; ++i) {
                const NYX_FirmwareVersion& dev = list.Device[i];
                // strnlen bounds the read, as a name may fill its array without a terminator.
                const QString device = QString::fromUtf8(dev.szName, strnlen(dev.szName, sizeof dev.szName));
                Grid::AddSubItem(general, Grid::NewProperty(device, QString::asprintf("V%d.%02d", dev.bMajor, dev.bMinor),
                                                            "Shows the device version number."));
            }
        }
    }
    Grid::AddSubItem(top_, general);

    // Both edges belong to the image: left 1 and right 2048 give a width of 2048. A double image
    // doubles only the height in the caption; the ROI rows keep the single image's edges.
    const int width = right - left + 1;
    const int height = (bottom - top + 1) * ((flags & kPropDoubleImage) ? 2 : 1);
    QTreeWidgetItem* size = Grid::NewGroup(QString::asprintf("Image Size (%d, %d)", width, height));
    QTreeWidgetItem* roi = Grid::NewGroup("ROI", true);
    Grid::AddSubItem(roi, Grid::NewProperty("Left", left, "Specifies the image's upper left corner"));
    Grid::AddSubItem(roi, Grid::NewProperty("Top", top, "Specifies the image's upper left corner"));
    Grid::AddSubItem(roi, Grid::NewProperty("Right", right, "Specifies the image's lower right corner"));
    Grid::AddSubItem(roi, Grid::NewProperty("Bottom", bottom, "Specifies the image's lower right corner"));
    Grid::AddSubItem(size, roi);
    QTreeWidgetItem* binning = Grid::NewGroup("Binning", true);
    Grid::AddSubItem(binning, Grid::NewProperty("Horizontal", binHorz, "Specifies the image's horizontal binning."));
    Grid::AddSubItem(binning, Grid::NewProperty("Vertical", binVert, "Specifies the image's vertical binning."));
    Grid::AddSubItem(size, binning);
    Grid::AddSubItem(top_, size);

    QTreeWidgetItem* timing = Grid::NewGroup("Timing");
    Grid::AddSubItem(timing, Grid::NewProperty("Exposure", exposure, "Specifies the exposure time."));
    // Either the frame rate or the delay is listed, never both; a rate of zero or less selects the
    // delay.
    if (frameRate > 0)
        Grid::AddSubItem(timing, Grid::NewProperty("Fps", frameRate, "Specifies the frames per second."));
    else
        Grid::AddSubItem(timing, Grid::NewProperty("Delay", delay, "Specifies the delay time."));
    Grid::AddSubItem(timing, Grid::NewProperty("Pixelrate", pixelRate, "Specifies the pixelrate."));
    Grid::AddSubItem(top_, timing);

    m_grid->AddProperty(top_);
    // Expansion is a state of the tree view, so it can only be set once the items are in the grid.
    general->setExpanded(true);
    size->setExpanded(false);
    roi->setExpanded(false);
    binning->setExpanded(false);
    timing->setExpanded(false);
    m_grid->setGeometry(rect());
    return 0;
}

int CPropViewWindow::GetChangedValue(int camera, char* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    for (const ChangedProperty& entry : g_ChangedProperties) {
        if (entry.camera != camera) continue;
        // Size is at least 1 here, so the subtraction cannot wrap. With the bytes 4B C3 A4 6D and
        // size 3, n starts at 2, where A4 continues a character; it steps back to 1 and only "K"
        // is copied.
        std::size_t n = std::min(entry.value.size(), static_cast<std::size_t>(size - 1));
        // a cut never splits a UTF-8 sequence
        if (n < entry.value.size())
            while (n > 0 && (static_cast<unsigned char>(entry.value[n]) & 0xC0) == 0x80) --n;
        std::memcpy(buffer, entry.value.data(), n);
        buffer[n] = '\0';
        break;
    }
    return 0;
}

void CPropViewWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No layout manages the grid, so it has to follow the window's size by hand.
    m_grid->setGeometry(rect());
}

void CPropViewWindow::closeEvent(QCloseEvent* e) {
    if (!m_closeReported && m_mainFrame) {
        // Set before the call, so that a further close event, even one arriving during the call,
        // does not report again.
        m_closeReported = true;
        // the frame learns of a closing child through an image window of the settings-view kind
        CCamWinBase closing(m_mainFrame, 0, 0, 0, 1);
        closing.iWindowKind = kCamWinPropView;
        closing.bNoCloseNotify = true;
        // The frame receives the address of a local object, which is valid only until this call
        // returns.
        m_mainFrame->ChildWindowClosed(&closing);
    }
    e->accept();
}
