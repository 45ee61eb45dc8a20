#include "params/loader_sign.h"

namespace vexlo::params {

LoaderSign loaderSignIn(std::string_view heard) {
    // The link hands on ASCII alone, so the loader's SLIP frames (0xC0) never reach this far;
    // its boot text does.
    for (std::string_view sign : {"waiting for download", "DOWNLOAD_BOOT"}) {
        if (heard.find(sign) != std::string_view::npos)
            return LoaderSign::BootText;
    }
    return LoaderSign::None;
}

}  // namespace vexlo::params
