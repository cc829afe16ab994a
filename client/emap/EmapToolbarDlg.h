#pragma once
// The strip above the client's e-map view: six tool buttons (zoom in, zoom
// out, move, pointer, original size, fit), "Go Back" to the parent map, the
// zoom percentage and the path of the map shown. Blue ground, green text.

#include <QWidget>
#include <map>
#include <string>

#include "client/ServerData.h"
#include "client/ui/LiveServices.h"

class QLineEdit;

namespace platform {
class CSkinButton;
}

namespace client {

class CEMapMainDlg;

class CEmapToolbarDlg : public QWidget, public IEMapToolbar {
  public:
    static constexpr int kDialogId = 454;
    static constexpr int kHeight = 30;
    enum Control : int {
        kZoomIn = 1119,
        kZoomOut = 1120,
        kMove = 1121,
        kPointer = 1122,
        kOriginal = 1123,
        kFit = 1124,
        kGoBack = 1127,
        kPathBox = 1128,
        kZoomBox = 1129
    };

    // displayWidth: the main window's width, which places the path box.
    CEmapToolbarDlg(CServerData& data, CEMapMainDlg& view, int displayWidth, QWidget* parent = nullptr);

    // IEMapToolbar
    void Show(bool show) override { setVisible(show); }

    // "(address)(1)a->(2)b->(3)c" of the view's map; Go Back on for level > 1.
    void UpdateMapPath();
    // "%d%%" of int(100 / scale).
    void ShowZoom(double scale);
    void SetToolTips();
    void OnGoBack();
    void OnButton(int id);

    QWidget* ControlById(int id) const;
    std::string PathText() const;
    std::string ZoomText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    CServerData& data_;
    CEMapMainDlg& view_;
    std::map<int, QWidget*> controls_;
    QLineEdit* path_ = nullptr;
    QLineEdit* zoom_ = nullptr;
};

// The path of a map as the toolbar shows it (empty without a map).
std::string EMapPathText(const ClientEMapRecord& map, const std::vector<ClientEMapRecord>& maps);

}  // namespace client
