// "Embedded Image Info " (template 502): the text line and the date, time and
// camera number that the cameras burn into their images, in a big or normal
// font, plain or inverted. The main frame also keeps these values in an
// object of this class that it never shows.
#pragma once

#include "qt/dialog.h"

#include <cstdint>
#include <string>

class CDialogHelpFilter;

class CTextInfo : public nyx::qt::Dialog {
    Q_OBJECT

public:
    static constexpr int kMaxText = 30;

    CTextInfo(QWidget* parent, int cameraCount);
    int DoModal() { return doModal(); }

    std::string m_Text;   // 2015, at most 30 characters
    int m_On = 0;         // burnt in at all (edited in the options)
    int m_BigFont = 0;    // 2007
    int m_Inverted = 0;   // 2009
    int m_Date = 0;       // 2011
    int m_Time = 0;       // 2013
    int m_CamNumber = 0;  // 2017
    int m_CameraCount = 0;

    // The program setting EmbeddedTextF: bit 0 on, 1 big font, 2 inverted,
    // 3 date, 4 time, 5 camera number (never with a single camera).
    void SetFlags(std::uint32_t bits);
    std::uint32_t Flags() const;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    CDialogHelpFilter* m_help;
};
