#pragma once
// The dialog of a new or renamed map: its parent (shown only), its name and
// the picture file chosen with Browse. Adding needs a name and a file;
// modifying needs a name, and an empty file keeps the map's picture.

#include "server/ui/DialogControls.h"

#include <QDialog>

#include <string>

namespace server {

class CAddChildMapDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdParent = 1130,
        kIdName = 1131,
        kIdPath = 1132,
        kIdBrowse = 1133,
        kIdParentLabel = 1142,
        kIdNameLabel = 1143,
        kIdPathLabel = 1144,
        kIdOk = 1,
        kIdCancel = 2,
    };
    enum Mode : unsigned char { kAdd = 0, kModify = 1 };
    static constexpr int kStringAddTitle = 330;
    static constexpr int kStringModifyTitle = 331;
    static constexpr int kStringNoName = 304;
    static constexpr int kStringNoPath = 305;
    // The template's size in dialog units.
    static constexpr int kWidthUnits = 327;
    static constexpr int kHeightUnits = 98;

    explicit CAddChildMapDlg(QWidget* parent = nullptr);

    // Set before the dialog runs.
    Mode mode = kAdd;
    std::string parentText;
    std::string mapName;
    std::string filePath;

    // Texts and fields from the members (run at show; tests may call it).
    void OnInitDialog();
    void OnBrowse();
    // True when the dialog closed with OK.
    bool OnOK();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadFields();
    void ShowFields();
    bool initialised_ = false;
};

}  // namespace server
