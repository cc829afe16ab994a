/*
 * Turns a type word into a modal Qt message box and the pressed button back into an id, or lets an
 * installed hook answer instead. The low four bits choose the buttons and the next four the icon,
 * each masked out separately; the hook is global and guarded by a mutex.
 */
#include "platform/qt/MessageBoxService.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex g_hookMutex;
MessageBoxHook g_hook;

QMessageBox::Icon IconOf(unsigned type) {
    // Masking drops the button bits: 0x24 gives 0x20, the question icon, while its low bits, 4,
    // choose Yes and No in ShowMessageBox.
    switch (type & 0xF0u) {
        case kMbIconError:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconWarning:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned type) {
    MessageBoxHook hook;
    {
        // The hook runs on a copy after the lock is released, so it may replace itself through
        // SetMessageBoxHook.
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) return hook(MessageBoxRequest{text, caption, type});

    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, parent);
    // The answer for a box closed without a button; it must be one of the buttons shown, so each
    // set with a refusing button changes it.
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (type & 0x0Fu) {
        case kMbOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            escape = QMessageBox::Cancel;
            break;
        case kMbYesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            escape = QMessageBox::Cancel;
            break;
        case kMbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            escape = QMessageBox::No;
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    box.setEscapeButton(escape);
    // Enter confirms by default: Yes where the set has it, otherwise OK, which the remaining sets
    // all contain.
    box.setDefaultButton(box.standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // clickedButton may be null when no button ended the box, and the escape choice then stands
    // in.
    const QMessageBox::StandardButton pressed = clicked != nullptr ? box.standardButton(clicked) : escape;
    switch (pressed) {
        case QMessageBox::Cancel:
            return kIdCancel;
        case QMessageBox::Yes:
            return kIdYes;
        case QMessageBox::No:
            return kIdNo;
        default:
            return kIdOk;
    }
}

}  // namespace platform
