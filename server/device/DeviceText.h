#pragma once
// Text rules shared by the device clients: the fixed-field cuts of device
// lines, the check that keeps outside text from adding lines or arguments to
// a command, and the C-library style number reading the devices' replies use.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/SafeValue.h"

namespace server {

// The longest prefix of text that fits maxBytes bytes without splitting a
// UTF-8 character (platform::FixedText's cut).
std::string CutText(std::string_view text, size_t maxBytes);


// Like atoi: leading blanks, an optional sign, then digits up to the first
// non-digit; 0 when there are none. Clamped to the int range.
int LeadingInt(std::string_view text);

// True when text starts with a decimal number in the atoi sense (at least one
// digit after optional blanks and sign); the value goes to *value and the
// number of bytes used to *used.
bool ScanInt(std::string_view text, int* value, size_t* used);

// A dotted IPv4 address: four decimal parts 0..255 and nothing else.
bool IsDottedIPv4(std::string_view text);

using platform::EqualsNoCase;
using platform::IsSafeValue;
using platform::StartsWithNoCase;

}  // namespace server
