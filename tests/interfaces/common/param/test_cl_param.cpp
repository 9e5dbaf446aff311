// vq4_cl_param.ini as the interface libraries read it: comments, any letter
// case, hexadecimal before decimal, per-board keys that win over the ones for
// all boards and never leak to other boards, and values out of range.
#include "cl_param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nyx::cl;

namespace {

GeneralParams general(const std::string& text, bool attachKeys = true, std::vector<ParamNote>* notesOut = nullptr)
{
    GeneralParams p;
    std::vector<ParamNote> notes;
    readGeneralKeys(ParamText(text), attachKeys, p, notes);
    if (notesOut) *notesOut = notes;
    return p;
}

VQ4_CLTransferParam transfer(const std::string& text, int port, std::vector<ParamNote>* notesOut = nullptr)
{
    VQ4_CLTransferParam rec{9600, 80000000, 0, 1, 0};
    std::vector<ParamNote> notes;
    readTransferKeys(ParamText(text), port, rec, notes);
    if (notesOut) *notesOut = notes;
    return rec;
}

bool hasNote(const std::vector<ParamNote>& notes, DWORD level, const std::string& text)
{
    for (const auto& n : notes)
        if (n.level == level && n.text == text) return true;
    return false;
}

TEST(ClParam, CommentsCaseAndNumberForms)
{
    struct Case {
        const char* text;
        DWORD general;
        int maxbufDriver;
        int imageWait;
    } const cases[] = {
        {"general=0x3", 3, 8, 2},
        {"GENERAL=12", 12, 8, 2},
        {"GENERAL=0x10\r\nGENERAL=5", 0x10, 8, 2},         // the first occurrence counts
        {"GENERAL=5\nGENERAL=0x20", 0x20, 8, 2},           // the hexadecimal form before the decimal one
        {"// GENERAL=1\nMAXBUF_DRIVER=16 // comment", 0, 16, 2},
        {"MAXBUF_DRIVER=16// GENERAL=1", 0, 16, 2},
        {"IMAGE_WAIT_TIME=1", 0, 8, 2},
        {"IMAGE_WAIT_TIME=10", 0, 8, 10},
        {"IMAGE_WAIT_TIME=   10", 0, 8, 10},                // blanks before a decimal number
        {"MAXBUF_DRIVER=\nGENERAL=1", 1, 8, 2},            // no number: unchanged
        {"MAXBUF_DRIVER=16\n//GENERAL=1", 0, 16, 2},       // a last comment line without line end
        {"XGENERAL=4\nMY_MAXBUF_DRIVER=3", 0, 8, 2},       // only whole keys
    };
    for (const auto& c : cases) {
        const GeneralParams p = general(c.text);
        EXPECT_EQ(p.general_bits, c.general) << c.text;
        EXPECT_EQ(p.maxbuf[0], c.maxbufDriver) << c.text;
        EXPECT_EQ(p.image_wait_time, c.imageWait) << c.text;
    }
    // GENERAL and BUFFERENTRY_COUNT only at attach
    const GeneralParams p = general("GENERAL=3\nBUFFERENTRY_COUNT=64\nMAXMEM_ROLLING=128", false);
    EXPECT_EQ(p.general_bits, 0u);
    EXPECT_EQ(p.bufferentry_count, 32);
    EXPECT_EQ(p.maxmem[1], 128);
}

TEST(ClParam, StripCommentsKeepsTextBeforeAComment)
{
    EXPECT_EQ(ParamText::stripComments("A=1 // x\r\n//B=2\r\nC=3"), "A=1 \r\nC=3\r\n");
    EXPECT_EQ(ParamText::stripComments("A=1\n// B=2"), "A=1\n\r\n");
    EXPECT_EQ(ParamText::stripComments(""), "");
}

TEST(ClParam, BoardKeysWinAndStayWithTheirBoard)
{
    // a board's key is a key of its own: it never counts for the other boards
    EXPECT_EQ(transfer("BOARD01_CLBAUDRATE=115200", 1).Baudrate, 115200u);
    EXPECT_EQ(transfer("BOARD01_CLBAUDRATE=115200", 0).Baudrate, 9600u);
    EXPECT_EQ(transfer("BOARD01_CLBAUDRATE=115200", 2).Baudrate, 9600u);
    const char* both = "CLBAUDRATE=38400\nBOARD01_CLBAUDRATE=115200\n";
    EXPECT_EQ(transfer(both, 1).Baudrate, 115200u);
    EXPECT_EQ(transfer(both, 0).Baudrate, 38400u);
    EXPECT_EQ(transfer(both, 9).Baudrate, 38400u);
    const char* after = "BOARD01_CLBAUDRATE=115200\nCLBAUDRATE=38400\n";
    EXPECT_EQ(transfer(after, 1).Baudrate, 115200u);
    EXPECT_EQ(transfer(after, 3).Baudrate, 38400u);

    EXPECT_EQ(transfer("CLCCLINE=0X10", 0).CCline, 16u);
    EXPECT_EQ(transfer("CLCCLINE=16", 0).CCline, 16u);
    EXPECT_EQ(transfer("clccline=0x10", 0).CCline, 16u);
    EXPECT_EQ(transfer("CLDATAFORMAT=0x105\nBOARD00_CLTRANSMIT=1", 0).DataFormat, 0x105u);
    EXPECT_EQ(transfer("CLDATAFORMAT=0x105\nBOARD00_CLTRANSMIT=1", 0).Transmit, 1u);
    EXPECT_EQ(transfer("CLCLOCKFREQUENCY=40000000", 4).ClockFrequency, 40000000u);
    // baud rate and clock are decimal only
    EXPECT_EQ(transfer("CLBAUDRATE=0x9600", 0).Baudrate, 9600u);

    std::vector<ParamNote> notes;
    transfer("CLBAUDRATE=38400\nCLTRANSMIT=0x301", 0, &notes);
    EXPECT_TRUE(hasNote(notes, 0x10000, "get file Parameters for all Boards"));
    EXPECT_TRUE(hasNote(notes, 0x10000, "get file Parameters for Board 0"));
    EXPECT_TRUE(hasNote(notes, 0x10000, "file baudrate 38400"));
    EXPECT_TRUE(hasNote(notes, 0x10000, "file Transmit 769 0x301"));
}

TEST(ClParam, ValuesOutOfRangeAreClampedOrRefusedWithANote)
{
    std::vector<ParamNote> notes;
    GeneralParams p = general("MAXMEM_DRIVER=99999999999999999999\n"
                              "MAXMEM_GLOBAL=-5\n"
                              "BUFFERENTRY_COUNT=0\n"
                              "MAXBUF_ROLLING=100000\n"
                              "IMAGE_WAIT_TIME=0x7FFFFFFF\n"
                              "THREAD_PRIORITY=-15\n"
                              "GENERAL=0x123456789\n",
                              true, &notes);
    const GeneralParams d;
    EXPECT_EQ(p.maxmem[0], d.maxmem[0]);
    EXPECT_TRUE(hasNote(notes, 1, "get_param_file: maxmem_driver value does not fit, ignored"));
    EXPECT_EQ(p.maxmem[2], d.maxmem[2]);
    EXPECT_TRUE(hasNote(notes, 1, "get_param_file: maxmem_global -5 below 1, ignored"));
    EXPECT_EQ(p.bufferentry_count, 32);
    EXPECT_EQ(p.maxbuf[1], 4096);
    EXPECT_TRUE(hasNote(notes, 1, "get_param_file: maxbuf_rolling 100000 above 4096, set to 4096"));
    EXPECT_EQ(p.image_wait_time, 360000);
    EXPECT_EQ(p.thread_priority, -15);
    EXPECT_EQ(p.general_bits, 0u);
    EXPECT_TRUE(hasNote(notes, 1, "get_param_file: general_bits value does not fit, ignored"));

    VQ4_CLTransferParam rec = transfer("CLBAUDRATE=12345\nCLCLOCKFREQUENCY=99999999999\nCLCCLINE=-1", 0, &notes);
    EXPECT_EQ(rec.Baudrate, 9600u);  // only the five rates a camera takes
    EXPECT_TRUE(hasNote(notes, 1, "get_param_file: CLBAUDRATE 12345 not supported, ignored"));
    EXPECT_EQ(rec.ClockFrequency, 80000000u);
    EXPECT_EQ(rec.CCline, 0u);

    // binary bytes are text like any other: keys before and after them are found
    std::string bin = "GENERAL=0x2\n";
    bin += std::string("\0\x01\xff\x80 //\x00", 9);
    bin += "\nMAXBUF_DRIVER=9\n";
    p = general(bin);
    EXPECT_EQ(p.general_bits, 2u);
    EXPECT_EQ(p.maxbuf[0], 9);
}

}  // namespace
