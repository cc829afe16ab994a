// emap_view_probe: the e-map view arithmetic, a line in, a line out.
//   fit W H CW CH                          -> Z CX0 CY0 CX CY LEFT TOP SW SH
//   draw W H CW CH Z CX CY                 -> CX CY LEFT TOP SW SH
//   map W H CW CH Z CX CY PX PY            -> X Y
//   icon W H CW CH Z CX CY X Y             -> SX SY | hidden
//   band M W H CW CH Z CX CY DX DY UX UY   -> Z CX CY
//   wheel Z DELTA                          -> Z
// Z is printed with %.17g. An empty client area prints "empty" ("-1 -1" for
// map). A line that cannot be read prints "error: ..." and the exit status
// becomes 1.
#include "common/EMapView.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: emap_view_probe < commands\n"
    "Reads one command a line and prints one answer a line:\n"
    "  fit W H CW CH                         -> Z CX0 CY0 CX CY LEFT TOP SW SH\n"
    "  draw W H CW CH Z CX CY                -> CX CY LEFT TOP SW SH\n"
    "  map W H CW CH Z CX CY PX PY           -> X Y\n"
    "  icon W H CW CH Z CX CY X Y            -> SX SY | hidden\n"
    "  band M W H CW CH Z CX CY DX DY UX UY  -> Z CX CY\n"
    "  wheel Z DELTA                         -> Z\n"
    "An empty client area prints \"empty\" (map: \"-1 -1\").\n";

std::string Zoom(double z) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", z);
    return text;
}

// Reads n integers after the command word (one of them may be a zoom).
bool ReadInts(std::istringstream& in, std::vector<std::int32_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        long long value = 0;
        if (!(in >> value) || value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        out.push_back(static_cast<std::int32_t>(value));
    }
    return true;
}

bool ReadZoom(std::istringstream& in, double& zoom) { return static_cast<bool>(in >> zoom) && std::isfinite(zoom) && zoom > 0; }

bool AtEnd(std::istringstream& in) {
    std::string rest;
    return !(in >> rest);
}

std::string Answer(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    if (!(in >> command)) return "error: empty line";
    std::vector<std::int32_t> a;
    common::EMapViewState view;
    const auto readView = [&]() {  // W H CW CH Z CX CY
        if (!ReadInts(in, a, 4) || !ReadZoom(in, view.zoom)) return false;
        std::vector<std::int32_t> centre;
        if (!ReadInts(in, centre, 2)) return false;
        view.centreX = centre[0];
        view.centreY = centre[1];
        return true;
    };
    const std::string bad = "error: bad arguments for " + command;
    if (command == "fit") {
        if (!ReadInts(in, a, 4) || !AtEnd(in)) return bad;
        const auto source = common::EMapPrepareDrawing(view, a[0], a[1], a[2], a[3]);
        if (!source) return "empty";
        // Step 1's centre is the picture's middle; the stored one follows the clamp.
        return Zoom(view.zoom) + " " + std::to_string(a[0] / 2) + " " + std::to_string(a[1] / 2) + " " +
               std::to_string(view.centreX) + " " + std::to_string(view.centreY) + " " + std::to_string(source->left) +
               " " + std::to_string(source->top) + " " + std::to_string(source->width) + " " +
               std::to_string(source->height);
    }
    if (command == "draw") {
        if (!readView() || !AtEnd(in)) return bad;
        const auto source = common::EMapPrepareDrawing(view, a[0], a[1], a[2], a[3]);
        if (!source) return "empty";
        return std::to_string(view.centreX) + " " + std::to_string(view.centreY) + " " +
               std::to_string(source->left) + " " + std::to_string(source->top) + " " +
               std::to_string(source->width) + " " + std::to_string(source->height);
    }
    if (command == "map") {
        if (!readView() || !ReadInts(in, a, 2) || !AtEnd(in)) return bad;
        const auto p = common::EMapScreenToMap(view, a[0], a[1], a[2], a[3], a[4], a[5]);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    if (command == "icon") {
        if (!readView() || !ReadInts(in, a, 2) || !AtEnd(in)) return bad;
        const auto source = common::EMapPrepareDrawing(view, a[0], a[1], a[2], a[3]);
        if (!source) return "empty";
        const auto p = common::EMapIconPoint(*source, view.zoom, a[0], a[1], a[4], a[5]);
        if (!p) return "hidden";
        return std::to_string(p->x) + " " + std::to_string(p->y);
    }
    if (command == "band") {
        std::vector<std::int32_t> mode;
        if (!ReadInts(in, mode, 1) || !readView() || !ReadInts(in, a, 4) || !AtEnd(in)) return bad;
        if (common::EMapClientEmpty(a[2], a[3])) return "empty";
        common::EMapBandZoom(view, mode[0], a[0], a[1], a[2], a[3], {a[4], a[5]}, {a[6], a[7]});
        return Zoom(view.zoom) + " " + std::to_string(view.centreX) + " " + std::to_string(view.centreY);
    }
    if (command == "wheel") {
        double zoom = 0;
        if (!ReadZoom(in, zoom) || !ReadInts(in, a, 1) || !AtEnd(in)) return bad;
        return Zoom(common::EMapWheelZoom(zoom, a[0]));
    }
    return "error: unknown command " + command;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string arg = argv[1];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "emap_view_probe: unexpected argument '" << arg << "'\n" << kUsage;
        return 2;
    }
    int status = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const std::string answer = Answer(line);
        if (answer.rfind("error:", 0) == 0) status = 1;
        std::cout << answer << '\n' << std::flush;
    }
    return status;
}
