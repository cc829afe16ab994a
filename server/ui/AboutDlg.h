#pragma once
// The About dialog: the program icon, three version lines (program, player
// control, decoder) and OK.

#include "server/ui/DialogControls.h"

#include <QDialog>

#include <string>

namespace server {

class CAboutDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kIdProgramVersion = 1096, kIdPlayerVersion = 1094, kIdDecoderVersion = 1095, kIdOk = 1 };

    CAboutDlg(const std::string& programVersion, const std::string& playerVersion, const std::string& decoderVersion,
              QWidget* parent = nullptr);
};

}  // namespace server
