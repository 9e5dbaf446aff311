// "Options" and "Load Lookup Table": the options dialog on the frame's
// settings, taken into the frame, the cameras, the program log and the tool
// bars; a pseudo-colour table file loaded into the cameras' conversion.
#include "commands/filevalues.h"
#include "commands/lookuptable.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "controls/dialogs/optionsdlg.h"
#include "controls/dialogs/textinfo.h"
#include "drivers/board/kamslot.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <cstring>
#include <string>

// Copies the frame's settings into the dialog, runs it, and on OK takes them back in numbered
// steps. The frame's members are set first and the cameras after them, because the camera loop
// passes on the members and not the dialog's fields. On any other result the settings stay as they
// were, apart from the math bar that demo mode hides beforehand.
void CMainFrame::OnOptions() {
    FRAME_TRACE();
    int cameras = 0;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (SlotUsable(i)) ++cameras;
    COptionsDlg dlg(this);
    CTextInfo info(this, cameras);
    info.m_Text = embeddedText;
    info.SetFlags(static_cast<std::uint32_t>(embeddedTextFlags));
    // Done before the bars' visibility is read below, so that the dialog starts from the state
    // after hiding.
    if (demoMode) {
        ShowBar(mathBar, false);
        toolbarFlags &= ~kBarMath;
    }

    dlg.m_ASCIISeparator = asciiSeparator;
    dlg.m_TiffAlignUpper = tiffAlignUpper;
    dlg.m_TiffRaw16BitRGB = tiffRaw16BitRGB;
    dlg.m_JpegQuality = jpegQuality;
    dlg.m_PreserveLastRecord = preserveLastRecord;
    dlg.m_Use6Digits = use6Digits;
    dlg.m_DirectFifoSize = directFifoSize;
    dlg.m_BrowserBW = browserBW ? 1 : 0;
    dlg.m_LiveMinMax = liveMinMax;
    dlg.m_DSUpdateBoth = dsUpdateBoth;
    dlg.m_UpdateAll = updateAll;
    // One member holds both switch and colour: a negative markerColor means no marker, and the
    // dialog then starts with colour 0.
    dlg.m_ViewMarker = markerColor >= 0 ? 1 : 0;
    dlg.m_MarkerColor = markerColor >= 0 ? markerColor : 0;
    dlg.m_MarkerLen = markerLength;
    // The visibility before the dialog is kept so that step 7 can act on changed choices only. A
    // bar that does not exist counts as hidden.
    const bool wasTools = cameraToolsBar && cameraToolsBar->isVisible();
    const bool wasDisplay = displayBar && displayBar->isVisible();
    const bool wasMath = mathBar && mathBar->isVisible();
    const bool wasRecorder = recorderBar && recorderBar->isVisible();
    dlg.m_ToolbarMain = wasTools;
    dlg.m_ToolbarCursor = wasDisplay;
    dlg.m_ToolbarMath = wasMath;
    dlg.m_ToolbarRecorder = wasRecorder;
    dlg.m_ReplaySpeedBar = replaySpeedBar;
    dlg.m_InfoAtStartup = showInfo;
    dlg.m_ScrollSync = scrollSync;
    dlg.m_ViewImageInfo = embeddedTextFlags & 1;
    dlg.m_MultiWinOrder = multiWinOrder;
    dlg.m_AppLogFile = logFileMode & 1;
    dlg.m_DriverLogFile = (logFileMode & 2) ? 1 : 0;
    // Without a valid active camera, slot 0 supplies the type, which keeps the index inside
    // camType.
    const int kindOf = activeCamera >= 0 && activeCamera < kSlots ? activeCamera : 0;
    dlg.m_KamType = camType[kindOf];

    if (dlg.DoModal() != 1) return;  // IDOK

    // 1.
    showInfo = dlg.m_InfoAtStartup ? 1 : 0;
    browserBW = dlg.m_BrowserBW ? 1 : 0;
    scrollSync = dlg.m_ScrollSync ? 1 : 0;
    // 2. the program log
    logFileMode = (dlg.m_AppLogFile ? 1 : 0) + (dlg.m_DriverLogFile ? 2 : 0);
    // Bit 0 is the program log, bit 1 the driver log; a mode of 2 therefore deletes the program
    // log here, while the cameras still get the driver bit in step 6. A log that is already active
    // is left running.
    if (!(logFileMode & 1))
        g_LogFile.Delete();
    else if (!g_LogFile.IsActive())
        g_LogFile.Recreate();
    // 3.
    sharp = 0;
    sharpFile = 0;
    // 4.
    liveMinMax = dlg.m_LiveMinMax ? 1 : 0;
    dsUpdateBoth = dlg.m_DSUpdateBoth ? 1 : 0;
    updateAll = dlg.m_UpdateAll ? 1 : 0;
    tiffAlignUpper = dlg.m_TiffAlignUpper ? 1 : 0;
    tiffRaw16BitRGB = dlg.m_TiffRaw16BitRGB ? 1 : 0;
    jpegQuality = dlg.m_JpegQuality ? 1 : 0;
    replaySpeedBar = dlg.m_ReplaySpeedBar ? 1 : 0;
    preserveLastRecord = dlg.m_PreserveLastRecord ? 1 : 0;
    use6Digits = dlg.m_Use6Digits ? 1 : 0;
    // Switching the marker off overwrites the colour with -1, so the earlier colour is not kept
    // for the next time.
    markerColor = dlg.m_ViewMarker ? dlg.m_MarkerColor : -1;
    markerLength = dlg.m_MarkerLen;
    directFifoSize = dlg.m_DirectFifoSize;
    ApplyMarkerSettings();
    // 5. the embedded text record
    info.m_On = dlg.m_ViewImageInfo ? 1 : 0;
    info.m_Text = embeddedText;
    // The flags hold one option per bit. With 0x0B, big font (bit 1) and date (bit 3) are on,
    // while inverted, time and camera number are off.
    info.m_BigFont = (embeddedTextFlags >> 1) & 1;
    info.m_Inverted = (embeddedTextFlags >> 2) & 1;
    info.m_Date = (embeddedTextFlags >> 3) & 1;
    info.m_Time = (embeddedTextFlags >> 4) & 1;
    info.m_CamNumber = (embeddedTextFlags >> 5) & 1;
    // Only bit 0 comes from this dialog; the mask keeps the other text options. m_On must be 0 or
    // 1 here, or it would spill into them.
    embeddedTextFlags = (embeddedTextFlags & ~1) | info.m_On;
    asciiSeparator = dlg.m_ASCIISeparator;
    // 6. the cameras
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        // A slot takes part when its camera is present, or in demo mode, and it is also enabled
        // and has an object. The pointer test must stay ahead of the dereference below.
        if (!((camPresent[i] || demoMode) && camEnabled[i]) || !camSlots[i]) continue;
        CKamSlot& slot = *camSlots[i];
        slot.SetDisplayOptions(sharp, sharpFile);
        slot.SetJpegOptions(tiffAlignUpper, tiffRaw16BitRGB, jpegQuality);
        if (camType[i] == KAM_VQ4) embeddedTextFlags &= ~1;
        slot.SetOverlay(info.m_On, info.m_BigFont, info.m_Inverted, info.m_Date, info.m_Time, info.m_CamNumber,
                        info.m_Text.c_str());
        slot.SetOptionValue(asciiSeparator);
        slot.SetJpegOptions(tiffAlignUpper, tiffRaw16BitRGB, jpegQuality);
        // Sent ahead of the regular mode, so that the mode chosen in the dialog is the last value
        // the slot receives.
        if (dlg.m_LogFilesCleared) slot.SetLogging(0x80000000u);
        slot.SetLogging(static_cast<DWORD>(logFileMode));
        slot.SetUse6Digits(use6Digits);
        // Comes last in the pass, once the slot has all its new settings.
        ShowCameraImages(i);
    }
    // 7. tool bars whose choice changed
    auto setBar = [this](QToolBar* bar, bool show, unsigned bit) {
        // Leaves toolbarFlags alone for a bar that does not exist; otherwise the bit follows what
        // is shown.
        if (!bar) return;
        if (show) {
            // A bar docked elsewhere or floating is brought back to the top area; one already
            // there keeps its place.
            if (toolBarArea(bar) != Qt::TopToolBarArea) addToolBar(Qt::TopToolBarArea, bar);
            bar->show();
            bar->update();
            toolbarFlags |= bit;
        } else {
            bar->hide();
            toolbarFlags &= ~bit;
        }
    };
    // Compared with the state before the dialog, so a bar whose box was not changed is neither
    // moved nor shown again.
    if ((dlg.m_ToolbarMain != 0) != wasTools) setBar(cameraToolsBar, dlg.m_ToolbarMain != 0, kBarCameraTools);
    if ((dlg.m_ToolbarCursor != 0) != wasDisplay) setBar(displayBar, dlg.m_ToolbarCursor != 0, kBarDisplay);
    if ((dlg.m_ToolbarMath != 0) != wasMath) {
        setBar(mathBar, dlg.m_ToolbarMath != 0, kBarMath);
        // Hiding the math bar also ends the math itself and drops the reference, so showing the
        // bar again does not resume with the old one.
        if (!dlg.m_ToolbarMath) {
            mathOn = 0;
            referenceValid = 0;
        }
    }
    // This bar goes through its menu command instead of setBar, and is compared with its
    // visibility at this moment. The command runs only when choice and state differ.
    if (recorderBar && (dlg.m_ToolbarRecorder != 0) != recorderBar->isVisible()) router_.execute(ID_OPEN_RECORDER);
    // 8.
    multiWinOrder = dlg.m_MultiWinOrder;
}

// Asks for a table file, has the slots load it and then redraws the enabled ones. The folder is
// remembered twice: in a static for this run and in a stored value, which wins whenever it is not
// empty.
void CMainFrame::OnLoadLookupTable() {
    FRAME_TRACE();
    static std::string folder;  // none yet: the documents folder
    if (const std::string kept = velmora_file::ReadStringValue("LoadLut"); !kept.empty()) folder = kept;
    CMFile dlg(true, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_HIDEREADONLY, lookuptable::kFilter, this, 0,
               vistaFileDialog != 0);
    int filterIndex = GetRegistryDword("LoadLutInd");
    // The stored index may be out of range; anything outside 1..5 falls back to the first type.
    if (filterIndex < 1 || filterIndex > 5) filterIndex = 1;
    dlg.ofn.filterIndex = filterIndex;
    dlg.ofn.initialDir = folder;
    dlg.ofn.title = "Load Pseudo LUT ...";
    velmora_file::SetDialogTexts(dlg, "Load");
    dlg.use6Digits = use6Digits;
    if (dlg.DoModal() != 1) return;

    const std::string path = dlg.GetPathName();
    // The static folder and the type index are updated before the file type is checked, the stored
    // folder only after it. A file of an unsupported type thus leaves the stored folder unchanged,
    // and that one is used next time if it is not empty.
    folder = velmora_file::FolderOf(path);
    SetRegistryDword("LoadLutInd", static_cast<DWORD>(dlg.ofn.filterIndex));
    const int kind = lookuptable::KindFor(dlg.ofn.filterIndex, path);
    if (kind < 0) {
        ExtMessageBox("File type \\pnot\\o supported!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    velmora_file::WriteStringValue("LoadLut", folder);
    // Loading does not ask for camEnabled, so a disabled slot gets the table too. The redraw is a
    // second loop, which starts only after the last slot has been given the table.
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if ((camPresent[i] || demoMode) && camSlots[i]) camSlots[i]->LoadLut(kind, path);
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if ((camPresent[i] || demoMode) && camEnabled[i] && camSlots[i]) ShowCameraImages(i);
}
