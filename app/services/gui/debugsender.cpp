/*
 * Formats short debug texts and hands them to a viewer, found by its title among the application's
 * own top-level widgets. The numbered senders come from one macro and meet in sendLevel, which
 * looks for the window, formats into the single text buffer and lets Send wrap that buffer as
 * WM_COPYDATA. Text, level and target are members, so Send relies on what FindTarget and sendLevel
 * have just stored.
 */
#include "services/gui/debugsender.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstring>

CDebugSender g_DebugSender;

CDebugSender::CDebugSender() {
    m_text[0] = '\0';
    std::memset(&m_copyData, 0, sizeof m_copyData);
    m_copyData.cbData = 1;
}

bool CDebugSender::FindTarget() {
    m_target = nullptr;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QLatin1String("Debug messages")) {  // exactly that title, any class
            m_target = nyx::qt::handleOf(w);
            return m_target != nullptr;
        }
    }
    return false;
}

bool CDebugSender::Send() {
    const std::size_t len = strnlen(m_text, sizeof m_text - 1);
    m_copyData.dwData = static_cast<std::uint64_t>(m_level);
    // The count includes the closing zero: "abc" gives 4, and the longest text, 259 characters,
    // gives 260 and just fills the record.
    m_copyData.cbData = static_cast<std::uint32_t>(len + 1);
    std::memset(m_copyData.data, 0, sizeof m_copyData.data);
    std::memcpy(m_copyData.data, m_text, len);
    nyx::os::WndMessage m;
    m.msg = WM_COPYDATA;
    m.wParam = 0;
    m.lParam = 0;
    m.payload = nyx::os::WndMessage::makePayload(m_copyData);
    nyx::os::SendOptions opt;
    opt.timeoutMs = 5000;
    LRESULT result = 0;
    if (nyx::os::sendMessage(m_target, m, opt, &result) != nyx::os::SendStatus::Done) return false;
    return result == 1;
}

int CDebugSender::sendLevel(int level, const char* format, va_list args) {
    if (!FindTarget()) return 0;  // no viewer: nothing formatted
    // Longer texts are cut to 259 characters plus the zero; a null format sends an empty text.
    std::vsnprintf(m_text, sizeof m_text, format ? format : "", args);
    m_level = level;
    return Send() ? 1 : 0;
}

#define NYX_DEBUG_SENDER(n)                              \
    int CDebugSender::Send##n(const char* format, ...) { \
        va_list args;                                    \
        va_start(args, format);                          \
        const int r = sendLevel(n, format, args);        \
        va_end(args);                                    \
        return r;                                        \
    }
NYX_DEBUG_SENDER(0)
NYX_DEBUG_SENDER(1)
NYX_DEBUG_SENDER(2)
NYX_DEBUG_SENDER(3)
#undef NYX_DEBUG_SENDER
