/*
 * Shows a camera's cached audio and video settings and writes edited ones back to the chosen
 * cameras. Show works in stages: if a part of the cache it needs is not valid, it queues a read
 * and returns, and a later Show carries on from there. OnApply goes the other way, copying the
 * controls into the cache of each chosen channel before it queues the command. Both rely on fixed
 * offsets between list positions and values.
 */
#include "server/ui/settings/AVSettingDlg.h"

#include "server/CameraSettingsValues.h"
#include "server/ServerSettings.h"
#include "server/channel/CameraChannel.h"
#include "server/ui/settings/PageLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace server {

CAVSettingDlg::CAVSettingDlg(CameraSheetContext& context, QWidget* parent) : CSettingsPage(context, "av", parent) {
    PageLayout layout(this, *this, 1801, 183);
    auto* resolution = Bind(kIdResolution, new QComboBox(this));
    auto* bitRate = Bind(kIdBitRate, new QComboBox(this));
    auto* frameRate = Bind(kIdFrameRate, new QComboBox(this));
    auto* compression = Bind(kIdCompression, new QComboBox(this));
    auto* ratio = Bind(kIdPIRatio, new QComboBox(this));
    layout.Row(1341, 182, resolution);
    layout.Row(1802, 184, bitRate);
    layout.Row(1804, 185, frameRate);
    layout.Row(1806, 186, compression);
    layout.Row(1808, 187, ratio);
    layout.Wide(Bind(1810, new QLabel(LangText(188), this)));
    auto* cameraAudio = Bind(kIdCameraAudio, new QCheckBox(LangText(189), this));
    auto* pcAudio = Bind(kIdPcAudio, new QCheckBox(LangText(190), this));
    layout.Wide(cameraAudio);
    layout.Wide(pcAudio);
    // An item's position is the stored bit rate index, so the order of kBitRateItems matters.
    for (const char* item : kBitRateItems) bitRate->addItem(item);
    // Positions map to values by an offset: compression 5 is item 0 and 15 is item 10; ratio 14 is
    // item 0 and 39 is item 25. Show and OnApply use the same 5 and 14, so change them together.
    for (int value = 5; value <= 15; ++value) compression->addItem(QString::number(value));
    for (int value = 14; value <= 39; ++value) ratio->addItem(QString::number(value));
    for (QWidget* control : {static_cast<QWidget*>(resolution), static_cast<QWidget*>(bitRate),
                             static_cast<QWidget*>(frameRate), static_cast<QWidget*>(compression),
                             static_cast<QWidget*>(ratio), static_cast<QWidget*>(cameraAudio),
                             static_cast<QWidget*>(pcAudio)}) {
        NotifyOnChange(control);
    }
}

void CAVSettingDlg::OnShowPage(int cameraIndex) {
    statusAsked_ = false;
    CSettingsPage::OnShowPage(cameraIndex);
}

void CAVSettingDlg::Show() {
    // This value comes from the server's settings, not from the camera, so it is shown even while
    // a read is outstanding. Without a settings object the box is unchecked.
    ControlAs<QCheckBox>(kIdPcAudio)->setChecked(context_.settings && context_.settings->pcAudio != 0);
    const ChannelSettingsCache cache = Cache();
    if (!cache.audioVideo.valid) {
        Queue(Channel(), ChannelCommand::ReadAVSettings);
        return;
    }
    // Without statusAsked_, a camera whose status never becomes valid would get a new read at each
    // Show, and its values would never appear.
    if (!cache.status.valid && !statusAsked_) {
        // The rate list needs the camera's type text: one read of it.
        statusAsked_ = true;
        Queue(Channel(), ChannelCommand::ReadStatus);
        return;
    }
    const ConsoleAVSettings& av = cache.audioVideo;
    auto* rates = ControlAs<QComboBox>(kIdFrameRate);
    if (cache.status.valid) {
        if (const auto table = ConsoleFrameRates(cache.status.cameraType)) {
            rates->clear();
            for (const int rate : *table) rates->addItem(QString::number(rate));
            // A rate that is not in the table gives -1, which leaves the list without a selection.
            rates->setCurrentIndex(rates->findText(QString::number(av.frameRate)));
        }
    }
    auto* resolution = ControlAs<QComboBox>(kIdResolution);
    resolution->clear();
    for (const std::string& item : ConsoleResolutionItems(av.resolution)) resolution->addItem(QString::fromStdString(item));
    resolution->setCurrentIndex(ConsoleResolutionItem(av.resolution));
    ControlAs<QComboBox>(kIdBitRate)->setCurrentIndex(av.bitRateIndex);
    ControlAs<QComboBox>(kIdCompression)->setCurrentIndex(av.compression - 5);
    ControlAs<QComboBox>(kIdPIRatio)->setCurrentIndex(av.pIRatio - 14);
    ControlAs<QCheckBox>(kIdCameraAudio)->setChecked(av.cameraAudioOn != 0);
}

void CAVSettingDlg::OnSelectCamera(int cameraIndex) {
    // The controls are blanked first, so the former camera's values do not stand there while the
    // new ones are read.
    for (int id : {kIdResolution, kIdBitRate, kIdFrameRate, kIdCompression, kIdPIRatio}) {
        ControlAs<QComboBox>(id)->setCurrentIndex(-1);
    }
    ControlAs<QCheckBox>(kIdCameraAudio)->setChecked(false);
    OnShowPage(cameraIndex);
}

void CAVSettingDlg::OnRefresh(int cameraIndex) {
    // Only the audio and video part is dropped; a valid status is kept, so the rate table needs no
    // second read.
    Edit(Channel(), [](ChannelSettingsCache& s) { s.audioVideo.valid = false; });
    OnShowPage(cameraIndex);
}

void CAVSettingDlg::OnApply(int cameraIndex) {
    CSettingsPage::OnApply(cameraIndex);
    statusAsked_ = false;
    auto* resolution = ControlAs<QComboBox>(kIdResolution);
    const int code = ConsoleResolutionCode(resolution->currentIndex(), resolution->count());
    const int bitRate = ControlAs<QComboBox>(kIdBitRate)->currentIndex();
    // The position is kept, not the rate, because the rate table depends on the camera type. Item
    // 2 means the third rate in each camera's own table.
    const int rateItem = ControlAs<QComboBox>(kIdFrameRate)->currentIndex();
    const int compression = ControlAs<QComboBox>(kIdCompression)->currentIndex() + 5;
    const int ratio = ControlAs<QComboBox>(kIdPIRatio)->currentIndex() + 14;
    const int cameraAudio = ControlAs<QCheckBox>(kIdCameraAudio)->isChecked() ? 1 : 0;
    const int pcAudio = ControlAs<QCheckBox>(kIdPcAudio)->isChecked() ? 1 : 0;
    for (CCameraChannel* channel : ChosenChannels()) {
        channel->EnableAudio(pcAudio);
        Edit(channel, [&](ChannelSettingsCache& s) {
            s.audioVideo.resolution = code;
            s.audioVideo.bitRateIndex = bitRate;
            // Each camera's own rate table gives the rate of the item.
            if (const auto table = ConsoleFrameRates(s.status.cameraType)) {
                // With nothing selected (-1), or a position past the end of a shorter table, the
                // cached rate stays.
                if (rateItem >= 0 && rateItem < static_cast<int>(table->size())) {
                    s.audioVideo.frameRate = (*table)[static_cast<std::size_t>(rateItem)];
                }
            }
            s.audioVideo.compression = compression;
            s.audioVideo.pIRatio = ratio;
            s.audioVideo.cameraAudioOn = cameraAudio;
            s.audioVideo.pcAudioOn = pcAudio;
            // Marked stale, so the next Show reads the camera again instead of taking these
            // entries as its state.
            s.audioVideo.valid = false;
        });
        Queue(channel, ChannelCommand::ApplyAVSettings);
    }
}

}  // namespace server
