#pragma once
// The Trunix control as the client hosts it: class identity, and the calls
// the inert stand-in recorded (for tests and for a look at what a live
// window asked of it).

#include <cstddef>

namespace outside {

inline constexpr const char* kTrunixClsid = "{B2F190F0-1FA4-4D77-9ABD-1A054D23653D}";

// Exported by libTrunix.so: writes up to capacity recorded calls as text
// lines ("1 get <text>", "2 get <int>", "3 put <int>") into out, NUL
// terminated; returns the number of calls recorded so far.
using TrunixCallLogFn = std::size_t (*)(char* out, std::size_t capacity);

}  // namespace outside
