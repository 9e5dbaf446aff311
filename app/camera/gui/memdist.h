// "Memory Allocation Dialog" (template 103): how much of the free memory the
// board cameras' recorder block takes (the slider, 10 to 90 %), and how the
// block is divided among cameras 1 to 4 (the pie chart, with each camera's
// memory and whole image count). While an allocation runs the dialog stays
// open and disabled and is the owner of the memory messages.
#pragma once

#include "qt/dialog.h"

#include <cstdint>

struct MemDistribution;
namespace nyx::dlg {
class CPieChartCtrl;
}

// The pie chart tells the dialog of a dragged border with this message.
constexpr std::uint32_t WM_MEMDIST_PIE = 0x8000 + 1;

class CMemDist : public nyx::qt::Dialog {
public:
    static constexpr int kCameras = 4;

    CMemDist(QWidget* parent, MemDistribution& mem);

    nyx::dlg::CPieChartCtrl* pieChart() const;

    MemDistribution& m_rMem;
    std::uint32_t m_iImages[kCameras] = {};
    std::uint32_t m_iMemKB[kCameras] = {};
    std::uint32_t m_iBytesPerImage[kCameras] = {};
    double m_dPercent[kCameras] = {};
    double m_dBytes[kCameras] = {};
    std::uint8_t m_bSlice[kCameras] = {};
    std::uint32_t m_iAllocPercent = 25;
    std::uint64_t m_qwMB = 0;
    std::uint64_t m_qwBytes = 0;
    std::uint8_t m_bCloseAfterAlloc = 0;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onOK() override;
    void onCancel() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool TakesPart(int camera) const;
    void CalcValues();
    void StartAllocation();
    void OnAllocate();
    void OnManual();
    void OnChangeImages(int camera);
    void OnMemAllocStart();
    void OnMemAllocDone(int result);
    void OnMemAllocCancel();
    void RefreshBlock();
    void ReleaseOwner();

    bool changing_ = false;
};
