// The parameter text of the present and enabled cameras, from what their
// camera slots report: the settings snapshot of the last run, type, model,
// name, serial number and image size.
#include "commands/infotext.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"

#include <cstring>
#include <ctime>

void CMainFrame::InfoTableLine(std::string& text, const std::string& row) { velmora_info::InfoTableLine(text, row); }

std::string CMainFrame::InfoText(int camera) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string text = velmora_info::DateLine(local);
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        if (camera >= 0 && c != camera) continue;
        if (!camPresent[c] || !camEnabled[c] || !camSlots[c]) continue;
        CKamSlot* slot = camSlots[c];
        velmora_info::CamInfo info;
        velmora_info::CamSettings& s = info.settings;
        // with mode and trigger -1 every camera answers its snapshot of the last run's settings
        s.mode = -1;
        s.trigger = -1;
        char timing[512] = {};
        if (slot->getsettings(&s.mode, &s.trigger, &s.xStart, &s.xEnd, &s.yStart, &s.yEnd, &s.binHorz, &s.binVert,
                              timing, &s.wordA, &s.wordB, &s.wordC) != 0) {
            s = velmora_info::CamSettings{};
            s.binHorz = s.binVert = 0;
        } else {
            timing[400] = '\0';
            s.text = timing;
            info.model = slot->GetCamModel();
        }
        info.family = slot->GetCamType() & 0xFF;
        slot->GetRunFlowFile(&info.flowFile, &info.flowLines);
        info.width = slot->GetWidth();
        info.height = slot->GetHeight();
        info.doubleImage = camDoubleImage[c] != 0;
        if (info.family == 3) {
            char name[200] = {};
            int model = 0, variant = 0, serial = 0;
            slot->GetCameraName(name, sizeof name, &model, &variant, &serial);
            name[sizeof name - 1] = '\0';
            info.name = name;
            info.serial = serial;
        }
        text += velmora_info::CameraBlock(info);
    }
    return text;
}

bool CMainFrame::WriteInfoText(std::FILE* file, int camera) {
    const std::string text = InfoText(camera);
    return file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
}
