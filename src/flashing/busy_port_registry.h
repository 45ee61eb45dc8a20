#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vexlo::flashing {

/// @brief The process-wide set of serial ports that a flash job is using right now, so that no
/// window starts a second job on a port whose job still runs (even one of a closed window).
class BusyPortRegistry {
  public:
    /// @brief A port held busy; released when the claim is released or destroyed. Move-only.
    class Claim {
      public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();

        /// @brief Gives the port free again (nothing when the claim holds none).
        void release();
        /// @brief The port held, empty when none.
        const std::string& port() const { return port_; }

      private:
        friend class BusyPortRegistry;
        Claim(BusyPortRegistry* registry, std::string port);

        BusyPortRegistry* registry_ = nullptr;
        std::string port_;
    };

    /// @brief The process's registry; it lives until the process ends (workers may outlive
    /// every window and the static destructors).
    static BusyPortRegistry& instance();

    /// @brief Marks the port busy for the claim's life; nothing when another claim holds it.
    /// An empty port name is never busy: the claim then holds nothing.
    std::optional<Claim> tryClaim(const std::string& port);
    /// @brief Whether a claim holds the port now.
    bool busy(const std::string& port) const;

    BusyPortRegistry() = default;
    BusyPortRegistry(const BusyPortRegistry&) = delete;
    BusyPortRegistry& operator=(const BusyPortRegistry&) = delete;

  private:
    void release(const std::string& port);
    static std::string key(const std::string& port);

    mutable std::mutex mutex_;
    std::set<std::string> busy_;
};

}  // namespace vexlo::flashing
