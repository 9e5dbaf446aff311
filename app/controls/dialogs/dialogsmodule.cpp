/*
 * Prepares what the dialog templates depend on and hands back the module name under which they are
 * found. Dialog constructors call it while building the arguments of their base class, so the
 * control classes are registered before the base receives the template id. The class registration
 * runs once per process, while the help texts are written again on each call.
 */
#include "controls/dialogs/dialogsmodule.h"

#include "controls/dialogs/colourpickerxp.h"
#include "controls/dialogs/dialoghelp.h"
#include "controls/dialogs/recplayspeed.h"
#include "controls/dialogs/treectrl.h"
#include "qt/help.h"
#include "services/gui/aboutdlg.h"

#include <mutex>
#include <utility>

namespace {

// The pop-up help of the options and image-information dialogs, by control id.
constexpr std::pair<int, const char*> kHelpTexts[] = {
    {2068, "Choose the page of options to show."},
    {2066, "Store 16-bit TIFF files with the data aligned to the upper bits."},
    {2101, "Export colour images as raw 16-bit RGB TIFF files."},
    {2057, "The character that separates the values of an ASCII file."},
    {2105, "Export JPEG files in high quality."},
    {2111, "Number of image buffers between the camera and the disk while recording directly to disk (10 to 400)."},
    {2103, "Ask before a recording that was not saved is overwritten or lost."},
    {2112, "Number files of a series with six digits instead of four."},
    {2037, "Show the thumbnails of the image browser in colour."},
    {2046, "Show the thumbnails of the image browser in black and white."},
    {2073, "Fit the display range to every new image."},
    {2065, "Double-image cameras update both image windows."},
    {2064, "Paint the images of all cameras, not only of the active one."},
    {2042, "Show a marker in the centre of the image windows."},
    {2041, "Choose the colour of the centre marker."},
    {2067, "Length of the centre marker in pixels (10 to 4500)."},
    {2038, "Show the \"Camera Tools\" tool bar."},
    {2039, "Show the \"Camera Display\" tool bar."},
    {2040, "Show the \"Math. Tool\" tool bar."},
    {2050, "Show the \"Recorder\" tool bar."},
    {2070, "Show the replay speed bar while the recorder replays."},
    {2049, "Show the information text when the program starts."},
    {2048, "Scroll all camera windows together."},
    {2044, "Burn the embedded image information into the images."},
    {2047, "Choose the information that is burnt into the images."},
    {2051, "Show the images of the multi-camera window in camera order."},
    {2052, "Show the images of the multi-camera window in the order of their time stamps."},
    {2076, "Write the program's log file."},
    {2080, "Write the log files of the camera drivers and interfaces."},
    {2078, "Delete the log files now and start them again."},
    {2079, "Open the folder that holds the log files."},
    {2015, "The text burnt into the images, at most 30 characters."},
    {2007, "Burn the information in with the big font."},
    {2009, "Burn the information in with inverted characters."},
    {2011, "Show the date."},
    {2013, "Show the time."},
    {2017, "Show the number of the camera."},
};

}  // namespace

const char* VelmoraDialogsModule() {
    // Stands outside the once guard and so runs on each call, which must be harmless: opening the
    // options dialog alone gets here five times, once for the dialog and once for each of its four
    // pages.
    RegisterVelmoraDialogs();
    static std::once_flag once;
    // The custom controls have to be known by class name before a template that uses them is
    // built; call_once also keeps two threads from registering them together.
    std::call_once(once, [] {
        CTreeCtrl::registerClass();
        CColourPickerXP::registerClass();
        CMSliderCtrl::registerClass();
    });
    // every time: a help table cleared meanwhile is filled again
    for (const auto& [id, text] : kHelpTexts) nyx::qt::setHelpText(kDialogHelpBase + static_cast<std::uint32_t>(id), text);
    return "velmora";
}
