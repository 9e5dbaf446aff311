// Debug texts for an outside viewer: a top-level window titled exactly
// "Debug messages" receives each text as WM_COPYDATA with a level number.
// Nothing is formatted or sent while no such window exists.
#pragma once

#include "nyx_types.h"

#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <string>

class QWidget;

inline constexpr std::uint32_t WM_COPYDATA = 0x004A;

// The record a WM_COPYDATA carries (by value: dwData the level, cbData the
// text length with its zero, then the text).
struct NyxCopyData {
    std::uint64_t dwData;
    std::uint32_t cbData;
    char data[260];
};

class CDebugSender {
public:
    CDebugSender();
    ~CDebugSender() = default;

    // Looks up the viewer window; GUI thread only (elsewhere nothing is found).
    bool FindTarget();
    // Sends the current text; true when the viewer answers 1.
    bool Send();

    // Senders per level 0 to 3: 0 (nothing sent) when there is no viewer.
    int Send0(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Send1(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Send2(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Send3(const char* format, ...) __attribute__((format(printf, 2, 3)));
    template <class S, class... A>
        requires std::same_as<S, std::string>
    int Send0(const S& format, A... a) { return Send0(format.c_str(), a...); }
    template <class S, class... A>
        requires std::same_as<S, std::string>
    int Send1(const S& format, A... a) { return Send1(format.c_str(), a...); }
    template <class S, class... A>
        requires std::same_as<S, std::string>
    int Send2(const S& format, A... a) { return Send2(format.c_str(), a...); }
    template <class S, class... A>
        requires std::same_as<S, std::string>
    int Send3(const S& format, A... a) { return Send3(format.c_str(), a...); }

    const char* text() const { return m_text; }

private:
    int sendLevel(int level, const char* format, va_list args);

    char m_text[260];
    NyxCopyData m_copyData;
    HWND m_target = nullptr;
    int m_level = 0;
};

extern CDebugSender g_DebugSender;
