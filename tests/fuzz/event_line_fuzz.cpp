// Motion and GPIO alarm lines as a camera's event channel sends them: any
// bytes must be read without going past the line, and what is read must fit
// the records the host gets.

#include "player/MotionRegions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    static player::CMotionRegions regions;
    regions.Set(0, 0, 0, 720, 576);
    regions.Set(7, 100, 100, 300, 200);
    bool indicator = false;
    if (const auto hits = regions.OnMotionLine(line, 1, indicator)) {
        if (hits->regions.empty() || hits->regions.size() > 16) std::abort();
    }
    if (const auto gpio = player::ParseGpioLine(line)) {
        if (gpio->inputs.size() > 255) std::abort();
    }
    return 0;
}
