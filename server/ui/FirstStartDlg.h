#pragma once
// Asked once, when the server makes a new database: the password of its
// first administrator ("admin"), typed twice. A new database has no built-in
// password.

#include "server/ui/DialogControls.h"

#include <QDialog>

#include <string>

namespace server {

class CFirstStartDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kIdPassword = 1, kIdRepeat = 2, kIdOk = 3, kIdCancel = 4 };
    static constexpr const char* kTextEmpty = "Please type a password for the administrator.";
    static constexpr const char* kTextDiffer = "The two passwords differ.";

    explicit CFirstStartDlg(QWidget* parent = nullptr);

    // The OK button's work; true when the dialog ended with OK.
    bool OnOk();
    // The accepted password.
    const std::string& Password() const { return password_; }

private:
    std::string password_;
};

}  // namespace server
