// The camera head's EEPROM: its contents and the test controls around it.
#include "sim/camera.h"

#include <algorithm>

namespace nyx::sim {

namespace {
constexpr uint32_t kProgramEepromFailed = 90;
constexpr uint32_t kReadEepromFailed = 92;
}  // namespace

// Scans the faults in the order they were injected and uses the first that matches direction and
// address; 0 means no fault. It takes no lock, while the methods below change the same list under
// mutex_, so the caller has to hold it.
uint32_t Camera::Internal::takeEepromFault(bool write, uint16_t address)
{
    for (auto it = eepromFaults.begin(); it != eepromFaults.end(); ++it) {
        if (it->write != write || it->address != address) continue;
        const uint32_t number = it->number ? it->number : (write ? kProgramEepromFailed : kReadEepromFailed);
        // Only a positive count runs down. The erase invalidates the entry, which is why its
        // number was read before.
        if (it->count > 0 && --it->count == 0) eepromFaults.erase(it);
        return number;
    }
    return 0;
}

void Camera::setEeprom(const uint8_t* data, size_t n)
{
    std::lock_guard lock(mutex_);
    // A shorter image leaves the remaining bytes as they were; excess input is dropped.
    std::copy_n(data, std::min(n, sizeof in_->eeprom), in_->eeprom);
}

std::vector<uint8_t> Camera::eeprom() const
{
    std::lock_guard lock(mutex_);
    return {std::begin(in_->eeprom), std::end(in_->eeprom)};
}

void Camera::injectEepromFault(const EepromFault& f)
{
    std::lock_guard lock(mutex_);
    // An entry with count 0 would never run down in takeEepromFault.
    if (f.count != 0) in_->eepromFaults.push_back(f);
}

void Camera::clearEepromFaults()
{
    std::lock_guard lock(mutex_);
    in_->eepromFaults.clear();
}

void Camera::setEepromStuck(int address)
{
    std::lock_guard lock(mutex_);
    in_->eepromStuck = address;
}

}  // namespace nyx::sim
