#pragma once
// Builds the index of an .av file that has no usable trailer by walking its
// records from the start, on a thread of its own with its own descriptor,
// while the file plays. When it is done it hands the entries to the source
// and tells the control's window.

#include "relay/common/MyThread.h"

#include <string>

namespace player {

class CAvFileSource;

class CAvIndexBuilder final : public relay::CMyThread {
public:
    CAvIndexBuilder(CAvFileSource& source, std::string path, std::uint32_t firstTime);
    ~CAvIndexBuilder() override;
    int Run() override;

private:
    CAvFileSource& source_;
    std::string path_;
    std::uint32_t firstTime_;
};

}  // namespace player
