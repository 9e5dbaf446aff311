// simulation.ini: where it is read from, its sections, and bad entries.
#include "sim/simulation.h"
#include "sim/profile.h"
#include "test_env.h"

#include "os/folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace nyx::sim;

// The tests of this group share one Simulation::instance(), so each begins with a load of its own
// and relies on that load replacing the cameras, ports and errors left by the one before.
TEST(SimFile, BuiltinDefaultWhenTheFileIsAbsent)
{
    // The variable outranks the common folder, so one inherited from the shell would change which
    // path the next lines work on.
    unsetenv("NYX_SIMULATION");
    // Must stay an ASSERT: the next line deletes whatever file this path names, so a path outside
    // the common folder has to end the test first.
    ASSERT_EQ(simulationFilePath(), nyx::os::commonAppDataDir() + "/simulation.ini");
    std::remove(simulationFilePath().c_str());
    auto& sim = Simulation::instance();
    // A missing file at the default place is no error: load() still returns true, and the empty
    // source() tells that the built-in set-up is in use. A path passed explicitly behaves
    // differently, see UnreadableFileFallsBackWithAnError.
    ASSERT_TRUE(sim.load());
    EXPECT_TRUE(sim.errors().empty());
    EXPECT_EQ(sim.source(), "");
    auto boards = sim.boards();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].type, "me4");
    auto cam = sim.boardCamera(0, 0);
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->profile().kind, "ccd");
    EXPECT_EQ(cam->profile().ramPages > 0, true);
    EXPECT_FALSE(sim.boardCamera(0, 1));
    EXPECT_FALSE(sim.interfaceCamera("USB3", 0));
}

TEST(SimFile, ReadFromTheCommonFolderOrFromNyxSimulation)
{
    unsetenv("NYX_SIMULATION");
    const std::string common = nyx::os::commonAppDataDir() + "/simulation.ini";
    ASSERT_TRUE(nyx::test::writeFile(common, "[Camera.a]\nProfile=scmos_gs\n[Interface.USB3]\nPort3=a\n"));
    auto& sim = Simulation::instance();
    ASSERT_TRUE(sim.load());
    EXPECT_EQ(sim.source(), common);
    // The section says USB3 and the query usb3: interface names match whatever their case. Port0=B
    // further down checks the same for a camera name given to a port.
    ASSERT_TRUE(sim.interfaceCamera("usb3", 3));
    // Only Port3 is given, yet the count is 4, as it covers ports 0 to 3 and not just those with a
    // camera.
    EXPECT_EQ(sim.interfacePortCount("USB3"), 4u);
    // The built-in board is not mixed into a set-up read from a file; without a [Board.n] section
    // there is none.
    EXPECT_TRUE(sim.boards().empty());

    const std::string other = nyx::test::makeTempDir() + "/mine.ini";
    ASSERT_TRUE(nyx::test::writeFile(other, "[Camera.b]\nProfile=ccd\nSerialNumber=0x99\n[Interface.GigE]\nPort0=B\n"));
    setenv("NYX_SIMULATION", other.c_str(), 1);
    // The file in the common folder still exists here, so this load also shows that NYX_SIMULATION
    // wins when both are present.
    ASSERT_TRUE(sim.load());
    EXPECT_EQ(sim.source(), other);
    auto cam = sim.interfaceCamera("gige", 0);
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->profile().serialNumber, 0x99u);
    // Port 3 came from the first file; finding it now would mean the second load had added to the
    // old set-up instead of replacing it.
    EXPECT_FALSE(sim.interfaceCamera("USB3", 3));
    // The environment belongs to the whole process: left set, it would lead a later load() without
    // a path to this test's file.
    unsetenv("NYX_SIMULATION");
}

// Settings are kept per serial number: cameras of one kind without their
// own number still get distinct ones, and never one another camera names.
TEST(SimFile, CamerasWithoutASerialNumberGetDistinctOnes)
{
    auto& sim = Simulation::instance();
    // Camera c claims 1002 in a section after a and b, so numbers given to those two must also
    // avoid one that is named later in the file. Camera d has another profile, which extends the
    // check across kinds.
    ASSERT_TRUE(sim.loadText("[Camera.a]\nProfile=ccd\n[Camera.b]\nProfile=ccd\n[Camera.c]\nProfile=ccd\n"
                             "SerialNumber=1002\n[Camera.d]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=a\n"
                             "Port1=b\nPort2=c\nPort3=d\n"));
    std::vector<uint32_t> serials;
    // The order of this list fixes the indexes used below: serials[2] is camera c.
    for (const char* n : {"a", "b", "c", "d"}) {
        auto cam = sim.camera(n);
        ASSERT_TRUE(cam) << n;
        serials.push_back(cam->profile().serialNumber);
    }
    EXPECT_EQ(serials[2], 1002u);  // a number of the file is kept
    for (size_t i = 0; i < serials.size(); ++i)
        for (size_t j = i + 1; j < serials.size(); ++j) EXPECT_NE(serials[i], serials[j]) << i << " " << j;
}

TEST(SimFile, ProfileOverridesAndTimeScale)
{
    auto& sim = Simulation::instance();
    // Mixed case is deliberate: Profile=CCD has to find the ccd profile, the lookup below asks for
    // "C", and the MAC address mixes upper and lower hex digits. The values also cover
    // hexadecimal, zero and negative numbers.
    ASSERT_TRUE(sim.loadText("[Camera.c]\nProfile=CCD\nCameraType=0x0100\nName=Bench camera\n"
                             "ErrorDevice=0\nSensorTemp=-150\nTimeScale=250\nFirmwareVersion=77\n"
                             "MacAddress=00-1a-2B-3c-4D-5e\n"));
    EXPECT_TRUE(sim.errors().empty());
    auto cam = sim.camera("C");
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->profile().cameraType, 0x0100);
    EXPECT_EQ(cam->profile().cameraName, "Bench camera");
    EXPECT_EQ(cam->profile().errorDevice, 0);
    EXPECT_EQ(cam->profile().sensorTemp, -150);
    EXPECT_EQ(cam->profile().firmwareVersion, 77u);
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(std::memcmp(cam->profile().macAddress, mac, 6), 0);
    EXPECT_DOUBLE_EQ(cam->timeScale(), 250.0);
}

// Bad entries are reported and skipped; everything else still loads. A bad
// override costs only its own key: the camera stays, with its profile's value.
TEST(SimFile, BadEntriesGetClearErrors)
{
    auto& sim = Simulation::instance();
    // Fifteen faults, one message each. SerialNumber=12abc must not be read as 12,
    // SensorTemp=40000 is a number but out of range, and HotPixels=1:2 3-4 starts with a valid
    // pair. [Board.3] yields one message for its type and none for its valid port line.
    ASSERT_TRUE(sim.loadText("[Camera.good]\nProfile=scmos_rs\n"
                             "[Camera.noprofile]\nSerialNumber=1\n"
                             "[Camera.weird]\nProfile=ccd7\n"
                             "[Camera.badnum]\nProfile=ccd\nSerialNumber=12abc\nSensorTemp=-30\n"
                             "[Camera.badtemp]\nProfile=ccd\nSensorTemp=40000\nSerialNumber=77\n"
                             "[Camera.badscale]\nProfile=ccd\nTimeScale=-1\n"
                             "[Camera.shortmac]\nProfile=ccd\nMacAddress=00-1A-2B-3C-4D\n"
                             "[Camera.longmac]\nProfile=ccd\nMacAddress=00-1A-2B-3C-4D-5E-6F\n"
                             "[Camera.badbaud]\nProfile=ccd\nBaudRate=14400\nCameraTemp=30\n"
                             "[Camera.badhot]\nProfile=ccd\nHotPixels=1:2 3-4\n"
                             "[Interface.USB3]\nPort0=good\nPort1=ghost\nPortX=good\nPort64=good\n"
                             "[Board.3]\nType=matrox\nPort0=good\n"
                             "[Board.99]\nPort0=good\n"
                             "[Something]\nA=1\n"));
    auto errors = sim.errors();
    // The exact count catches surplus messages, which the searches below cannot see.
    EXPECT_EQ(errors.size(), 15u);
    // Looks for the text in any message, so the order in which errors are reported is not fixed by
    // this test.
    auto has = [&](const std::string& part) {
        for (const auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("[Camera.noprofile] Profile missing"));
    EXPECT_TRUE(has("unknown profile 'ccd7'"));
    EXPECT_TRUE(has("[Camera.badnum] SerialNumber=12abc: not a number in range; ignored"));
    EXPECT_TRUE(has("SensorTemp=40000"));
    EXPECT_TRUE(has("TimeScale=-1"));
    EXPECT_TRUE(has("MacAddress=00-1A-2B-3C-4D: not six"));
    EXPECT_TRUE(has("MacAddress=00-1A-2B-3C-4D-5E-6F: not six"));
    EXPECT_TRUE(has("[Camera.badbaud] BaudRate=14400"));
    EXPECT_TRUE(has("[Camera.badhot] HotPixels=1:2 3-4"));
    EXPECT_TRUE(has("Port1=ghost: no such camera"));
    EXPECT_TRUE(has("PortX"));
    EXPECT_TRUE(has("Port64"));
    EXPECT_TRUE(has("Type=matrox"));
    EXPECT_TRUE(has("[Board.99]"));
    EXPECT_TRUE(has("[Something] unknown section"));
    // The names come sorted and without the "Camera." prefix. Of the ten camera sections,
    // noprofile and weird are absent: without a usable profile there is no camera at all.
    EXPECT_EQ(sim.cameraNames(), (std::vector<std::string>{"badbaud", "badhot", "badnum", "badscale", "badtemp",
                                                           "good", "longmac", "shortmac"}));
    EXPECT_TRUE(sim.interfaceCamera("USB3", 0));
    EXPECT_FALSE(sim.interfaceCamera("USB3", 1));
    EXPECT_TRUE(sim.boards().empty());

    // each camera keeps the rest of its section and the profile's value of the bad key
    const Profile ccd = *builtinProfile("ccd");
    // Here the good key follows the bad one, in badtemp it precedes nothing but comes after the
    // bad SensorTemp too: reading has to go on past a rejected key.
    EXPECT_EQ(sim.camera("badnum")->profile().sensorTemp, -30);
    // With its own entry rejected, badnum gets an assigned number, which must not be the 77 that
    // badtemp names.
    EXPECT_NE(sim.camera("badnum")->profile().serialNumber, 77u);
    EXPECT_EQ(sim.camera("badtemp")->profile().sensorTemp, ccd.sensorTemp);
    EXPECT_EQ(sim.camera("badtemp")->profile().serialNumber, 77u);
    EXPECT_DOUBLE_EQ(sim.camera("badscale")->timeScale(), 1.0);
    const uint8_t zero[6] = {};
    // Five valid bytes were given before the address proved too short; none of them may end up in
    // the profile.
    EXPECT_EQ(std::memcmp(sim.camera("shortmac")->profile().macAddress, zero, 6), 0);
    EXPECT_EQ(sim.camera("badbaud")->profile().clBaudRate, ccd.clBaudRate);
    EXPECT_EQ(sim.camera("badbaud")->profile().cameraTemp, 30);
    // The valid 1:2 is dropped along with 3-4: a list is taken whole or not at all.
    EXPECT_TRUE(sim.camera("badhot")->profile().hotPixels.empty());
}

// Entries that would be silently useless are named: a camera on a board
// port the board does not have, and keys nobody reads (a misspelt override).
TEST(SimFile, PortsABoardLacksAndUnknownKeysAreNamed)
{
    auto& sim = Simulation::instance();
    // Both boards have ports 0 and 1, so Port3 and Port2 are refused, while Port5 of the interface
    // is accepted: the two-port limit belongs to these board types.
    ASSERT_TRUE(sim.loadText("[Camera.a]\nProfile=ccd\nSerialNumbr=5\n"
                             "[Camera.b]\nProfile=scmos_rs\n"
                             "[Board.0]\nType=me4\nPort0=a\nPort3=b\nRuntme=5.1.4\n"
                             "[Board.1]\nType=nat\nPort1=b\nPort2=a\n"
                             "[Interface.USB3]\nPort5=a\nSpeed=5\n"));
    const std::vector<std::string> errors = sim.errors();
    auto has = [&](const std::string& part) {
        for (const auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_EQ(errors.size(), 5u);
    EXPECT_TRUE(has("[Board.0] Port3=b: a board of type me4 has ports 0..1 only; camera b is not reachable"));
    EXPECT_TRUE(has("[Board.1] Port2=a: a board of type nat has ports 0..1 only"));
    EXPECT_TRUE(has("[Camera.a] SerialNumbr: unknown key; ignored"));
    EXPECT_TRUE(has("[Board.0] Runtme: unknown key; ignored"));
    EXPECT_TRUE(has("[Interface.USB3] Speed: unknown key; ignored"));
    // what could be used still is
    EXPECT_EQ(sim.boardCamera(0, 0), sim.camera("a"));
    // Camera b was refused on board 0 only; its valid entry on board 1 still works.
    EXPECT_EQ(sim.boardCamera(1, 1), sim.camera("b"));
    EXPECT_EQ(sim.boardCamera(0, 3), nullptr);
    // The same object as on board 0, port 0: one camera may be wired to several ports, and each
    // leads to it rather than to a copy.
    EXPECT_EQ(sim.interfaceCamera("USB3", 5), sim.camera("a"));
    ASSERT_EQ(sim.boards().size(), 2u);
    EXPECT_EQ(sim.boards()[0].ports.size(), 1u);
    // Puts the built-in set-up back, so that this one does not linger in the shared instance.
    sim.loadBuiltinDefault();
}

// A simulation file with an entry it cannot use says which one where the
// user of the program sees it (the standard error), not only in the list.
TEST(SimFile, AnUnusableEntryOfTheFileIsNamed)
{
    auto& sim = Simulation::instance();
    const std::string ini = nyx::test::makeTempDir() + "/simulation.ini";
    ASSERT_TRUE(nyx::test::writeFile(ini, "[Camera.cam0]\nProfile=ccd\nSerialNumber=12abc\n[Interface.USB3]\nPort0=cam0\n"));
    ::testing::internal::CaptureStderr();
    sim.load(ini);
    // Fetching the text also ends the capture, so it comes before the checks, whose own output
    // then is not swallowed.
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("[Camera.cam0] SerialNumber=12abc"), std::string::npos) << told;
    EXPECT_NE(told.find(ini), std::string::npos) << told;
    sim.loadBuiltinDefault();
}

TEST(SimFile, UnreadableFileFallsBackWithAnError)
{
    auto& sim = Simulation::instance();
    // Unlike an absent default file, a path the caller names must exist: the result is false and
    // one error is kept, though the built-in set-up is loaded all the same.
    EXPECT_FALSE(sim.load(nyx::test::makeTempDir() + "/missing.ini"));
    ASSERT_EQ(sim.errors().size(), 1u);
    EXPECT_NE(sim.errors()[0].find("cannot be read"), std::string::npos);
    EXPECT_TRUE(sim.boardCamera(0, 0));
}

// A colour-filter camera: the sensor type word of the description, bit 0 set.
TEST(SimFile, SensorTypeOverrideMakesAColourCamera)
{
    auto& sim = Simulation::instance();
    // 70000 does not fit a 16-bit word (at most 65535), so it has to be rejected and not cut down
    // to its low bits.
    ASSERT_TRUE(sim.loadText("[Camera.col]\nProfile=ccd\nSensorType=0x0011\n[Camera.bad]\nProfile=ccd\nSensorType=70000\n"));
    auto cam = sim.camera("col");
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->profile().desc.sensorType, 0x0011);
    EXPECT_EQ(sim.camera("bad")->profile().desc.sensorType, builtinProfile("ccd")->desc.sensorType);
    ASSERT_EQ(sim.errors().size(), 1u);
}

// The head EEPROM a camera powers up with: a 512-byte image beside the file
// (or anywhere by full path); a wrong file is reported and leaves it blank.
TEST(SimFile, EepromFileFillsTheHeadEepromAtPowerUp)
{
    const std::string dir = nyx::test::makeTempDir("eeprom");
    std::string image(512, '\0');
    // The values wrap at 256 (i = 51 gives 258, stored as 2) and take in every byte value, so a
    // read that stops at a zero byte or alters line ends would show.
    for (int i = 0; i < 512; ++i) image[static_cast<std::size_t>(i)] = static_cast<char>(i * 5 + 3);
    ASSERT_TRUE(nyx::test::writeFile(dir + "/head.bin", image));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/short.bin", image.substr(0, 100)));
    const std::string ini = dir + "/sim.ini";
    // The relative names are resolved against the folder of this file, which is why the test loads
    // from disk and not with loadText.
    ASSERT_TRUE(nyx::test::writeFile(ini, "[Camera.rel]\nProfile=ccd\nEepromFile=head.bin\n"
                                          "[Camera.abs]\nProfile=ccd\nEepromFile=" + dir + "/head.bin\n"
                                          "[Camera.short]\nProfile=ccd\nEepromFile=short.bin\n"
                                          "[Camera.none]\nProfile=ccd\nEepromFile=missing.bin\n"));
    auto& sim = Simulation::instance();
    // True although two entries are bad: the result tells that the file was read, and errors()
    // tells what in it was unusable.
    EXPECT_TRUE(sim.load(ini));
    const auto errors = sim.errors();
    ASSERT_EQ(errors.size(), 2u);
    // Checking by index relies on the errors following the order of the sections: short comes
    // before none.
    EXPECT_NE(errors[0].find("[Camera.short] EepromFile=short.bin: not a 512-byte EEPROM image; EEPROM left blank"),
              std::string::npos);
    EXPECT_NE(errors[1].find("[Camera.none] EepromFile=missing.bin: no such file"), std::string::npos);
    const std::vector<uint8_t> expected(image.begin(), image.end());
    EXPECT_EQ(sim.camera("rel")->eeprom(), expected);
    EXPECT_EQ(sim.camera("abs")->eeprom(), expected);
    // The 100 bytes that short.bin does have are not copied in; the EEPROM is zero over its full
    // 512 bytes.
    EXPECT_EQ(sim.camera("short")->eeprom(), std::vector<uint8_t>(512, 0));  // the camera itself is there
    // non-volatile: a power cycle keeps it
    sim.camera("rel")->powerCycle();
    EXPECT_EQ(sim.camera("rel")->eeprom(), expected);
}

// Hot pixels of the sensor read at full scale in every frame; a malformed
// list is reported and the camera has none.
TEST(SimFile, HotPixelsReadAtFullScale)
{
    auto& sim = Simulation::instance();
    // Each entry is column:row, and the two spaces between the entries must not produce an empty
    // third one.
    ASSERT_TRUE(sim.loadText("[Camera.hot]\nProfile=ccd\nHotPixels=10:20  3:0\n"
                             "[Camera.bad]\nProfile=ccd\nHotPixels=10-20\n"));
    ASSERT_EQ(sim.errors().size(), 1u);
    EXPECT_NE(sim.errors()[0].find("HotPixels=10-20"), std::string::npos);
    EXPECT_TRUE(sim.camera("bad")->profile().hotPixels.empty());
    auto cam = sim.camera("hot");
    ASSERT_TRUE(cam);
    ASSERT_EQ(cam->profile().hotPixels.size(), 2u);
    uint16_t w = 0, h = 0;
    cam->imageSize(w, h);
    std::vector<uint16_t> frame(size_t(w) * h);
    // The buffer size is passed in bytes, two per pixel. The ASSERT keeps the checks below from
    // judging a frame that was never rendered.
    ASSERT_GT(cam->renderFrame(5, frame.data(), frame.size() * 2), 0u);
    // Pixel 10:20 lies at row 20, column 10, hence 20 * w + 10. Full scale is 0x3FFF shifted left
    // by two, which gives 0xFFFC.
    EXPECT_EQ(frame[20 * w + 10], 0xFFFC);  // 14 bits, upper-aligned
    EXPECT_EQ(frame[3], 0xFFFC);
    // The neighbour must stay below full scale; otherwise a wholly saturated frame would pass the
    // two checks above.
    EXPECT_NE(frame[20 * w + 11], 0xFFFC);
}
