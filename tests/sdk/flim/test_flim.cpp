// The FLIM exports over the simulated camera: values travel in parameter
// order, optional outputs, a refusing camera, the 17-byte phase telegram and
// the invalid handle.
#include "family_fixture.h"

using namespace nyx::test;

namespace {

// Writes FLIM settings through the exports and reads them back from the simulated camera, so a
// swapped or dropped parameter shows up as a wrong value. Distinct numbers are used per position
// for that reason. Refused calls are then checked for what they leave in the outputs, and calls on
// a bad handle for sending nothing.
class Flim : public FamilyTest {};

TEST_F(Flim, ValuesRoundTripWithOptionalOutputs) {
    ASSERT_EQ(NYX_SetFlimModulationParameter(ph(), 1, 2, 3, 4), 0u);
    WORD v1 = 0, v2 = 0;
    // The last two outputs may be null, and the others are still delivered. The first one is
    // required, as the null passed for it further down shows.
    EXPECT_EQ(NYX_GetFlimModulationParameter(ph(), &v1, &v2, nullptr, nullptr), 0u);
    EXPECT_EQ(v1, 1);
    EXPECT_EQ(v2, 2);
    WORD v3 = 0, v4 = 0;
    EXPECT_EQ(NYX_GetFlimModulationParameter(ph(), &v1, &v2, &v3, &v4), 0u);
    EXPECT_EQ(v4, 4);
    clear();
    EXPECT_EQ(NYX_GetFlimModulationParameter(ph(), nullptr, &v2, &v3, &v4), 0x800A3006u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetFlimModulationParameter Check pointer\r\n"));
    EXPECT_TRUE(sent().empty());

    ASSERT_EQ(NYX_SetFlimImageProcessingFlow(ph(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0u);
    WORD f[10] = {};
    EXPECT_EQ(NYX_GetFlimImageProcessingFlow(ph(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]), 0u);
    // The ten values were sent as 1 to 10, so each position must return its index plus one.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f[i], i + 1);

    ASSERT_EQ(NYX_SetFlimMasterModulationFrequency(ph(), 40000000u), 0u);
    ASSERT_EQ(NYX_SetFlimRelativePhase(ph(), 90000u), 0u);
    DWORD freq = 0, phase = 0;
    EXPECT_EQ(NYX_GetFlimMasterModulationFrequency(ph(), &freq), 0u);
    EXPECT_EQ(NYX_GetFlimRelativePhase(ph(), &phase), 0u);
    EXPECT_EQ(freq, 40000000u);
    EXPECT_EQ(phase, 90000u);
}

TEST_F(Flim, PhaseSequenceTelegramCarriesSixWords) {
    ASSERT_EQ(NYX_SetFlimPhaseSequenceParameter(ph(), 0x1111, 0x2222, 0x3333, 0x4444), 0u);
    const std::vector<uint8_t> t = request(SET_FLIM_PHASE_SEQUENCE_PARAMS);
    // Four bytes of header, six words of 2 bytes and one closing byte give 4 + 12 + 1 = 17.
    ASSERT_EQ(t.size(), 17u);
    EXPECT_EQ(u16(t, 2), 17);
    EXPECT_EQ(u16(t, 4), 0x1111);
    EXPECT_EQ(u16(t, 10), 0x4444);
    // The setter takes four values, and the remaining two words travel as zeros. One 32-bit read
    // at offset 12 covers both.
    EXPECT_EQ(u32(t, 12), 0u);
    WORD v[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(NYX_GetFlimPhaseSequenceParameter(ph(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0u);
    EXPECT_EQ(v[3], 0x4444);
    EXPECT_EQ(v[5], 0);
}

TEST_F(Flim, RefusedReadClearsRequiredOutputsOnly) {
    failing(GET_FLIM_IMAGE_PROCESSING_FLOW, 0x80031016u);
    WORD f[10];
    // A start value of 7 separates cleared outputs from untouched ones.
    std::fill(std::begin(f), std::end(f), 7);
    EXPECT_EQ(NYX_GetFlimImageProcessingFlow(ph(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]),
              0x80031016u);
    // The first six outputs are required and are set to 0 on failure. The four optional ones keep
    // the caller's 7, so after an error they can still hold old data.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f[i], i < 6 ? 0 : 7) << i;
    // a camera without FLIM says so
    bind("scmos_rs");
    DWORD freq = 5;
    EXPECT_TRUE(NYX_IS_NOTSUPPORTED(NYX_GetFlimMasterModulationFrequency(ph(), &freq)));
    EXPECT_EQ(freq, 0u);
}

TEST_F(Flim, InvalidHandleSendsNothing) {
    int junk = 0;
    // The handle is a real address but not that of a camera, so a test for null alone would let it
    // through. The required outputs are valid, which leaves the handle as the sole reason for the
    // refusal.
    HANDLE bad = &junk;
    WORD w = 0;
    DWORD d = 0;
    const NYX_ErrorCode results[] = {
        NYX_GetFlimModulationParameter(bad, &w, &w, nullptr, nullptr),
        NYX_SetFlimModulationParameter(bad, 1, 2, 3, 4),
        NYX_GetFlimPhaseSequenceParameter(bad, &w, &w, &w, &w, nullptr, nullptr),
        NYX_SetFlimPhaseSequenceParameter(bad, 1, 2, 3, 4),
        NYX_GetFlimImageProcessingFlow(bad, &w, &w, &w, &w, &w, &w, nullptr, nullptr, nullptr, nullptr),
        NYX_SetFlimImageProcessingFlow(bad, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10),
        NYX_GetFlimMasterModulationFrequency(bad, &d),
        NYX_SetFlimMasterModulationFrequency(bad, 1),
        NYX_GetFlimRelativePhase(bad, &d),
        NYX_SetFlimRelativePhase(bad, 1),
    };
    for (NYX_ErrorCode r : results) EXPECT_EQ(r, 0xA00A3002u);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(has(newLog(), "---NYX_GetFlimRelativePhase CheckHandle\r\n"));
}

}  // namespace
