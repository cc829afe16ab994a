#pragma once
// Message boxes behind a hook that tests can answer: with no hook set, a
// real QMessageBox is shown modally.

#include <functional>
#include <string>

class QWidget;

namespace platform {

enum : unsigned {
    kMbOk = 0,
    kMbOkCancel = 1,
    kMbYesNoCancel = 3,
    kMbYesNo = 4,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned type = kMbOk);

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// Tests: answer and record; an empty hook restores the real QMessageBox.
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform
