/*
 * Keeps the step between images and the zero-based page in line with an edit field and a combo
 * box, and tells the main window when to read them. Input arrives through the handlers registered
 * in the constructor, and each pulls the controls into the members with updateData(true) first. A
 * new step refills the page list, while a selected page, Enter or loss of activation sends
 * WM_BROWSER_PAGE. State flows the other way through SetState, which writes the members and then
 * the controls.
 */
#include "windows/browsercontrol.h"

#include "os/hwnd.h"
#include "qt/exchange.h"
#include "qt/message.h"
#include "qt/notify.h"
#include "services/gui/aboutdlg.h"
#include "windows/camwinframe.h"

#include <QComboBox>
#include <QKeyEvent>

#include <algorithm>

namespace {

constexpr unsigned kMinSkip = 1;
constexpr unsigned kMaxSkip = 1000;

// Called in the base-class initialiser, so the registration runs before the Dialog constructor
// receives the name.
const char* registered() {
    RegisterVelmoraDialogs();
    return "velmora";
}

}  // namespace

// Rounds up so that a partly filled last page counts: 45 blocks at skip 10 give 4 + 1 = 5. The
// clamp also keeps a skip of 0 from dividing by zero.
unsigned browser::PageCount(unsigned blockCount, unsigned skip) {
    skip = std::clamp(skip, kMinSkip, kMaxSkip);
    return blockCount / skip + (blockCount % skip ? 1 : 0);
}

CBrowserControl::CBrowserControl(unsigned skip, unsigned blockCount, QWidget* parent)
    : nyx::qt::Dialog(registered(), IDD_BROWSER_CONTROL, parent), m_uSkip(skip), m_uBlockCount(blockCount) {
    onCommand(IDC_BROWSER_PAGE, nyx::qt::CBN_SELCHANGE, [this](nyx::qt::Notification&) { OnPageSelected(); });
    onCommand(IDC_BROWSER_SKIP, nyx::qt::EN_CHANGE, [this](nyx::qt::Notification&) { OnSkipChanged(); });
}

void CBrowserControl::doDataExchange(nyx::qt::DataExchange& dx) {
    if (dx.save) {
        nyx::qt::ddxText(dx, IDC_BROWSER_SKIP, m_uSkip);
        nyx::qt::ddvMinMaxUInt(dx, m_uSkip, kMinSkip, kMaxSkip);
    } else if (itemText(IDC_BROWSER_SKIP) != QString::number(m_uSkip)) {
        // an unchanged text is not written again, so its change handler does not start again
        nyx::qt::ddxText(dx, IDC_BROWSER_SKIP, m_uSkip);
    }
    nyx::qt::ddxControl(dx, IDC_BROWSER_PAGE, m_cbPage);
}

bool CBrowserControl::onInitDialog() {
    nyx::qt::Dialog::onInitDialog();
    FillPageList();
    return true;
}

int CBrowserControl::FillPageList() {
    // The constructor and SetState store the skip as given, so it is limited here before the list
    // is built.
    m_uSkip = std::clamp(m_uSkip, kMinSkip, kMaxSkip);
    const unsigned pages = browser::PageCount(m_uBlockCount, m_uSkip);
    if (!m_cbPage) m_cbPage = itemAs<QComboBox>(IDC_BROWSER_PAGE);
    if (m_cbPage) {
        // Without the blocker, clearing and refilling would look like a selection by the user.
        const QSignalBlocker block(m_cbPage);
        m_cbPage->clear();
        for (unsigned i = 1; i <= pages; ++i) m_cbPage->addItem(QString::asprintf("%u", i));
        // Indexes count from 0, the entries from 1. With 5 pages, m_uPage 4 selects "5", and
        // m_uPage 5 selects nothing.
        m_cbPage->setCurrentIndex(m_uPage < pages ? static_cast<int>(m_uPage) : -1);
    }
    updateData(false);
    return 0;
}

void CBrowserControl::SetState(unsigned skip, unsigned page, unsigned blockCount) {
    m_uSkip = skip;
    m_uPage = page;
    if (m_cbPage) {
        const QSignalBlocker block(m_cbPage);
        m_cbPage->setCurrentIndex(static_cast<int>(page) < m_cbPage->count() ? static_cast<int>(page) : -1);
    }
    if (blockCount != m_uBlockCount) {
        m_uBlockCount = blockCount;
        FillPageList();
    } else {
        updateData(false);
    }
}

void CBrowserControl::NotifyFrame() {
    LRESULT result = 0;
    nyx::qt::send(nyx::os::mainWindow(), WM_BROWSER_PAGE, static_cast<WPARAM>(-1), -1, {}, &result);
}

void CBrowserControl::OnPageSelected() {
    updateData(true);
    if (m_cbPage && m_cbPage->currentIndex() >= 0) m_uPage = static_cast<unsigned>(m_cbPage->currentIndex());
    NotifyFrame();
}

void CBrowserControl::OnSkipChanged() {
    // Writing the controls back can start this handler again while the first call is still at
    // work.
    if (m_inSkipChange) return;
    m_inSkipChange = true;
    // a failed check has shown its message; the value it read is limited below
    updateData(true);
    m_uSkip = std::clamp(m_uSkip, kMinSkip, kMaxSkip);
    const unsigned pages = browser::PageCount(m_uBlockCount, m_uSkip);
    // A larger skip leaves fewer pages: with 45 blocks at skip 10, page index 20 becomes 4.
    if (pages > 0 && m_uPage >= pages) m_uPage = pages - 1;
    FillPageList();
    m_inSkipChange = false;
}

void CBrowserControl::onOK() { NotifyFrame(); }

void CBrowserControl::keyPressEvent(QKeyEvent* e) {
    // Enter ends no modeless panel: it asks the frame for the page
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        onOK();
        e->accept();
        return;
    }
    nyx::qt::Dialog::keyPressEvent(e);
}

void CBrowserControl::changeEvent(QEvent* e) {
    nyx::qt::Dialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) NotifyFrame();
}
