// COverlay: the channel overlay's small modeless control panel (template 731).
// It picks two of the first four cameras and two further settings, reports
// every change to the application's main window as one packed settings word,
// and shows the distances between the five reference points of the two
// chosen cameras. Closing it asks the frame to close the overlay.
#pragma once

#include "qt/dialog.h"

#include <cstdint>

class QComboBox;

inline constexpr int IDD_OVERLAY = 731;
inline constexpr int IDC_OVERLAY_DIST_TOPLEFT = 2170;  // 2170..2174: the five distances
inline constexpr int IDC_OVERLAY_FIRST = 2167;
inline constexpr int IDC_OVERLAY_SECOND = 2169;
inline constexpr int IDC_OVERLAY_ENABLE = 2176;
inline constexpr int IDC_OVERLAY_COUNT_FIRST = 2177;
inline constexpr int IDC_OVERLAY_COUNT_SECOND = 2178;
inline constexpr int IDC_OVERLAY_POINTS = 2179;
inline constexpr int IDC_OVERLAY_NUMBER = 2180;
inline constexpr int IDC_OVERLAY_INDEX = 2181;

namespace overlay {

inline constexpr int kCameras = 4;
inline constexpr int kMaxPoints = 20;
inline constexpr int kPoints = 5;

// The packed settings word: first camera in bits 0-3, second in 4-7, the
// number's low 16 bits in 8-23, the index in 24-27, the enable check in 28.
std::int32_t SettingsWord(int first, int second, int number, int index, bool enabled);
// Orders five points top left, top right, middle, bottom left, bottom right:
// by y (four rounds of a forward and a backward pass of neighbour exchanges),
// then points 0 and 1 and points 3 and 4 by x.
void SortFivePoints(int x[kPoints], int y[kPoints]);
// The distance of each pair of corresponding points, truncated.
void PointDistances(const int x1[kPoints], const int y1[kPoints], const int x2[kPoints], const int y2[kPoints],
                    int out[kPoints]);

}  // namespace overlay

class COverlay : public nyx::qt::Dialog {
public:
    // Posted to the application's main window: wParam 0 and the settings
    // word after a change, wParam -1 when the panel closes.
    static constexpr std::uint32_t WM_OVERLAY_CHANGED = 0x8000 + 42;

    // present: cameras 0..3, an entry of 1 counts as present (null: none).
    COverlay(QWidget* mainFrame, const std::uint8_t* present);

    void PostSettings(WPARAM wParam);
    void ComputeDistances();
    // The reference points of one camera (at most 20; more are ignored).
    // Nothing in the program collects them yet.
    bool SetReferencePoints(int camera, const int* x, const int* y, int count);

    // The controls, bound by the data exchange.
    QComboBox* m_cbIndex = nullptr;   // 2181
    QComboBox* m_cbNumber = nullptr;  // 2180
    QComboBox* m_cbSecond = nullptr;  // 2169
    QComboBox* m_cbFirst = nullptr;   // 2167
    int m_iDistance[overlay::kPoints] = {};  // fields 2170..2174
    int m_bEnable = 0;
    int m_iCountSecond = 0;
    int m_iCountFirst = 0;
    int m_bPointsMode = 0;
    int m_iFirstCamera = 0;
    int m_iSecondCamera = 0;
    int m_iNumber = 0;
    int m_iIndex = 0;
    std::int32_t m_iSettings = 0;
    // The common image size of the cameras that take part, set by the frame before the panel is created.
    int m_iWidth = 0;
    int m_iHeight = 0;
    bool m_bPresent[overlay::kCameras] = {};
    int m_iListMap[overlay::kCameras] = {};
    int m_iPointCount[overlay::kCameras] = {};
    int m_iFirstCoord[overlay::kCameras][overlay::kMaxPoints] = {};
    int m_iSecondCoord[overlay::kCameras][overlay::kMaxPoints] = {};

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onOK() override;
    // Esc and the close box: the frame is told, then the panel hides.
    void onCancel() override;

private:
    void OnFirstChanged();
    void OnSecondChanged();
    void OnEnableClicked();
    void OnNumberChanged();
    void OnIndexChanged();
    void OnPointsClicked();
    void EnableControls();
    int CameraOfEntry(const QComboBox* list) const;
};
