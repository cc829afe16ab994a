/*
 * Creates the DVR control and turns the results of its calendar and file searches from the
 * library's types into the plain ones of IDeviceWindow.
 */
#include "client/devices/DvrWindow.h"

#include <cstring>

namespace client {

std::unique_ptr<CDvrWindow> CDvrWindow::Create(QWidget* parent, platform::WindowId parentId,
                                               unsigned controlId, const QRect& rect) {
    auto window = std::make_unique<dravon::CDravonCtrl>();
    // Any value but 1 counts as failure, and the unique_ptr then destroys the control.
    if (window->Create(rect, parent, parentId, controlId) != 1) return nullptr;
    return std::make_unique<CDvrWindow>(std::move(window));
}

int CDvrWindow::GetVideoFileCalendar(int year, int month, int day, std::array<std::uint32_t, 3>& masks) {
    long days[3] = {0, 0, 0};
    const int result = window_->GetVideoFileCalendar(year, month, day, days[0], days[1], days[2]);
    // Keeps the low 32 bits of each long. The masks are overwritten whatever the result, and are
    // zero where the call left days untouched.
    for (std::size_t i = 0; i < masks.size(); ++i) masks[i] = static_cast<std::uint32_t>(days[i]);
    return result;
}

bool CDvrWindow::GetSearchAVFileList(int year, int month, int day, std::vector<DvrFileEntry>& files) {
    files.clear();
    int count = 0;
    hisi_file* list = nullptr;
    const int result = window_->GetSearchAVFileList(year, month, day, &count, &list);
    // A null list or a count of 0 leaves files empty.
    for (int i = 0; list != nullptr && i < count; ++i) {
        const hisi_file& f = list[i];
        DvrFileEntry entry;
        entry.startHour = f.startHour, entry.startMinute = f.startMinute, entry.startSecond = f.startSecond;
        entry.endHour = f.endHour, entry.endMinute = f.endMinute, entry.endSecond = f.endSecond;
        entry.size = f.size;
        entry.value = f.value;
        // The length is bounded by the array, so a name that fills it without a terminating zero
        // is still read correctly.
        entry.name.assign(f.name, strnlen(f.name, sizeof f.name));
        files.push_back(std::move(entry));
    }
    // Freed only after the loop, as the entries have their own copies by then.
    if (list != nullptr) window_->FreeSearchAVFileList(list);
    return result > 0;
}

}  // namespace client
