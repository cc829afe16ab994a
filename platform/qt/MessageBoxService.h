#pragma once
// Message boxes for windows and dialogs: the button set and icon come from a
// type word (buttons in the low four bits, icon in the next four), the
// answer is the id of the button pressed. Tests set a hook that answers
// (and records) instead of showing a box. Call on the GUI thread only.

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

// Shows a modal box and returns the id of the button pressed. Closing the box
// without a button answers Cancel where there is one, No for Yes/No, and OK
// for a lone OK. Button sets other than those above show OK.
int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned type = kMbOk);

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
// Tests: the hook answers every box from now on; an empty hook brings the
// real box back.
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform
