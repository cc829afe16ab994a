#pragma once
// The login dialog (template 130) and the exit dialog (template 413). Their
// texts come from the client's text table; messages go through the platform
// message-box service, which tests answer.

#include <QDialog>
#include <functional>

#include "client/ClientSettings.h"
#include "client/ServerData.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace client {

class CLoginDlg : public QDialog {
  public:
    using LoginFunction = std::function<bool(LoginContext&)>;
    CLoginDlg(CClientSettings& settings, LoginContext& login, LoginFunction loginCall,
              QWidget* parent = nullptr);

    // The OK button's work; true when the dialog ended with OK.
    bool OnOk();

    QComboBox* addressList = nullptr;   // 1001
    QLineEdit* portEdit = nullptr;      // 1397
    QComboBox* userList = nullptr;      // 1003
    QLineEdit* passwordEdit = nullptr;  // 1259
    QCheckBox* rememberBox = nullptr;   // 1018
    QCheckBox* autoLoginBox = nullptr;  // 1019

  private:
    void OnServerChosen(int index);
    void OnUserChosen(int index);

    CClientSettings& settings_;
    LoginContext& login_;
    LoginFunction loginCall_;
};

class CExitDlg : public QDialog {
  public:
    CExitDlg(const LoginContext& login, QWidget* parent = nullptr);
    bool OnOk();

    QLineEdit* userEdit = nullptr;      // 1285
    QLineEdit* passwordEdit = nullptr;  // 1406

  private:
    const LoginContext& login_;
};

}  // namespace client
