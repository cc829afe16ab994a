#pragma once
// The keyboard codes hosts and cameras expect: a Qt key and its virtual-key
// code (the numbering of the Windows keyboard interface).

namespace player {

// 0 for a key without a code.
int VirtualKeyOf(int qtKey);
// The Qt key of a virtual-key code; 0 for a code without one.
int QtKeyOf(int virtualKey);

}  // namespace player
