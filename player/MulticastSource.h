#pragma once
// Source type 6 ("mcast"): kept in the type table, but no multicast stream
// form exists for it, so its thread returns at once; nothing is opened and
// nothing is received.

#include "player/StreamSource.h"

namespace player {

class CMulticastSource : public CStreamSource {
public:
    using CStreamSource::CStreamSource;
    ~CMulticastSource() override { CMulticastSource::Stop(); }

    int Run() override { return 0; }
};

}  // namespace player
