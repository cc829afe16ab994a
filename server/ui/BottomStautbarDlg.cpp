/*
 * Shows the selected camera's state and the time in a row of labels. The device tree sets the
 * channel, and a timer started in the constructor rebuilds the texts from it, so a new selection
 * appears at the next tick. Notices have their own label, which the timer leaves alone. The labels
 * have no layout object; each resize places them by hand.
 */
#include "server/ui/BottomStautbarDlg.h"

#include "server/DataManager.h"
#include "server/channel/CameraChannel.h"

#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <ctime>

namespace server {

namespace {
constexpr int kStringChannel = 106;
constexpr int kStringAddressLabel = 194;
constexpr int kStringAddress = 208;
constexpr int kStringFrameRate = 248;
constexpr int kStringClock = 249;
constexpr int kStringBitRate = 250;
}  // namespace

CBottomStautbarDlg::CBottomStautbarDlg(const platform::Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock) {
    setAutoFillBackground(true);
    for (int id : {kIdCamera, kIdAddress, kIdRates, kIdClock, kIdNotice}) Bind(id, new QLabel(this));
    ControlAs<QLabel>(kIdNotice)->setStyleSheet("color: #b00000");
    ControlAs<QLabel>(kIdCamera)->setText(LangText(kStringChannel) + ":");
    ControlAs<QLabel>(kIdAddress)->setText(LangText(kStringAddressLabel) + ":");
    ControlAs<QLabel>(kIdRates)->setText(LangText(kStringFrameRate));
    ControlAs<QLabel>(kIdClock)->setText(LangText(kStringClock) + ClockText());
    connect(&timer_, &QTimer::timeout, this, [this] { UpdateTexts(); });
    timer_.start(kTimerMs);
    // Set last: until then a resize event returns early instead of placing labels that may not
    // exist yet.
    layoutReady_ = true;
}

QString CBottomStautbarDlg::BitRateText(std::int32_t bytesPerSecond) {
    // Widened to 64 bits before the multiplication: 300000000 x 8 would overflow 32 bits, while
    // the result, 2343750, fits again. The division drops the rest, so 100 bytes a second shows as
    // 0kbps.
    return QString::asprintf("%dkbps", static_cast<std::int32_t>(std::int64_t{bytesPerSecond} * 8 / 1024));
}

QString CBottomStautbarDlg::ClockText() const {
    const auto local = clock_.LocalNow();
    // Without a local time the label shows only its caption.
    if (!local) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &*local);
    return QString::fromLatin1(text);
}

void CBottomStautbarDlg::UpdateTexts() {
    QString camera = LangText(kStringChannel) + ": ";
    QString address = LangText(kStringAddress) + ": ";
    QString rates = LangText(kStringFrameRate);
    // With no channel the captions stay and the values are left blank.
    if (selected_) {
        // Every camera type gets the device tree's label.
        camera += QString::fromStdString(CDataManager::CameraEntryLabel(selected_->Camera()));
        address += QString::fromStdString(selected_->Address());
        rates += QString::number(selected_->GetFrameRate()) + LangText(kStringBitRate) +
                 BitRateText(selected_->GetBitRate());
    } else {
        rates += ": ";
    }
    ControlAs<QLabel>(kIdCamera)->setText(camera);
    ControlAs<QLabel>(kIdAddress)->setText(address);
    ControlAs<QLabel>(kIdRates)->setText(rates);
    ControlAs<QLabel>(kIdClock)->setText(LangText(kStringClock) + ClockText());
}

// The text stays until the next call replaces it; an empty one clears it.
void CBottomStautbarDlg::ShowNotice(const QString& text) { ControlAs<QLabel>(kIdNotice)->setText(text); }

QString CBottomStautbarDlg::Text(int id) const {
    const auto* label = ControlAs<QLabel>(id);
    // An id with no label gives an empty text.
    return label ? label->text() : QString();
}

void CBottomStautbarDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!layoutReady_) return;
    const int cx = width();
    Control(kIdCamera)->setGeometry(0, 0, 200, kHeight);
    Control(kIdAddress)->setGeometry(210, 0, 250, kHeight);
    Control(kIdRates)->setGeometry(470, 0, 250, kHeight);
    Control(kIdClock)->setGeometry(cx - 200, 0, 200, kHeight);
    // Fills the space between the rates and the clock, keeping 10 pixels free: at width 1280 it
    // runs from 730 to 1070 and the clock starts at 1080. Below 940 its width is held at 0 instead
    // of going negative.
    Control(kIdNotice)->setGeometry(730, 0, std::max(0, cx - 940), kHeight);
}

void CBottomStautbarDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape do nothing here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepting the event keeps it from travelling on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace server
