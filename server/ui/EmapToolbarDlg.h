#pragma once
// The e-map toolbar above the canvas: the zoom in percent, nine drawn
// buttons (tool modes, view commands, change picture, add child map, go
// back) and the path of the current map. Adding a child map below a shown
// map drags a new pin onto the canvas.

#include "server/DataManager.h"
#include "server/ui/DialogControls.h"

#include <QWidget>

#include <string>

class QLabel;

namespace server {

class CEMapMainDlg;

class CEmapToolbarDlg : public QWidget, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kTemplateId = 254,
        kIdZoom = 1119,
        kIdZoomIn = 1120,
        kIdOriginal = 1121,
        kIdZoomOut = 1122,
        kIdMove = 1123,
        kIdPointer = 1124,
        kIdFit = 1125,
        kIdChangeMap = 1126,
        kIdAddChildMap = 1127,
        kIdGoBack = 1128,
        kIdPath = 1129,
    };
    static constexpr int kHeight = 32;
    static constexpr int kButtonWidth = 30;
    static constexpr int kButtonHeight = 26;
    static const QColor kBackground;
    static const QColor kText;
    // The buttons in their order on the bar, with their strip and tooltip ids.
    struct ButtonInfo {
        int id;
        int strip;
        int tip;
    };
    static const ButtonInfo kButtons[9];

    CEmapToolbarDlg(CDataManager& store, QWidget* parent = nullptr);

    void SetCanvas(CEMapMainDlg* canvas) { canvas_ = canvas; }
    void SetToolTips();
    void ShowZoom(double zoom);
    void RefreshMapPath();
    void OnAddChildMap();
    void OnGoBack();
    bool PinDragging() const { return pinDragging_; }
    // The drawn four-state strip of a button (30x26 each: normal, hover,
    // pressed, disabled).
    static QPixmap ButtonStrip(int id);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnButton(int id);
    void BeginPinDrag(const QPoint& global);
    // Ends the pin drag; a drop point adds a map there when it lies on the
    // shown picture.
    void EndPinDrag(const QPoint* drop);

    CDataManager& store_;
    CEMapMainDlg* canvas_ = nullptr;
    QLabel* dragImage_ = nullptr;
    bool pinDragging_ = false;
};

}  // namespace server
