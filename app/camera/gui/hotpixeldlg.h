// "Hotpixel" (template 101): the brightest pixels of a dark image above its
// mean, in a list whose ticked rows are saved as a ".hot" file. Modeless;
// the main frame opens it for the active camera; Get searches a copy of the
// image the camera's windows show then.
#pragma once

#include "qt/dialog.h"

#include <cstdint>
#include <string>

class CKamBase;
namespace velmora_controls {
class CMListCtrl;
}

class CHotPixel : public nyx::qt::Dialog {
public:
    CHotPixel(QWidget* parent, CKamBase* camera);
    ~CHotPixel() override;

    velmora_controls::CMListCtrl* list() const { return m_pList; }

    velmora_controls::CMListCtrl* m_pList = nullptr;
    std::int32_t m_iCount = 10;
    double m_dMean = 0;
    std::int32_t m_iDistX = 0;
    std::int32_t m_iDistY = 0;
    CKamBase* m_pCamera = nullptr;

    void GetHotPixels();
    void SaveHotFile();

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onOK() override { close(); }
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
