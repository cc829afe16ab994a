/*
 * Shows and applies a StarDot camera's resolution and frame rate. Cached values select items in
 * two fixed lists, or a read is queued when they are not current. Apply changes the selected
 * channel's cache in place, marks it not current and queues the write.
 */
#include "server/ui/settings/StarDotAvSettingDlg.h"

#include "server/CameraSettingsValues.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QComboBox>

namespace server {

namespace {

// Items follow the order of kStarDotFrameRates, and OnApply() uses the item index as an index into
// that table, so the order must stay the same.
void FillRates(QComboBox* rates) {
    rates->clear();
    for (const int rate : kStarDotFrameRates) rates->addItem(QString::number(rate));
    rates->setCurrentIndex(-1);
}

}  // namespace

CStarDotAvSettingDlg::CStarDotAvSettingDlg(CameraSheetContext& context, QWidget* parent)
    : CSettingsPage(context, "stardot image", parent) {
    PageLayout layout(this, *this, 1801, 183);
    auto* resolution = Bind(kIdResolution, new QComboBox(this));
    for (const char* item : kStarDotResolutions) resolution->addItem(item);
    resolution->setCurrentIndex(-1);
    auto* rates = Bind(kIdFrameRate, new QComboBox(this));
    FillRates(rates);
    layout.Row(1341, 182, resolution);
    layout.Row(1804, 185, rates);
    NotifyOnChange(rates);
}

void CStarDotAvSettingDlg::Show() {
    const ChannelSettingsCache cache = Cache();
    if (!cache.starDotImage.valid) {
        Queue(Channel(), ChannelCommand::ReadAVSettings);
        return;
    }
    auto* resolution = ControlAs<QComboBox>(kIdResolution);
    const int item = cache.starDotImage.resolution;
    resolution->setCurrentIndex(item >= 0 && item < resolution->count() ? item : -1);
    auto* rates = ControlAs<QComboBox>(kIdFrameRate);
    FillRates(rates);
    // findText() gives -1 for a rate that is not in the table, which leaves the box blank.
    rates->setCurrentIndex(rates->findText(QString::number(cache.starDotImage.frameRate)));
}

void CStarDotAvSettingDlg::OnSelectCamera(int cameraIndex) {
    // Blanks both boxes so the previous camera's choices are not shown while the new one's are
    // read.
    ControlAs<QComboBox>(kIdResolution)->setCurrentIndex(-1);
    ControlAs<QComboBox>(kIdFrameRate)->setCurrentIndex(-1);
    OnShowPage(cameraIndex);
}

void CStarDotAvSettingDlg::OnRefresh(int cameraIndex) {
    Edit(Channel(), [](ChannelSettingsCache& s) { s.starDotImage.valid = false; });
    OnShowPage(cameraIndex);
}

void CStarDotAvSettingDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    const int resolution = ControlAs<QComboBox>(kIdResolution)->currentIndex();
    const int rateItem = ControlAs<QComboBox>(kIdFrameRate)->currentIndex();
    Edit(Channel(), [&](ChannelSettingsCache& s) {
        s.starDotImage.resolution = resolution;
        // With no rate chosen the index is -1 and the cached rate stays as it was; the check also
        // keeps the table access in range.
        if (rateItem >= 0 && rateItem < static_cast<int>(kStarDotFrameRates.size())) {
            s.starDotImage.frameRate = kStarDotFrameRates[static_cast<std::size_t>(rateItem)];
        }
        // While this stays false, the next Show(), such as the one after the reply, queues a read
        // instead of showing these values.
        s.starDotImage.valid = false;
    });
    Queue(Channel(), ChannelCommand::ApplyAVSettings);
}

}  // namespace server
