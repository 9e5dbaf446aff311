// CQorumDialog: the settings tool window of a Brevisto camera (template 102):
// camera mode, trigger, exposure with its timing diagram and step buttons,
// exposure level, binning and gain, kept per camera under "Brevisto %d", a
// cycling information text, and WM_CAMERA_DIALOG to the main window after
// every change the user applies. The camera reads the values (GetValues) and
// writes values into it (SetValues); during acquisition it is locked.
#pragma once

#include "controls/toolwinbase.h"
#include "controls/velmora_controls.h"
#include "drivers/board/qorumsettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;

// What the window copies of its camera when it is made, and how it asks the
// camera for its temperature (GetStatus) and sensor size (getccdsize).
struct QorumDialogCamera {
    int index = 0;
    int cameraType = 0;
    bool doubleImage = false;
    bool autoExposure = false;
    std::function<int()> temperature;
    std::function<void(int& width, int& height)> sensorSize;
};

class CQorumDialog : public CToolWinBase {
public:
    static constexpr int kTemplateId = 102;
    static constexpr std::uint32_t WM_CAMERA_DIALOG = 0x8000 + 152;
    static constexpr std::uint32_t WM_SHOW_VALUES = 0x8000 + 21;
    static constexpr std::uint32_t WM_DIAGRAM_VALUE = 0x8000 + 20;
    static constexpr int kApplyButton = 1000;
    static constexpr int kStepDown = 15005, kStepUp = 15006, kDiagramId = 1027;
    static constexpr std::uint32_t kInfoTimerMs = 1000;
    static constexpr char kInitialInfo[] = "Camera Information Text";
    static constexpr char kLockedInfo[] = "Dialog Locked";

    CQorumDialog(QWidget* mainWindow, const QorumDialogCamera& camera);
    ~CQorumDialog() override;

    bool OnInitDialog() override;

    void SetValues(int mode, int trig, int hbin, int vbin, const char* text, int gain);
    void GetValues(int* mode, int* trig, int* hbin, int* vbin, char* text, int* gain, int* value11,
                   int* flags) const;
    int Lock(bool preview);
    void Unlock();
    void ApplySettings();

    // state a test or the camera may look at
    bool locked() const { return m_locked; }
    bool longMode() const { return m_longMode; }
    int modeIndex() const { return m_mode; }
    int shortExposureUs() const { return m_shortUs; }
    int longExposureMs() const { return m_longMs; }
    double minimum() const { return m_min; }
    int infoLineIndex() const { return m_line; }
    const std::string& infoLineText(int n) const { return m_info[static_cast<std::size_t>(n)]; }
    velmora_controls::CTimeWin* diagram() const { return m_diagram; }
    velmora_controls::CMButton* applyButton() const { return m_apply; }
    velmora_controls::CMButton* stepButton(bool up) const { return up ? m_stepUp : m_stepDown; }

private:
    void connectHandlers();
    void createControls();
    void fillCombos();
    void readRegistry();
    void writeRegistry();
    void readControls();   // controls into the data
    void writeControls();  // data into the controls
    void showValues();
    void updateInfoText();
    void showInfoLine();
    void onInfoTimer();
    void onShortMode();
    void onVideoMode();
    void onAutoExposure();
    void onExposureChanged();
    void onLevelChanged();
    void onSpin(int delta);
    void onStep(bool up);
    void syncExposure(bool apply);
    void showApplyAt(int x, int y);
    void setExposureText(const std::string& text);
    void setLabel();
    void destroyWindow();
    QComboBox* combo(int id) const;

    QWidget* m_main = nullptr;
    QorumDialogCamera m_cam;
    qorum::CameraTypeRow m_row;
    int m_mode = 2, m_trig = 1, m_level = 0;
    int m_hbin = 0, m_vbin = 0, m_gain = 0;
    int m_shortUs = 100, m_longMs = 20;
    bool m_longMode = true;
    double m_min = qorum::kMinLongS;
    std::string m_text;
    struct Pending {
        int mode = 0, trig = 0, hbin = 0, vbin = 0, gain = 0;
        std::string text;
    } m_pending;
    bool m_valuesShown = true;
    bool m_locked = false;
    bool m_updating = false;
    bool m_destroyed = false;
    std::array<std::string, 6> m_info;
    int m_line = 0;
    int m_ticks = 10;
    velmora_controls::CTimeWin* m_diagram = nullptr;
    velmora_controls::CMButton* m_apply = nullptr;
    velmora_controls::CMButton* m_stepDown = nullptr;
    velmora_controls::CMButton* m_stepUp = nullptr;
};
