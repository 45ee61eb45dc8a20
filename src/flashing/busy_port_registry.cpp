#include "flashing/busy_port_registry.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vexlo::flashing {

BusyPortRegistry::Claim::Claim(BusyPortRegistry* registry, std::string port)
    : registry_(registry), port_(std::move(port)) {}

BusyPortRegistry::Claim::Claim(Claim&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), port_(std::move(other.port_)) {
    other.port_.clear();
}

BusyPortRegistry::Claim& BusyPortRegistry::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        registry_ = std::exchange(other.registry_, nullptr);
        port_ = std::move(other.port_);
        other.port_.clear();
    }
    return *this;
}

BusyPortRegistry::Claim::~Claim() {
    release();
}

void BusyPortRegistry::Claim::release() {
    if (registry_ != nullptr)
        registry_->release(port_);
    registry_ = nullptr;
    port_.clear();
}

BusyPortRegistry& BusyPortRegistry::instance() {
    // Never destroyed: a detached worker may still give its port back while the process exits.
    static BusyPortRegistry* const registry = new BusyPortRegistry();
    return *registry;
}

std::string BusyPortRegistry::key(const std::string& port) {
#ifdef _WIN32
    // COM5 and com5 name the same device on Windows.
    std::string upper = port;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
#else
    return port;
#endif
}

std::optional<BusyPortRegistry::Claim> BusyPortRegistry::tryClaim(const std::string& port) {
    if (port.empty())
        return Claim{};
    std::lock_guard lock(mutex_);
    if (!busy_.insert(key(port)).second)
        return std::nullopt;
    return Claim(this, port);
}

bool BusyPortRegistry::busy(const std::string& port) const {
    std::lock_guard lock(mutex_);
    return busy_.count(key(port)) != 0;
}

void BusyPortRegistry::release(const std::string& port) {
    std::lock_guard lock(mutex_);
    busy_.erase(key(port));
}

}  // namespace vexlo::flashing
