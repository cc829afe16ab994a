// Runs one of the player's picture filters over raw yuv420p pictures (Y, U,
// V; chroma (W+1)/2 x (H+1)/2, as ffmpeg writes -pix_fmt yuv420p), for
// tests, benchmark scripts and people.

#include "player/MotionDetector.h"
#include "player/PictureFilters.h"
#include "player/PictureLayout.h"
#include "player/PostProc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using player::PictureLayout;
using Buffer = std::vector<std::uint8_t>;

// Printed to stdout with exit code 0 for --help, and to stderr after the message by Fail(). Keep
// it in step with the option chain and the two filter lists in main().
const char* const kUsage =
    "usage: picture_filter FILTER --size WxH [--prev FILE] [--next FILE] [--strength N] [--table N]\n"
    "                      [--threshold N] [--region I:L,T,R,B]... IN OUT\n"
    "FILTER: deblock highlight blend-even blend-odd lowpass-even lowpass-odd lowpass-all-odd\n"
    "        lowpass-moving yadif rotate blur sharpen chroma temporal motion\n"
    "IN holds raw yuv420p pictures; OUT gets the filtered pictures in the same form.\n"
    "  --prev/--next  one picture each: the saved pictures of lowpass-moving (prev) and yadif\n"
    "  --strength N   deblock strength (default 12)\n"
    "  --table N      chroma table 1-3 (chroma)\n"
    "  --threshold N  block mean difference that counts as motion (temporal, motion)\n"
    "  --region I:L,T,R,B  enabled region I (0-15) in 720 x 576 units (motion, repeatable)\n"
    "motion prints \"fired F R\" (picture index, region) for each event; OUT may be \"-\".\n";

// Ends the program with code 2, which scripts can tell from the 1 returned when the context or the
// output file fails. Being [[noreturn]], it lets the code after a check use the value without an
// else. std::exit() does not destroy main()'s locals, so it is called before the filter context is
// made.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "picture_filter: " << message << "\n" << kUsage;
    std::exit(2);
}

// Accepts text that is a decimal number to its end and within low..high, and leaves value alone
// otherwise. With 0..255, "12" is stored, while "12x" (end stops at x), "300" and the empty string
// are refused. The range is tested on the long, before the cast could cut it.
bool ParseInt(const std::string& text, int& value, int low, int high) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

std::optional<Buffer> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function named data.
    Buffer data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// Our buffers are laid out Y, V, U; the files are Y, U, V. Filters treat the
// chroma planes alike, so the file's order is kept and planes[1] is U.
player::PicturePlanes PlanesOf(std::uint8_t* picture, const PictureLayout& layout) {
    // Points into the caller's buffer without copying, so the result is valid as long as that
    // buffer is neither freed nor resized. For 320 x 240 the luma takes 76800 bytes and each
    // chroma plane 160 x 120 = 19200, which puts planes[1] at 76800 and planes[2] at 96000.
    player::PicturePlanes p;
    p.planes[0] = picture;
    p.planes[1] = picture + layout.LumaSize();
    p.planes[2] = picture + layout.LumaSize() + layout.ChromaSize();
    p.width = layout.width;
    p.height = layout.height;
    p.lumaStride = layout.width;
    p.chromaStride = layout.ChromaWidth();
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string sizeText, prevPath, nextPath;
    // table 0 lies outside the accepted 1-3 and so means "not given". For the threshold 0 is a
    // legal value, hence the separate haveThreshold.
    int strength = 12, table = 0, threshold = -1;
    bool haveThreshold = false;
    player::MotionRegionArray regions{};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i, so the loop skips the word it returns. That word is taken as it stands, even
        // when it begins with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value for " + arg);
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--size") {
            sizeText = value();
        } else if (arg == "--prev") {
            prevPath = value();
        } else if (arg == "--next") {
            nextPath = value();
        } else if (arg == "--strength") {
            if (!ParseInt(value(), strength, 0, 255)) Fail("bad --strength");
        } else if (arg == "--table") {
            if (!ParseInt(value(), table, 1, 3)) Fail("bad --table (1-3)");
        } else if (arg == "--threshold") {
            if (!ParseInt(value(), threshold, 0, 255)) Fail("bad --threshold (0-255)");
            haveThreshold = true;
        } else if (arg == "--region") {
            const std::string text = value();
            int index = 0, l = 0, t = 0, r = 0, b = 0;
            char tail = 0;
            // The %c catches anything behind the last number: "3:0,0,720,576" converts 5 items and
            // passes, "3:0,0,720,576x" converts 6 and fails, as does a trailing blank. The index
            // is checked here because it subscripts the array below.
            if (std::sscanf(text.c_str(), "%d:%d,%d,%d,%d%c", &index, &l, &t, &r, &b, &tail) != 5 || index < 0 ||
                index >= player::kMotionRegionCount)
                Fail("bad --region " + text + " (I:L,T,R,B with I 0-15)");
            // A repeated index replaces the earlier region; indexes not named keep their zeroed
            // entry.
            regions[static_cast<std::size_t>(index)] = player::MotionRegion{2, l, t, r, b};
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            Fail("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) Fail("expected FILTER IN OUT");
    const std::string filter = positional[0], inPath = positional[1], outPath = positional[2];

    // The numbers are the modes DeinterlaceFilter() takes. Modes 6 and 7 are tested by number
    // further down, because they need saved pictures.
    static const std::map<std::string, int> kDeinterlace = {
        {"blend-even", 1},      {"blend-odd", 2}, {"lowpass-even", 3}, {"lowpass-odd", 4},
        {"lowpass-all-odd", 5}, {"lowpass-moving", 6}, {"yadif", 7}};
    static const char* const kOthers[] = {"deblock", "highlight", "rotate", "blur", "sharpen", "chroma", "temporal", "motion"};
    bool known = kDeinterlace.count(filter) != 0;
    for (const char* name : kOthers) known = known || filter == name;
    if (!known) Fail("unknown filter " + filter);

    int width = 0, height = 0;
    {
        const auto x = sizeText.find('x');
        // Splits at the first x, so "720x576x2" fails when ParseInt() meets "576x2". Both numbers
        // are parsed before IsAllowedPictureSize() sees them, thanks to the order of the || terms.
        if (sizeText.empty() || x == std::string::npos || !ParseInt(sizeText.substr(0, x), width, 1, 1 << 16) ||
            !ParseInt(sizeText.substr(x + 1), height, 1, 1 << 16) || !player::IsAllowedPictureSize(width, height))
            Fail("bad or missing --size WxH");
    }
    if ((filter == "temporal" || filter == "motion") && !haveThreshold) Fail(filter + " needs --threshold");
    if (filter == "chroma" && table == 0) Fail("chroma needs --table 1-3");
    if (outPath == "-" && filter != "motion") Fail("OUT may be \"-\" only for motion");

    const PictureLayout layout{width, height};
    const std::size_t pictureSize = layout.TotalSize();
    auto input = ReadFile(inPath);
    if (!input) Fail("cannot read " + inPath);
    // An empty file would pass the remainder test with 0 pictures, so it is refused by name. At
    // 320 x 240 a picture has 115200 bytes, and a file of 345600 holds three.
    if (input->empty() || input->size() % pictureSize != 0)
        Fail(inPath + " is not a whole number of " + sizeText + " pictures");
    auto readOne = [&](const std::string& path, const char* option) {
        if (path.empty()) Fail(filter + " needs " + option);
        auto data = ReadFile(path);
        if (!data) Fail("cannot read " + path);
        if (data->size() != pictureSize) Fail(path + " is not one " + sizeText + " picture");
        return *data;
    };

    // Declared outside the block below because the context's slots get pointers into these
    // buffers, not copies. They must stay unchanged until PostProcFree().
    Buffer prev, next;
    player::PostProcContext* context = nullptr;
    const auto mode = kDeinterlace.find(filter);
    if (mode != kDeinterlace.end() || filter == "deblock" || filter == "highlight") {
        if (mode != kDeinterlace.end() && mode->second == 6) prev = readOne(prevPath, "--prev");
        if (mode != kDeinterlace.end() && mode->second == 7) {
            prev = readOne(prevPath, "--prev");
            next = readOne(nextPath, "--next");
        }
        context = player::PostProcCreate(width, height, width, layout.ChromaWidth());
        if (context == nullptr) {
            std::cerr << "picture_filter: cannot create the filter context\n";
            return 1;
        }
        if (!prev.empty()) {
            const auto p = PlanesOf(prev.data(), layout);
            // Dereferencing mode is valid here: prev is filled for modes 6 and 7 alone, so a
            // non-empty prev implies that the filter was found in the map.
            auto& slot = mode->second == 6 ? context->mode6Previous : context->mode7Previous;
            for (int i = 0; i < 3; ++i) slot.planes[i] = p.planes[i];
        }
        if (!next.empty()) {
            const auto p = PlanesOf(next.data(), layout);
            for (int i = 0; i < 3; ++i) context->mode7Next.planes[i] = p.planes[i];
        }
    }

    const std::size_t count = input->size() / pictureSize;
    Buffer output(input->size());
    player::CMotionDetector detector;
    std::vector<Buffer> freeList;
    std::size_t pictureIndex = 0;
    player::MotionRegionFlags fired{};
    player::CMotionDetector::Events events;
    events.regions = &regions;
    events.fired = &fired;
    // Captures pictureIndex by reference, which is why the index is declared before the loop and
    // not in it: each line shows the picture being processed, counted from 0.
    events.onFired = [&](int region) { std::cout << "fired " << pictureIndex << " " << region << "\n"; };

    for (pictureIndex = 0; pictureIndex < count; ++pictureIndex) {
        std::uint8_t* in = input->data() + pictureIndex * pictureSize;
        std::uint8_t* out = output.data() + pictureIndex * pictureSize;
        // Gives the filters that work in place their input, and leaves the original bytes in
        // whatever a filter does not write, such as the chroma under SharpenLuma(). For motion
        // this copy is the whole output.
        std::memcpy(out, in, pictureSize);
        const auto o = PlanesOf(out, layout);
        if (context != nullptr) {
            player::PostProcFilter run = mode != kDeinterlace.end() ? player::DeinterlaceFilter(mode->second)
                                         : filter == "deblock"    ? &player::PostProcDeblock
                                                                  : &player::PostProcHighlightEdges;
            run(context, o.planes[0], o.planes[1], o.planes[2], strength);
        } else if (filter == "rotate") {
            player::Rotate180(o);
        } else if (filter == "blur") {
            player::Blur3x3(PlanesOf(in, layout), o);
        } else if (filter == "sharpen") {
            player::SharpenLuma(in, out, width, height, width);
        } else if (filter == "chroma") {
            // In the file's order planes[2] is V and planes[1] is U, so V is passed before U here,
            // unlike in the calls above.
            player::RescaleChroma(table, o.planes[2], o.planes[1], layout.ChromaWidth(), layout.ChromaHeight(),
                                  layout.ChromaWidth());
        } else {
            Buffer copy;
            // The detector takes each buffer by move and gets freeList by reference; this loop
            // only takes buffers out of the list. A recycled buffer saves an allocation, and
            // resize() covers both it and a new empty one. Only luma is copied in, so the chroma
            // part holds zeros or older bytes.
            if (!freeList.empty()) {
                copy = std::move(freeList.back());
                freeList.pop_back();
            }
            copy.resize(pictureSize);
            std::memcpy(copy.data(), in, layout.LumaSize());
            const bool temporal = filter == "temporal";
            // The two uses exclude each other: temporal passes the output picture and no events,
            // motion passes the events and no output picture.
            detector.DetectMotionAndFilter(std::move(copy), width, height, threshold, temporal ? out : nullptr, width,
                                           temporal ? nullptr : &events, freeList);
        }
    }
    player::PostProcFree(context);
    std::cout.flush();

    if (outPath != "-") {
        std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
        // Closed before the test, because buffered bytes may reach the disk only now; a full disk
        // then still shows up as a failure and exit code 1.
        file.close();
        if (!file) {
            std::cerr << "picture_filter: cannot write " << outPath << "\n";
            return 1;
        }
    }
    return 0;
}
