// What a test may know about the machine it runs on, read apart from the code
// under test. Kernels and hypervisors report the processor in their own way:
// tests compare with the processor's own answer, never with the kernel's.
#pragma once

#include <string>

namespace nyx::test {

// The processor's brand string from CPUID leaves 0x80000002-4, blanks at
// both ends removed; "" where the processor has no brand string.
std::string cpuidBrandString();
// Whether CPUID reports a time-stamp counter (leaf 1, EDX bit 4).
bool cpuidHasTimeStampCounter();

// The "model name" the kernel reports, for messages only. Read from the file
// named by NYX_TEST_CPUINFO when set (so a run can stand in for a machine
// whose kernel names the processor otherwise), else from /proc/cpuinfo.
std::string kernelProcessorName();

}  // namespace nyx::test
