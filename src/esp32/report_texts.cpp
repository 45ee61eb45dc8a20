#include "esp32/report_texts.h"

#include "serial/port_description.h"

namespace vexlo::flashing {

std::string fillIn(std::string_view pattern,
                   std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    std::string text;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        const std::size_t close =
            open == std::string_view::npos ? open : pattern.find('}', open + 1);
        if (close == std::string_view::npos) {
            text.append(pattern.substr(at));
            break;
        }
        text.append(pattern.substr(at, open - at));
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        const std::string* value = nullptr;
        for (const auto& [field, given] : fields) {
            if (field == name)
                value = &given;
        }
        if (value != nullptr)
            text += *value;
        else
            text.append(pattern.substr(open, close - open + 1));
        at = close + 1;
    }
    return text;
}

std::string firmwareStartedAdvice(const ReportTexts& texts, std::string_view portDescription) {
    const std::string chip = vexlo::serial::usbSerialChipNamedIn(portDescription);
    if (chip.empty())
        return texts.firmwareStarted;
    return fillIn(texts.firmwareStartedOnChip, {{"chip", chip}});
}

}  // namespace vexlo::flashing
