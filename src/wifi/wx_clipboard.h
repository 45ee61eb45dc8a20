#pragma once

#include "wifi/clipboard.h"

namespace vexlo::wifi {

/// @brief The system clipboard through wxWidgets (GUI thread only).
class WxClipboard : public Clipboard {
  public:
    bool putText(const std::string& text) override;
};

}  // namespace vexlo::wifi
