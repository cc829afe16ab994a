// Record files as they come from disks and other machines: the duration
// reading and the index check must take any bytes.

#include "player/AvFileSource.h"
#include "player/RecordFileTimes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/av_record_file_fuzz.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        player::AvFileSeconds(path);
        player::AviFileSeconds(path);
        if (const auto index = common::ReadAvIndex(fd)) player::CAvFileSource::IndexFitsFile(fd, index->entries);
    }
    ::close(fd);
    ::unlink(path);
    return 0;
}
