// The command path and the settings frame over the USB 3.0 stand-in and the
// simulated camera: the log entry of an exchange, NYX_ControlCommandCall,
// refusals that send nothing, the I/O-failure rule and the time-outs of long
// commands.
#include "seam_fixture.h"

#include "command_channel.h"
#include "frames.h"
#include "vq4_cam.h"

#include <cstring>
#include <functional>
#include <vector>

using namespace nyx::sdk;
using nyx::sim::Fault;
using nyx::sim::FaultKind;

namespace {

// Sends commands through the exported calls and the inner frame helpers to a simulated camera, and
// judges them by the returned code, the log text and the camera's transcript. SetUp clears the
// transcript and marks the end of the log, so telegram counts start at zero and newLog returns
// only what came since its last call. Faults are queued in the simulated camera before a call to
// provoke error replies or silence. The TelegramLog tests need no camera and check the text
// helpers alone.
class CommandChannel : public nyx::test::SeamTest {};

TEST(TelegramLog, NameLines) {
    const std::string temp = telegramNameLine(GET_TEMPERATURE);
    // The 15-character name and 25 blanks put the code at column 40.
    EXPECT_EQ(temp, std::string("GET_TEMPERATURE") + std::string(25, ' ') + "0x0610");
    const std::string flim = telegramNameLine(GET_FLIM_RELATIVE_PHASE);
    // This name has 23 characters and its code starts at column 43, so the column is not the same
    // for every name.
    EXPECT_EQ(flim.size(), 43u + 6u);
    EXPECT_EQ(flim.substr(43), "0x0B1B");
    // A code can be known as unassigned, which is a different text from the one for codes that
    // have no name to show.
    EXPECT_EQ(telegramNameLine(0x0410), "not assigned");
    EXPECT_EQ(telegramNameLine(REBOOT), "Unknown or internal command!");
    EXPECT_EQ(telegramNameLine(0x0118), "Unknown or internal command!");
    EXPECT_EQ(telegramNameLine(NYX_TG_READ_HEAD_EEPROM), "Unknown or internal command!");
}

TEST(TelegramLog, DumpLines) {
    std::vector<BYTE> b(20);
    // Each byte holds its own index, so the expected text shows where a line breaks.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i);
    // 13 bytes on the first line, the other 7 on the second
    EXPECT_EQ(telegramDump(b.data(), 20, "Input"),
              "00 01 02 03 04 05 06 07 08 09 0A 0B 0C\r\n0D 0E 0F 10 11 12 13 \r\n");
    // a dump that just ended a line gets no second line end
    EXPECT_EQ(telegramDump(b.data(), 13, "Input"), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C\r\n");
    std::vector<BYTE> big(29, 0xAB);
    const std::string two = telegramDump(big.data(), 29, "Input");
    // A byte takes three characters, but one that ends a line has CR LF in place of its blank and
    // takes four: 27 * 3 + 2 * 4 = 89. The first line holds 13 bytes and the next 16; in the log
    // the 9 characters of "Bufin:   " take the room of the missing three.
    EXPECT_EQ(two.size(), 29u * 3u + 2u);  // lines end after bytes 13 and 29
    EXPECT_EQ(two.substr(two.size() - 4), "AB\r\n");
    EXPECT_EQ(telegramDump(b.data(), 0, "Input"), "\r\n");
}

TEST(TelegramLog, LongDumpIsCut) {
    std::vector<BYTE> b(600, 0x11);
    // Uncut, 600 bytes would need more than 1800 characters. The limit of 1500 includes the
    // closing note, which is built from the label passed in.
    const std::string d = telegramDump(b.data(), 600, "Output");
    EXPECT_LE(d.size(), 1500u);
    const std::string tail = "\r\nOutput too long!\r\n";
    ASSERT_GE(d.size(), tail.size());
    EXPECT_EQ(d.substr(d.size() - tail.size()), tail);
}

TEST_F(CommandChannel, GetTemperatureLogEntry) {
    SHORT s = 0, c = 0, p = 0;
    ASSERT_EQ(NYX_GetTemperature(ph(), &s, &c, &p), 0u);
    const std::string log = newLog();
    const std::string name = std::string("GET_TEMPERATURE") + std::string(25, ' ') + "0x0610\r\n";
    const std::size_t at = log.find(name);
    ASSERT_NE(at, std::string::npos) << log;
    // Searches backwards from the name, as the handle line comes before it in the entry.
    EXPECT_NE(log.rfind("Handle:  0x", at), std::string::npos);
    // The 26 characters are the 9 of the label, five bytes of three each and CR LF. The last byte
    // is the checksum, the sum of those before it: 10 + 06 + 05 + 00 = 1B.
    EXPECT_EQ(log.compare(at + name.size(), 26, "Bufin:   10 06 05 00 1B \r\n"), 0) << log;
    const std::size_t out = log.find("Bufout:  ", at);
    ASSERT_NE(out, std::string::npos);
    // The first line end closes the whole dump, since 11 bytes fit on a first line of 13.
    const std::size_t end = log.find("\r\n", out);
    // 11 bytes of the reply: its code 0x0690, size 11, then the values
    const std::string dump = log.substr(out + 9, end - out - 9);
    EXPECT_EQ(dump.size(), 11u * 3u) << dump;  // "XX " per byte
    EXPECT_EQ(dump.substr(0, 12), "90 06 0B 00 ");
    EXPECT_EQ(log.compare(end + 2, 4, "OK\r\n"), 0);
    ASSERT_EQ(telegramsSent(), 1u);
}

// A setter reads the reply into its telegram: the log still shows the
// telegram as sent, under its own name, and the reply as the output.
TEST_F(CommandChannel, SetterLogsTheTelegramAsSent) {
    const DWORD rate = sim()->profile().desc.pixelRates[0];
    ASSERT_NE(rate, 0u);
    // Puts the simulated camera's own rate into the SDK's copy of the description, so both sides
    // know the rate that is set.
    cam().strSensor.strDescription.dwPixelRateDESC[0] = rate;
    ASSERT_EQ(NYX_SetPixelRate(ph(), rate), 0u);
    const std::string log = newLog();
    // Code 0x0711 and length 9 stand low byte first, followed by the four bytes of the rate and
    // the checksum in byte 8.
    BYTE t[9] = {0x11, 0x07, 0x09, 0x00};
    std::memcpy(t + 4, &rate, 4);
    t[8] = NYX_TelegramChecksum(t, 8);
    char in[64];
    std::snprintf(in, sizeof in, "Bufin:   %02X %02X %02X %02X %02X %02X %02X %02X %02X \r\n", t[0], t[1], t[2], t[3],
                  t[4], t[5], t[6], t[7], t[8]);
    // Name and telegram must follow each other directly. An entry written from the buffer after
    // the call would start with the reply's 91 07 instead.
    const std::string entry = std::string("SET_PIXELRATE") + std::string(27, ' ') + "0x0711\r\n" + in;
    EXPECT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown or internal command!"), std::string::npos) << log;
    // the reply follows: code 0x0791
    EXPECT_NE(log.find("Bufout:  91 07 09 00 "), std::string::npos) << log;
}

TEST_F(CommandChannel, BootGroupIsUnnamed) {
    BYTE t[5] = {0x04, 0x17, 0x05, 0x00, 0x00};  // REBOOT
    BYTE reply[5] = {};
    EXPECT_EQ(NYX_ControlCommandCall(ph(), t, 5, reply, 5), 0u);
    EXPECT_EQ(t[4], NYX_TelegramChecksum(t, 4));  // the library stored the checksum
    // The telegram goes out and is logged with its checksum, 04 + 17 + 05 + 00 = 20, but the log
    // does not give away its name.
    EXPECT_NE(newLog().find("\r\nUnknown or internal command!\r\nBufin:   04 17 05 00 20 \r\n"), std::string::npos);
}

TEST_F(CommandChannel, LongTelegramDumpEnds) {
    std::vector<BYTE> t(600, 0);
    t[0] = 0x10;
    t[1] = 0x06;
    // The length field says 600 (58 02), equal to the size passed in, so the call gets past the
    // length check and fails only in the channel.
    t[2] = 600 & 0xFF;
    t[3] = 600 >> 8;
    // Filled with EE so that the clearing checked at the end can be seen.
    std::vector<BYTE> reply(16, 0xEE);
    const NYX_ErrorCode r = NYX_ControlCommandCall(ph(), t.data(), 600, reply.data(), 16);
    EXPECT_NE(r, 0u);  // the channel carries at most 511 bytes
    const std::string log = newLog();
    EXPECT_NE(log.find("\r\nInput too long!\r\nBufout:  "), std::string::npos) << log.substr(0, 200);
    char line[80];
    // The camera error is 0 because the failure did not come from a camera reply; the first number
    // is the code the call returned.
    std::snprintf(line, sizeof line, "---Error:   %X Camera error: 0\r\n", r);
    EXPECT_NE(log.find(line), std::string::npos);
    // the reply buffer was cleared before the call
    EXPECT_EQ(reply[0], 0);
}

TEST_F(CommandChannel, ErrorReplyLogsCameraError) {
    // The fault hits one GET_TEMPERATURE and makes the camera answer with this error code, which
    // then appears both as the result and as the camera error in the log.
    sim()->injectFault(Fault{FaultKind::ErrorReply, GET_TEMPERATURE, 0x80031020u, 1});
    SHORT s = 1, c = 1, p = 1;
    EXPECT_EQ(NYX_GetTemperature(ph(), &s, &c, &p), 0x80031020u);
    // The OR is zero only if all three outputs were cleared from their 1.
    EXPECT_EQ(s | c | p, 0);
    EXPECT_NE(newLog().find("---Error:   80031020 Camera error: 80031020\r\n"), std::string::npos);
}

// Every refusal: its one log line and code, and not a byte to the camera.
TEST_F(CommandChannel, RefusalsSendNothing) {
    // Never put into the list of open cameras, so its address is refused as a handle.
    NYX_Camera foreign{};
    SHORT s = 7, c = 7, p = 7;
    NYX_General general{};
    BYTE t[5] = {0x10, 0x06, 0x05, 0x00, 0x00};
    BYTE reply[11] = {};
    const WORD mode = 5;
    // Each case pairs a call with the one code and log line it must give. The lambdas capture by
    // reference, so they use the values of s, c and p at the time of the call. The size case
    // passes 6 while the telegram's own length field says 5.
    const struct Case {
        const char* what;
        std::function<NYX_ErrorCode()> call;
        NYX_ErrorCode code;
        std::string line;
    } cases[] = {
        {"null pointer", [&] { return NYX_GetTemperature(ph(), nullptr, &c, &p); }, NYX_ERROR_SDK_BADMEMORY,
         "---NYX_GetTemperature Check pointer\r\n"},
        {"faulting pointer", [&] { return NYX_GetTemperature(ph(), &s, reinterpret_cast<SHORT*>(16), &p); },
         NYX_ERROR_SDK_BADMEMORY, "---NYX_GetTemperature Check pointer\r\n"},
        {"foreign handle", [&] { return NYX_GetTemperature(&foreign, &s, &c, &p); }, NYX_ERROR_SDK_INVALIDHANDLE,
         "---NYX_GetTemperature CheckHandle\r\n"},
        {"wSize too small", [&] { general.wSize = 2; return NYX_GetGeneral(ph(), &general); },
         NYX_ERROR_SDK_STRUCTSIZE, "---NYX_GetGeneral\r\n"},
        {"wSize too large", [&] { general.wSize = sizeof general + 1; return NYX_GetGeneral(ph(), &general); },
         NYX_ERROR_SDK_STRUCTSIZE, "---NYX_GetGeneral\r\n"},
        {"value out of limits",
         [&] {
             // Calls the inner setter with its own limit test, which returns true for allowed
             // values: mode 5 is above 4, so nothing is sent. The 7 bytes would be a 4-byte head,
             // the WORD at byte 4 and the checksum.
             return setValues(ph(), SetSpec{"NYX_SetTriggerMode", SET_TRIGGER_MODE, 7, 7}, {param16(4, mode)}, {},
                              {nyx::sdk::Test{[](const NYX_Camera&, const void* v) { return *static_cast<const WORD*>(v) <= 4; },
                                    &mode, "Check limits", NYX_ERROR_SDK_WRONGVALUE}});
         },
         NYX_ERROR_SDK_WRONGVALUE, "---NYX_SetTriggerMode Check limits\r\n"},
        {"size_in differs", [&] { return NYX_ControlCommandCall(ph(), t, 6, reply, 11); }, NYX_ERROR_SDK_WRONGVALUE,
         "---NYX_ControlCommandCall size_in is not equal to telegram length.\r\n"},
        {"telegram pointer", [&] { return NYX_ControlCommandCall(ph(), nullptr, 5, reply, 11); },
         NYX_ERROR_SDK_BADMEMORY, "---NYX_ControlCommandCall Check pointer\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s = c = p = 7;
        EXPECT_EQ(k.call(), k.code);
        // Moves the mark on, so the next case cannot pass on a line left by this one.
        const std::string log = newLog();
        EXPECT_NE(log.find(k.line), std::string::npos) << log;
        // The transcript is not cleared between cases, so one stray telegram also fails every
        // later case.
        EXPECT_EQ(telegramsSent(), 0u);
    }
    // a refused getter with a valid first pointer leaves its outputs cleared
    EXPECT_EQ(NYX_GetTemperature(&foreign, &s, &c, &p), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(s | c | p, 0);
}

TEST_F(CommandChannel, LostConnectionSendsNothing) {
    // Only the connected bit goes; the camera stays in the list. The handle check therefore passes
    // and the refusal comes from the command call itself, as its log line shows.
    cam().strAPIManager.wConnState &= static_cast<WORD>(~NYX_CONN_CONNECTED);
    WORD mode = 9;
    EXPECT_EQ(NYX_GetTriggerMode(ph(), &mode), NYX_ERROR_SDK_INVALIDHANDLE);
    // The output is cleared even though nothing was sent.
    EXPECT_EQ(mode, 0);
    EXPECT_NE(newLog().find("---Control_Command Tried to call function, but handle is invalid.\r\n"), std::string::npos);
    EXPECT_EQ(telegramsSent(), 0u);
    // Puts the bit back before TearDown destroys the seam camera.
    cam().strAPIManager.wConnState |= NYX_CONN_CONNECTED;
}

// The I/O-failure rule: a command the camera drops is taken as unknown when
// the trigger-mode read still works.
TEST_F(CommandChannel, IoFailureProbe) {
    // Five bytes go out and 11 come back: a 4-byte head, the WORD at 4, the DWORD at 6 and the
    // checksum at 10.
    const GetSpec spec{"NYX_GetFPSExposureMode", GET_FPS_EXPOSURE_MODE, 5, 11, IoRule::Probe};
    WORD mode = 3;
    DWORD exposure = 3;
    cam().strTiming.wFPSExposureMode = 1;
    // Runs the same getter under a chosen rule. Each value names the caller's variable and the
    // field of the camera object that keeps a copy.
    auto call = [&](IoRule rule) {
        GetSpec s = spec;
        s.io = rule;
        return getValues(ph(), s,
                         {value<WORD>(4, &mode, &cam().strTiming.wFPSExposureMode),
                          value<DWORD>(6, &exposure, &cam().strTiming.dwFPSExposureTime)});
    };
    const NYX_ErrorCode io = 0x80342007u;  // I/O failure of the USB 3.0 driver

    // Drops just one exposure-mode command, so the trigger-mode read that follows is answered and
    // the failure becomes a success with zero values.
    sim()->injectFault(Fault{FaultKind::NoAnswer, GET_FPS_EXPOSURE_MODE, 0, 1});
    EXPECT_EQ(call(IoRule::Probe), 0u);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(exposure, 0u);
    EXPECT_EQ(cam().strTiming.wFPSExposureMode, 0);  // cleared as the failure left it
    std::string log = newLog();
    EXPECT_NE(log.find("---NYX_GetFPSExposureMode IOFAILURE. Trying GetTriggerMode.\r\n"), std::string::npos);
    EXPECT_NE(log.find("GET_TRIGGER_MODE"), std::string::npos);
    std::vector<nyx::sim::TranscriptEntry> tr = sim()->transcript();
    // First the dropped command without a reply, then the probe, whose code 0x0312 appears as 12
    // 03.
    ASSERT_EQ(tr.size(), 2u);
    EXPECT_FALSE(tr[0].reply.has_value());
    EXPECT_EQ(tr[1].request[0], 0x12);
    EXPECT_EQ(tr[1].request[1], 0x03);

    // the probe fails the same way: the code stands
    sim()->injectFault(Fault{FaultKind::NoAnswer, 0, 0, 2});
    EXPECT_EQ(call(IoRule::Probe), io);
    sim()->clearFaults();

    // probe only: logged and read, the code stays
    sim()->injectFault(Fault{FaultKind::NoAnswer, GET_FPS_EXPOSURE_MODE, 0, 1});
    // Throws away the lines so far; the same probe text from the earlier calls would satisfy the
    // search below.
    newLog();
    EXPECT_EQ(call(IoRule::ProbeOnly), io);
    EXPECT_NE(newLog().find("IOFAILURE. Trying GetTriggerMode."), std::string::npos);

    // other failures are not probed
    sim()->clearTranscript();
    // An error reply shows that the camera still answers, so the single transcript entry is the
    // command itself, with no probe after it.
    sim()->injectFault(Fault{FaultKind::ErrorReply, GET_FPS_EXPOSURE_MODE, 0x80031020u, 1});
    EXPECT_EQ(call(IoRule::Probe), 0x80031020u);
    EXPECT_EQ(sim()->transcript().size(), 1u);
}

// Kept at file level because the entry point is a plain function pointer and cannot carry state of
// its own.
std::vector<DWORD> g_timeouts;
PFN_Set_Timeouts g_realSetTimeouts = nullptr;
// Notes the first time-out value and passes the call on unchanged, so the library still works with
// the real setting.
NYX_ErrorCode recordTimeouts(HANDLE h, DWORD* t, DWORD size) {
    g_timeouts.push_back(*t);
    return g_realSetTimeouts(h, t, size);
}

TEST_F(CommandChannel, LongCommandTimeoutGoesBack) {
    NYX_EntryPoints& ep = cam().strAPIManager.strEntryPoints;
    g_realSetTimeouts = ep.Set_Timeouts;
    ep.Set_Timeouts = recordTimeouts;
    g_timeouts.clear();
    // The second round makes the command fail, to show that the time-out goes back on that path
    // too.
    for (const bool fail : {false, true}) {
        if (fail) sim()->injectFault(Fault{FaultKind::ErrorReply, 0, 0x80031006u, 1});
        NYX_ErrorCode r;
        {
            Frame f(ph(), "NYX_ArmCamera");
            ASSERT_TRUE(f.handle());
            // Raises the time-out for as long as the object lives. The inner block ends its life
            // before the list is checked, and r is declared outside so the result survives it.
            LongCommandTimeout longer(f.camera(), 10000);
            Reply reply;
            r = f.send(Telegram(ARM_CAMERA, 5), reply, 5);
        }
        EXPECT_EQ(r, fail ? 0x80031006u : 0u);
    }
    // Each round sets 10000 and returns to 400, whether the command worked or not.
    EXPECT_EQ(g_timeouts, (std::vector<DWORD>{10000, 400, 10000, 400}));
    ep.Set_Timeouts = g_realSetTimeouts;
}

TEST_F(CommandChannel, TriggerModeReadsAndCaches) {
    Telegram set(SET_TRIGGER_MODE, 7);
    set.u16(4, 2);
    // Sets mode 2 directly in the camera, using one buffer for telegram and reply. The copies in
    // the SDK and the caller are then given other values, so a 2 in both can only come from the
    // read.
    ASSERT_EQ(CallControlCommand(&cam(), set.data(), 7, set.data(), 7), 0u);
    WORD mode = 9;
    cam().strTiming.wTriggerMode = 7;
    EXPECT_EQ(NYX_GetTriggerMode(ph(), &mode), 0u);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(cam().strTiming.wTriggerMode, mode);
    sim()->injectFault(Fault{FaultKind::ErrorReply, GET_TRIGGER_MODE, 0x80031001u, 1});
    cam().strTiming.wTriggerMode = 7;
    EXPECT_EQ(NYX_GetTriggerMode(ph(), &mode), 0x80031001u);
    // A failed read leaves 0 in the camera object, not the old 7, so a stale mode is not mistaken
    // for a current one.
    EXPECT_EQ(cam().strTiming.wTriggerMode, 0);
}

}  // namespace
