#pragma once
// The skin window a session may draw its frame with. Sessions make one at
// each start; no kind creates its window yet, so it holds nothing.

namespace dravon {

class RodeViza {
  public:
    RodeViza() = default;
    RodeViza(const RodeViza&) = delete;
    RodeViza& operator=(const RodeViza&) = delete;
};

}  // namespace dravon
