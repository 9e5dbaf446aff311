/*
 * Sends one command telegram to a camera through the interface library and, with logging on,
 * records the exchange as text. CallControlCommand refuses when the interface is not usable,
 * otherwise passes the buffers on and returns the library's result unchanged. For the log it looks
 * up a readable name for the command code, dumps both buffers in hex and adds the outcome, all
 * gathered in one entry. Telegram and reply may share memory, so the sent bytes are copied before
 * the call when they will be needed for the log. With logging off, none of this text is built.
 */
#include "command_channel.h"

#include "sdk_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nyx::sdk {
namespace {

// The table is searched by exact code, so a code must appear once: a second entry would never be
// reached. In the table, entries of one group share the low byte, as 0x0110 and 0x0210 do.
struct TelegramName {
    WORD code;
    const char* name;
};

// Every named code, in code order within each group.
const TelegramName kTelegramNames[] = {
    {0x0004, "HOLDINBOOT"},
    {0x0104, "ALIVEKESTA"},
    {0x0204, "ALIVEVOREL"},
    {0x0304, "ALIVEGANTO"},
    {0x0404, "ALIVEPIRSK"},
    {0x0504, "SYSTEMONKESTA"},
    {0x0604, "SYSTEMONVOREL"},
    {0x0704, "SYSTEMONGANTO"},
    {0x0804, "SYSTEMONPIRSK"},
    {0x0904, "TELL_SERIALNO"},
    {0x0A04, "SYSTEMONIFBOARD"},
    {0x0B04, "SYSTEMONIFDEVICES"},
    {0x0C04, "STARTAPPIFBOARD"},
    {0x0F04, "GET_BOOTSTATUS"},
    {0x1004, "EXITBOOT"},
    {0x1704, "REBOOT"},
    {0x1804, "REBOOT_EX"},
    {0x2004, "ALIVE_DREMA"},
    {0x2104, "ALIVE_SOVIK"},
    {0x2204, "SYSTEM_ON_DREMA"},
    {0x2304, "SYSTEM_ON_SOVIK"},
    {0x2404, "SEND_TEMPERATURE"},
    {0x2504, "SEND_VERSIONS"},
    {0x2604, "SYSTEM_OFF_REQUEST"},
    {0x2704, "POWERSAVE_REQUEST"},
    {0x2804, "POWERSAVE_READY"},
    {0x2904, "SAVE_DATA_COMMAND"},
    {0x2A04, "ERROR_SOVIK"},
    {0x0110, "GET_CAMERA_TYPE"},
    {0x0210, "GET_CAMERA_HEALTH_STATUS"},
    {0x0310, "RESET_SETTINGS_TO_DEFAULT"},
    {0x0510, "INITIATE_SELFTEST_PROCEDURE"},
    {0x0610, "GET_TEMPERATURE"},
    {0x0710, "GET_HARDWARE_VERSIONS"},
    {0x0810, "GET_FIRMWARE_VERSIONS"},
    {0x0910, "GET_CAMERA_NAME"},
    {0x0A10, "GET_INFO_STRING"},
    {0x0B10, "GET_FAN_CONTROL_STATUS"},
    {0x0C10, "SET_FAN_CONTROL_PARAMS"},
    {0x0D10, "GET_FIRMWARE_VERSIONS_EXT"},
    {0x0E10, "WRITE_MAILBOX"},
    {0x0F10, "READ_MAILBOX"},
    {0x1010, "GET_MAILBOX_STATUS"},
    {0x1110, "GET_CAMERA_SETUP"},
    {0x1210, "SET_CAMERA_SETUP"},
    {0x1310, "GET_POWERSAVE_MODE"},
    {0x1410, "SET_POWERSAVE_MODE"},
    {0x1510, "GET_BATTERY_STATUS"},
    {0x1610, "GET_EXTERNAL_REGISTER"},
    {0x1710, "SET_EXTERNAL_REGISTER"},
    {0x0111, "GET_CAMERA_DESCRIPTION"},
    {0x0211, "GET_ROI"},
    {0x0311, "SET_ROI"},
    {0x0411, "GET_BINNING"},
    {0x0511, "SET_BINNING"},
    {0x0611, "GET_PIXELRATE"},
    {0x0711, "SET_PIXELRATE"},
    {0x0811, "GET_CONVERSION_FACTOR"},
    {0x0911, "SET_CONVERSION_FACTOR"},
    {0x0A11, "GET_DOUBLE_IMAGE_MODE"},
    {0x0B11, "SET_DOUBLE_IMAGE_MODE"},
    {0x0C11, "GET_ADC_OPERATION"},
    {0x0D11, "SET_ADC_OPERATION"},
    {0x0E11, "GET_IR_SENSITIVITY"},
    {0x0F11, "SET_IR_SENSITIVITY"},
    {0x1011, "GET_COOLING_SETPOINT_TEMPERATURE"},
    {0x1111, "SET_COOLING_SETPOINT_TEMPERATURE"},
    {0x1211, "GET_OFFSET_MODE"},
    {0x1311, "SET_OFFSET_MODE"},
    {0x1411, "GET_SENSOR_FORMAT"},
    {0x1511, "SET_SENSOR_FORMAT"},
    {0x1611, "GET_CAMERA_DESCRIPTION_EX"},
    {0x1911, "GET_NOISE_FILTER_MODE"},
    {0x1A11, "SET_NOISE_FILTER_MODE"},
    {0x1E11, "GET_HOT_PIXEL_CORRECTION_MODE"},
    {0x1F11, "SET_HOT_PIXEL_CORRECTION_MODE"},
    {0x2011, "WRITE_HOT_PIXEL_LIST"},
    {0x2111, "READ_HOT_PIXEL_LIST"},
    {0x2211, "CLEAR_HOT_PIXEL_LIST"},
    {0x2511, "GET_NUMBER_HW_IO_SIGNALS"},
    {0x2611, "GET_HW_IO_SIGNAL_DESCRIPTION"},
    {0x2711, "GET_BAYER_MULTIPLIER"},
    {0x2811, "SET_BAYER_MULTIPLIER"},
    {0x2911, "GET_COLOR_CORRECTION_MATRIX"},
    {0x2C11, "GET_DSNU_ADJUST_MODE"},
    {0x2D11, "SET_DSNU_ADJUST_MODE"},
    {0x2E11, "INIT_DSNU_ADJUSTMENT"},
    {0x2F11, "GET_CDI_MODE"},
    {0x3011, "SET_CDI_MODE"},
    {0x3111, "GET_LOOKUPTABLE_INFO"},
    {0x3211, "GET_LOOKUPTABLE"},
    {0x3311, "SET_LOOKUPTABLE"},
    {0x3411, "LOAD_LOOKUPTABLE"},
    {0x3511, "READ_LOOKUPTABLE"},
    {0x3611, "GET_LOOKUPTABLE_INFO_EXT"},
    {0x3711, "GET_COOLING_SETPOINTS"},
    {0x0112, "GET_DELAY_EXPOSURE_TIME"},
    {0x0212, "SET_DELAY_EXPOSURE_TIME"},
    {0x0312, "GET_TRIGGER_MODE"},
    {0x0412, "SET_TRIGGER_MODE"},
    {0x0512, "FORCE_TRIGGER"},
    {0x0612, "GET_CAMERA_BUSY_STATUS"},
    {0x0712, "GET_USER_POWER_DOWN_TIME"},
    {0x0812, "SET_USER_POWER_DOWN_TIME"},
    {0x0912, "GET_EXP_TRIG_SIGNAL_STATUS"},
    {0x0A12, "GET_DELAY_EXPOSURE_TIME_TABLE"},
    {0x0B12, "SET_DELAY_EXPOSURE_TIME_TABLE"},
    {0x0C12, "GET_TIMEBASE"},
    {0x0D12, "SET_TIMEBASE"},
    {0x0E12, "GET_POWER_DOWN_MODE"},
    {0x0F12, "SET_POWER_DOWN_MODE"},
    {0x1012, "GET_COC_RUNTIME"},
    {0x1312, "GET_FPS_EXPOSURE_MODE"},
    {0x1412, "SET_FPS_EXPOSURE_MODE"},
    {0x1512, "GET_MODULATION_MODE"},
    {0x1612, "SET_MODULATION_MODE"},
    {0x1712, "GET_FRAMERATE"},
    {0x1812, "SET_FRAMERATE"},
    {0x1912, "GET_HW_IO_SIGNAL"},
    {0x1A12, "SET_HW_IO_SIGNAL"},
    {0x1B12, "GET_COC_EXPTIME"},
    {0x1C12, "GET_CAMERA_SYNC_MODE"},
    {0x1D12, "SET_CAMERA_SYNC_MODE"},
    {0x1E12, "GET_IMAGE_TIMING"},
    {0x1F12, "GET_FAST_TIMING_MODE"},
    {0x2012, "SET_FAST_TIMING_MODE"},
    {0x2112, "GET_SENSOR_SIGNAL_STATUS"},
    {0x2212, "GET_CMOS_LINETIMING"},
    {0x2312, "SET_CMOS_LINETIMING"},
    {0x2412, "GET_CMOS_LINE_EXPOSURE_DELAY"},
    {0x2512, "SET_CMOS_LINE_EXPOSURE_DELAY"},
    {0x2612, "GET_HW_IO_SIGNAL_TIMING"},
    {0x2712, "SET_HW_IO_SIGNAL_TIMING"},
    {0x2812, "GET_HW_LED_SIGNAL"},
    {0x2912, "SET_HW_LED_SIGNAL"},
    {0x0113, "GET_CAMERA_RAM_SIZE"},
    {0x0213, "GET_CAMERA_RAM_SEGMENT_SIZE"},
    {0x0313, "SET_CAMERA_RAM_SEGMENT_SIZE"},
    {0x0413, "CLEAR_RAM_SEGMENT"},
    {0x0513, "GET_ACTIVE_RAM_SEGMENT"},
    {0x0613, "SET_ACTIVE_RAM_SEGMENT"},
    {0x0114, "GET_STORAGE_MODE"},
    {0x0214, "SET_STORAGE_MODE"},
    {0x0314, "GET_RECORDER_SUBMODE"},
    {0x0414, "SET_RECORDER_SUBMODE"},
    {0x0514, "GET_RECORDING_STATE"},
    {0x0614, "SET_RECORDING_STATE"},
    {0x0714, "GET_ACQUIRE_MODE"},
    {0x0814, "SET_ACQUIRE_MODE"},
    {0x0914, "GET_ACQ_ENBL_SIGNAL_STATUS"},
    {0x0A14, "ARM_CAMERA"},
    {0x0B14, "SET_DATE_TIME"},
    {0x0C14, "GET_TIMESTAMP_MODE"},
    {0x0D14, "SET_TIMESTAMP_MODE"},
    {0x0E14, "GET_RECORD_STOP_EVENT"},
    {0x0F14, "SET_RECORD_STOP_EVENT"},
    {0x1014, "STOP_RECORD"},
    {0x1114, "GET_EVENT_MON_CONFIGURATION"},
    {0x1214, "SET_EVENT_MON_CONFIGURATION"},
    {0x1314, "GET_EVENT_LIST"},
    {0x1414, "GET_ACQUIRE_CONTROL"},
    {0x1514, "SET_ACQUIRE_CONTROL"},
    {0x1614, "GET_ACQUIRE_MODE_EX"},
    {0x1714, "SET_ACQUIRE_MODE_EX"},
    {0x0115, "GET_SEGMENT_IMAGE_SETTINGS"},
    {0x0215, "GET_NUMBER_OF_IMAGES_IN_SEGMENT"},
    {0x0515, "READ_IMAGES_FROM_SEGMENT"},
    {0x0615, "REQUEST_IMAGE"},
    {0x0715, "CANCEL_IMAGE_TRANSFER"},
    {0x0815, "REPEAT_IMAGE"},
    {0x0915, "GET_BIT_ALIGNMENT"},
    {0x0A15, "SET_BIT_ALIGNMENT"},
    {0x0B15, "PLAY_IMAGES_FROM_SEGMENT"},
    {0x0C15, "GET_PLAY_POSITION"},
    {0x0D15, "SET_VIDEO_PAYLOAD_IDENTIFIER"},
    {0x0E15, "GET_METADATA_MODE"},
    {0x0F15, "SET_METADATA_MODE"},
    {0x1015, "GET_COLOR_SETTINGS"},
    {0x1115, "SET_COLOR_SETTINGS"},
    {0x1215, "DO_WHITE_BALANCE"},
    {0x1315, "GET_WHITE_BALANCE_STATUS"},
    {0x0116, "GET_IEEE1394_INTERFACE_PARAMS"},
    {0x0216, "SET_IEEE1394_INTERFACE_PARAMS"},
    {0x0316, "GET_IEEE1394_ISO_BYTEORDER"},
    {0x0416, "SET_IEEE1394_ISO_BYTEORDER"},
    {0x1016, "SET_INTERFACE_OUTPUT_FORMAT"},
    {0x1116, "GET_INTERFACE_OUTPUT_FORMAT"},
    {0x1216, "GET_IMAGE_TRANSFER_MODE"},
    {0x1316, "SET_IMAGE_TRANSFER_MODE"},
    {0x1416, "GET_INTERFACE_STATUS"},
    {0x3216, "GET_CL_BAUDRATE"},
    {0x3316, "SET_CL_BAUDRATE"},
    {0x3416, "GET_CL_CONFIGURATION"},
    {0x3516, "SET_CL_CONFIGURATION"},
    {0x011A, "ASCII_COMMAND"},
    {0x021A, "LS_COMMAND_LED_DRIVER_ON"},
    {0x031A, "LS_COMMAND_LED_DRIVER_OFF"},
    {0x041A, "LS_COMMAND_LED_DRIVER_GET_STATE"},
    {0x101A, "LS_COMMAND_SET_OPERATING_MODE"},
    {0x111A, "LS_COMMAND_GET_OPERATING_MODE"},
    {0x121A, "LS_COMMAND_FREQUENCY_UPDATE"},
    {0x201A, "LS_COMMAND_ANALOG_SWITCH_SINE"},
    {0x211A, "LS_COMMAND_ANALOG_SWITCH_SQUARE"},
    {0x221A, "LS_COMMAND_ANALOG_SWITCH_EXTERNAL"},
    {0x231A, "LS_COMMAND_ANALOG_SWITCH_GROUND"},
    {0x241A, "LS_COMMAND_ANALOG_SWITCH_GET_STATE"},
    {0x441A, "LS_COMMAND_DDS_SET_RELATIVE_PHASE"},
    {0x451A, "LS_COMMAND_DDS_GET_RELATIVE_PHASE"},
    {0x011B, "GET_FLIM_MODULATION_PARAMS"},
    {0x021B, "SET_FLIM_MODULATION_PARAMS"},
    {0x031B, "GET_FLIM_PHASE_SEQUENCE_PARAMS"},
    {0x041B, "SET_FLIM_PHASE_SEQUENCE_PARAMS"},
    {0x051B, "GET_FLIM_IMAGE_PROCESSING_FLOW"},
    {0x061B, "SET_FLIM_IMAGE_PROCESSING_FLOW"},
    {0x071B, "GET_FLIM_MASTER_MODULATION_FREQUENCY"},
    {0x081B, "SET_FLIM_MASTER_MODULATION_FREQUENCY"},
    {0x0B1B, "GET_FLIM_RELATIVE_PHASE"},
    {0x0C1B, "SET_FLIM_RELATIVE_PHASE"},
};

// Groups with a name table, and how many records each table holds.
int recordCount(BYTE group) {
    // telegramNameLine uses the result only as zero or not zero; the counts do not limit its
    // search. A new group needs a case here as well as its rows in kTelegramNames, or its names
    // are never printed.
    switch (group) {
    case NYX_TG_GROUP_GENERAL: return NYX_TG_NAMES_GENERAL;
    case NYX_TG_GROUP_SENSOR: return NYX_TG_NAMES_SENSOR;
    case NYX_TG_GROUP_TIMING: return NYX_TG_NAMES_TIMING;
    case NYX_TG_GROUP_STORAGE: return NYX_TG_NAMES_STORAGE;
    case NYX_TG_GROUP_RECORDING: return NYX_TG_NAMES_RECORDING;
    case NYX_TG_GROUP_IMAGE: return NYX_TG_NAMES_IMAGE;
    case NYX_TG_GROUP_INTERFACE: return NYX_TG_NAMES_INTERFACE;
    case NYX_TG_GROUP_LIGHTSOURCE: return NYX_TG_NAMES_LIGHTSOURCE;
    case NYX_TG_GROUP_FLIM: return NYX_TG_NAMES_FLIM;
    // A boot code is therefore logged as an unknown or internal command although kTelegramNames
    // has a name for it.
    default: return 0;  // the boot group has a table, but the log does not use it
    }
}

// Upper bound for the text of one dump in characters, not for the bytes dumped.
constexpr std::size_t kDumpLimit = 1500;
// Room kept for one more cell and the closing message. A cell takes up to 4 characters, which
// leaves at least 21, and the message with "Output" takes 20. A label longer than 7 characters
// would need a larger reserve.
constexpr std::size_t kDumpReserve = 25;

}  // namespace

// Gives one of three texts: a group without a table is unknown, a code missing from a known group
// is not assigned, and the rest get name and code.
std::string telegramNameLine(WORD code) {
    const BYTE group = NYX_TelegramGroup(code);
    const int records = recordCount(group);
    if (records == 0) return "Unknown or internal command!";
    // An index beyond the group's table has no record either.
    for (const TelegramName& n : kTelegramNames) {
        if (n.code != code) continue;
        // Names are padded to a fixed width so that the codes line up in a column. The longest
        // result is 43 + 6 = 49 characters, which fits line with its terminator. Code 0x0610 gives
        // GET_TEMPERATURE, spaces up to column 40, then 0x0610.
        const int width = group == NYX_TG_GROUP_FLIM ? 43 : 40;
        char line[64];
        std::snprintf(line, sizeof line, "%-*s0x%04X", width, n.name, code);
        return line;
    }
    // Reached for gaps in a group's numbering, such as 0x0410 between 0x0310 and 0x0510.
    return "not assigned";
}

// Writes two hex digits per byte. data may be null when size is 0, because the loop then never
// reads it.
std::string telegramDump(const BYTE* data, DWORD size, const char* what) {
    std::string out;
    // Just an estimate to save reallocations: three characters per byte, without the extra one at
    // each line end.
    out.reserve(std::min<std::size_t>(kDumpLimit, std::size_t{size} * 3 + 2));
    // Starts false so that an empty buffer still yields a line break, which the next label in the
    // log entry needs.
    bool lineEnded = false;
    for (DWORD i = 0; i < size; ++i) {
        // Tested before each byte, so the text never passes kDumpLimit and the subtraction cannot
        // wrap. In practice 482 bytes fit: 13 bytes take 40 characters, 29 lines of 16 take 1421
        // and 5 more bytes take 15, which makes 1476 and leaves 24. From 483 bytes on the dump
        // ends with the message.
        if (kDumpLimit - out.size() < kDumpReserve) {
            out += "\r\n";
            out += what;
            out += " too long!\r\n";
            return out;
        }
        const DWORD n = i + 1;
        // Lines end after byte 13, then after 29, 45 and so on. The first line is three cells
        // short because the labels "Bufin:   " and "Bufout:  " take 9 characters, the width of
        // three cells, so all full lines come out equally long.
        const bool endLine = n == 13 || (n > 13 && (n - 13) % 16 == 0);
        char cell[8];
        std::snprintf(cell, sizeof cell, endLine ? "%02X\r\n" : "%02X ", data[i]);
        out += cell;
        lineEnded = endLine;
    }
    // Without this test a buffer of exactly 13 or 29 bytes would be followed by a blank line.
    if (!lineEnded) out += "\r\n";
    return out;
}

// camera must be an open camera, as it is dereferenced without a check; cameraOf is the way to get
// one from a handle. telegram and reply go to the library as they are, so both must be valid for
// their sizes.
NYX_ErrorCode CallControlCommand(NYX_Camera* camera, void* telegram, DWORD sizeIn, void* reply, DWORD sizeOut) {
    SdkLog& log = sdkLog();
    NYX_APIManagement& api = camera->strAPIManager;
    const NYX_EntryPoints& ep = api.strEntryPoints;
    // The state is tested before the call because a closed or never opened port has no usable
    // handle, and an entry point can be null when the library did not provide it.
    if ((api.wConnState & NYX_CONN_CONNECTED) == 0 || api.hInterface == nullptr || ep.Control_Command == nullptr) {
        log.write(NYX_ERROR_SDK_INVALIDHANDLE, "---Control_Command Tried to call function, but handle is invalid.\r\n");
        return NYX_ERROR_SDK_INVALIDHANDLE;
    }
    // A reply read in place overwrites the telegram: the log keeps a copy of
    // the telegram as it was sent.
    const BYTE* in = static_cast<const BYTE*>(telegram);
    const BYTE* out = static_cast<const BYTE*>(reply);
    // Two ranges overlap when each starts before the other ends. A 20 byte telegram at offset 0
    // overlaps a reply at offset 0 or 19, but not one at 20. Empty buffers are excluded first,
    // since they cannot overwrite anything.
    const bool inPlace = sizeIn > 0 && sizeOut > 0 && in < out + sizeOut && out < in + sizeIn;
    std::vector<BYTE> sent;
    // Has to happen before the call, as the bytes may be gone afterwards. Without logging the copy
    // is spared.
    if (inPlace && log.isOn()) sent.assign(in, in + sizeIn);
    const NYX_ErrorCode result = ep.Control_Command(api.hInterface, telegram, sizeIn, reply, sizeOut);
    if (!log.isOn()) return result;
    // sent is filled only for overlapping buffers. Its copy predates the call, so the last byte is
    // worked out again from the bytes before it. Separate buffers need no such step, since in
    // still points at what the library sent.
    if (!sent.empty()) {
        // the library stored the checksum into the last byte as it sent it
        sent.back() = NYX_TelegramChecksum(sent.data(), sent.size() - 1);
        in = sent.data();
    }

    WORD code = 0;
    // memcpy reads the code without asking for an aligned address. A telegram shorter than two
    // bytes leaves it at 0 instead of reading past the end.
    if (sizeIn >= sizeof code) std::memcpy(&code, in, sizeof code);
    char head[64];
    std::snprintf(head, sizeof head, "Handle:  %p\r\n", api.hInterface);
    // The entry is collected in one string and written by a single call, so name, dumps and
    // outcome belong to one log record.
    std::string entry = head;
    entry += telegramNameLine(code);
    entry += "\r\nBufin:   ";
    entry += telegramDump(in, sizeIn, "Input");
    entry += "Bufout:  ";
    // Dumps the full sizeOut bytes whatever the result, so after a failure this can show what the
    // caller's buffer held before.
    entry += telegramDump(static_cast<const BYTE*>(reply), sizeOut, "Output");
    if (result == NYX_NOERROR) {
        entry += "OK\r\n";
    } else {
        // Asked for only after a failure and only for the log; the caller gets result alone.
        // Without the entry point the log shows 0.
        const DWORD cameraError = ep.Get_Camera_Error ? ep.Get_Camera_Error() : 0;
        // Two values of up to 8 hex digits and the fixed text come to 45 characters, so line is
        // never cut.
        char line[80];
        std::snprintf(line, sizeof line, "---Error:   %X Camera error: %X\r\n", static_cast<unsigned>(result),
                      static_cast<unsigned>(cameraError));
        entry += line;
    }
    log.write(0, entry);
    return result;
}

}  // namespace nyx::sdk
