#include "params/settings_catalogue.h"

#include <initializer_list>

namespace vexlo::params {

namespace {

constexpr SettingKind I = SettingKind::Int;
constexpr SettingKind B = SettingKind::Bool;

const char* const kTravelText =
    "Determines valid machine space for soft-limits and homing search distances.";

bool isOneOf(const std::string& key, std::initializer_list<const char*> keys) {
    for (const char* listed : keys) {
        if (key == listed)
            return true;
    }
    return false;
}

// Settings the firmware stores as whole numbers: a fraction is cut off and still answered "ok".
bool keptWhole(const std::string& key) {
    return isOneOf(key, {"$0", "$1", "$2", "$3", "$10", "$23", "$26"});
}

// Settings the firmware takes as 0 although the machine cannot work with it: no steps per mm,
// no maximum rate, no acceleration, no spindle or laser power.
bool zeroStopsTheMachine(const std::string& key) {
    return isOneOf(key,
                   {"$30", "$100", "$101", "$102", "$110", "$111", "$112", "$120", "$121", "$122"});
}

std::vector<SettingRow> makeSourceRows() {
    auto row = [](const char* key, const char* label, const char* unit, const char* description,
                  SettingKind kind, double minimum, double maximum) {
        return SettingRow{key,  "",      label,   unit,           description,
                          kind, minimum, maximum, keptWhole(key), zeroStopsTheMachine(key)};
    };
    const std::string xTravel =
        std::string("Maximum X-axis travel distance from homing switch. ") + kTravelText;
    const std::string yTravel =
        std::string("Maximum Y-axis travel distance from homing switch. ") + kTravelText;
    const std::string zTravel =
        std::string("Maximum Z-axis travel distance from homing switch. ") + kTravelText;
    return {
        row("$0", "Step pulse time", "microseconds", "Sets time length per step. Minimum 3usec.", I,
            5, 15),
        row("$1", "Step idle delay", "microseconds",
            "Sets a short hold delay when stopping to let dynamics settle before disabling "
            "steppers. Value 255 keeps motors enabled with no delay.",
            I, 0, 255),
        row("$2", "Step pulse invert", "mask",
            "Inverts the step signal. Set axis bit to invert (00000ZYX).", I, 0, 7),
        row("$3", "Step direction invert", "mask",
            "Inverts the direction signal. Set axis bit to invert (00000ZYX).", I, 0, 7),
        row("$4", "Invert step enable pin", "boolean",
            "Inverts the stepper driver enable pin signal.", B, 0, 1),
        row("$5", "Invert limit pins", "boolean", "Inverts the all of the limit input pins.", B, 0,
            1),
        row("$6", "Invert probe pin", "boolean", "Inverts the probe input pin signal.", B, 0, 1),
        row("$10", "Status report options", "mask", "Alters data included in status reports.", B, 0,
            1),
        row("$11", "Junction deviation", "mm",
            "Sets how fast Grbl travels through consecutive motions. Lower value slows it down.", I,
            0, 0.1),
        row("$12", "Arc tolerance", "mm",
            "Sets the G2 and G3 arc tracing accuracy based on radial error. Beware: A very small "
            "value may effect performance.",
            I, 0, 0.1),
        row("$13", "Report in inches", "boolean",
            "Enables inch units when returning any position and rate value that is not a settings "
            "value.",
            B, 0, 1),
        row("$20", "Soft limits enable", "boolean",
            "Enables soft limits checks within machine travel and sets alarm when exceeded. "
            "Requires homing.",
            B, 0, 1),
        row("$21", "Hard limits enable", "boolean",
            "Enables hard limits. Immediately halts motion and throws an alarm when switch is "
            "triggered.",
            B, 0, 1),
        row("$22", "Homing cycle enable", "boolean",
            "Enables homing cycle. Requires limit switches on all axes.", B, 0, 1),
        row("$23", "Homing direction invert", "mask",
            "Homing searches for a switch in the positive direction. Set axis bit (00000ZYX) to "
            "search in negative direction.",
            I, 0, 7),
        row("$24", "Homing locate feed rate", "mm/min",
            "Feed rate to slowly engage limit switch to determine its location accurately.", I, 0,
            10000),
        row("$25", "Homing search seek rate", "mm/min",
            "Seek rate to quickly find the limit switch before the slower locating phase.", I, 0,
            10000),
        row("$26", "Homing switch debounce delay", "milliseconds",
            "Sets a short delay between phases of homing cycle to let a switch debounce.", I, 0,
            1000),
        row("$27", "Homing switch pull-off distance", "mm",
            "Retract distance after triggering switch to disengage it. Homing will fail if switch "
            "isn't cleared.",
            I, 0, 10000),
        row("$28", "Spindle frequency", "Hz",
            "It is used to modify the output frequency of the spindle. It is suitable for "
            "laser/CNC. \n(Note: After modification, it may cause permanent damage to the "
            "spindle, please confirm the value and then modify)",
            I, 0, 10000),
        row("$30", "Maximum spindle speed", "RPM",
            "Maximum spindle speed. Sets PWM to 100% duty cycle.", I, 0, 10000),
        row("$31", "Minimum spindle speed", "RPM",
            "Minimum spindle speed. Sets PWM to 0.4% or lowest duty cycle.", I, 0, 10000),
        row("$32", "Laser mode enable", "boolean",
            "Laser mode: motion keeps going while the laser power changes, and the laser is "
            "switched off whenever motion stops. A laser machine needs it on.",
            B, 0, 1),
        row("$100", "X-axis travel resolution", "steps/mm",
            "X-axis travel resolution in steps per millimeter.", I, 0, 10000),
        row("$101", "Y-axis travel resolution", "steps/mm",
            "Y-axis travel resolution in steps per millimeter.", I, 0, 10000),
        row("$102", "Z-axis travel resolution", "steps/mm",
            "Z-axis travel resolution in steps per millimeter.", I, 0, 10000),
        row("$110", "X-axis maximum rate", "mm/min", "X-axis maximum rate. Used as G0 rapid rate.",
            I, 0, 10000),
        row("$111", "Y-axis maximum rate", "mm/min", "Y-axis maximum rate. Used as G0 rapid rate.",
            I, 0, 10000),
        row("$112", "Z-axis maximum rate", "mm/min", "Z-axis maximum rate. Used as G0 rapid rate.",
            I, 0, 10000),
        row("$120", "X-axis acceleration", "mm/sec^2",
            "X-axis acceleration. Used for motion planning to not exceed motor torque and lose "
            "steps.",
            I, 0, 10000),
        row("$121", "Y-axis acceleration", "mm/sec^2",
            "Y-axis acceleration. Used for motion planning to not exceed motor torque and lose "
            "steps.",
            I, 0, 10000),
        row("$122", "Z-axis acceleration", "mm/sec^2",
            "Z-axis acceleration. Used for motion planning to not exceed motor torque and lose "
            "steps.",
            I, 0, 10000),
        row("$130", "X-axis maximum travel", "mm", xTravel.c_str(), I, 0, 10000),
        row("$131", "Y-axis maximum travel", "mm", yTravel.c_str(), I, 0, 10000),
        row("$132", "Z-axis maximum travel", "mm", zTravel.c_str(), I, 0, 10000),
    };
}

}  // namespace

const std::vector<SettingRow>& sourceSettingRows() {
    static const std::vector<SettingRow> rows = makeSourceRows();
    return rows;
}

SettingsCatalogue::SettingsCatalogue(const Translate& translate) : rows_(sourceSettingRows()) {
    if (!translate)
        return;
    for (SettingRow& row : rows_) {
        row.key = translate(row.key);
        row.label = translate(row.label);
        row.unit = translate(row.unit);
        row.description = translate(row.description);
    }
}

const SettingRow* SettingsCatalogue::find(const std::string& key) const {
    int index = indexOf(key);
    return index < 0 ? nullptr : &rows_[static_cast<std::size_t>(index)];
}

int SettingsCatalogue::indexOf(const std::string& key) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

bool SettingsCatalogue::setValue(const std::string& key, const std::string& value) {
    int index = indexOf(key);
    if (index < 0)
        return false;
    rows_[static_cast<std::size_t>(index)].value = value;
    return true;
}

std::size_t SettingsCatalogue::apply(const std::vector<SettingAssignment>& assignments) {
    std::size_t taken = 0;
    for (const SettingAssignment& assignment : assignments) {
        if (setValue(assignment.key, assignment.value))
            ++taken;
    }
    return taken;
}

}  // namespace vexlo::params
