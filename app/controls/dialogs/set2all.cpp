/*
 * Converts between a packed setting and six check boxes. SetBits spreads the bits over the flags
 * before the dialog runs, the data exchange moves the flags to and from the boxes, and Bits packs
 * them again.
 */
#include "controls/dialogs/set2all.h"

#include "controls/dialogs/dialogsmodule.h"
#include "qt/exchange.h"

namespace {
constexpr int kTemplateSet2all = 504;
// The check box of each bit.
constexpr std::array<int, 6> kChecks = {2026, 2014, 2016, 2018, 2019, 2020};
}  // namespace

CSet2All::CSet2All(QWidget* parent) : nyx::qt::Dialog(VelmoraDialogsModule(), kTemplateSet2all, parent) {}

// Bits above 5 are dropped: 0x45 sets flags 0 and 2, and Bits then returns 5.
void CSet2All::SetBits(std::uint32_t bits) {
    for (std::size_t n = 0; n < m_Flags.size(); ++n) m_Flags[n] = (bits >> n) & 1u;
}

std::uint32_t CSet2All::Bits() const {
    std::uint32_t bits = 0;
    for (std::size_t n = 0; n < m_Flags.size(); ++n)
        if (m_Flags[n]) bits |= 1u << n;
    return bits;
}

void CSet2All::doDataExchange(nyx::qt::DataExchange& dx) {
    for (std::size_t n = 0; n < kChecks.size(); ++n) nyx::qt::ddxCheck(dx, kChecks[n], m_Flags[n]);
}
