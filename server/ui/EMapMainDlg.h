#pragma once
// The e-map editor's canvas: the current map's picture at any zoom and
// scroll, with the icons of the cameras, groups and child maps placed on it;
// four tool modes (pointer, zoom in, zoom out, move), the wheel, the view
// commands, tooltips and double-click actions. The view arithmetic is
// common/EMapView.h, shared with the client's e-map view.

#include "common/EMapView.h"
#include "common/RemoteProtocol.h"
#include "server/DataManager.h"
#include "server/EMapPlacement.h"
#include "server/ui/DialogControls.h"
#include "server/ui/EMapEditorLinks.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace server {

class CEmapToolbarDlg;

class CEMapMainDlg : public QWidget, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kTemplateId = 253,
        kCmdZoomIn = 1230,
        kCmdZoomOut = 1231,
        kCmdMove = 1232,
        kCmdOriginal = 1233,
        kCmdFit = 1234,
        kCmdPointer = 1235,
    };
    enum ToolMode : int { kPointer = 0, kZoomIn = 1, kZoomOut = 2, kMove = 3 };
    static constexpr int kStringCantModifyGroup = 307;
    static constexpr int kStringNoMap = 306;
    static constexpr int kStringChangeWarning = 312;
    static const QColor kBackground;

    // What a point of the canvas shows.
    struct Hit {
        enum Kind { kNone, kChildMap, kGroup, kCamera } kind = kNone;
        common::EMapRow map;
        common::GroupRow group;
        common::CameraRow camera;
    };

    CEMapMainDlg(CDataManager& store, QWidget* parent = nullptr);

    void SetToolbar(CEmapToolbarDlg* toolbar) { toolbar_ = toolbar; }
    void SetLinks(EMapEditorLinks links) { links_ = std::move(links); }
    // Tests: runs the popup menu instead of QMenu::exec (the chosen command
    // id, 0 for none).
    void SetMenuRunner(std::function<int(QMenu& menu, const QPoint& global)> runner) {
        menuRunner_ = std::move(runner);
    }

    // The first level-1 map becomes current and is loaded.
    void OnInitDialog();
    // Reads the current map's picture (empty when missing, unreadable or too
    // large), repaints and refreshes the toolbar's path; zoom and centre stay.
    void LoadMapPicture();
    // Makes a map current (none for an unknown ID) and loads it.
    bool SetCurrentMap(std::int32_t mapId);
    void ClearCurrentMap();
    bool HasMap() const { return currentMap.ID >= 0; }

    // Picture coordinates of a point given in global (screen) coordinates.
    common::EMapPoint ScreenToMap(const QPoint& global) const;
    common::EMapPoint ClientToMap(const QPoint& client) const;
    // True when the global point lies over the canvas's client area.
    bool OverClientArea(const QPoint& global) const;
    Hit HitTest(const QPoint& client) const;
    // The tooltip text of a hit: map or group name, or the camera's label.
    std::string HitText(const Hit& hit) const;

    void ShowOriginalSize();
    void FitToWindow();
    void ChangeMapPicture();
    void OnCommand(int id);
    void SetToolMode(int mode);
    // Changes the view and repaints.
    void Invalidate();

    // The e-map tree's commands (by the selected item's map).
    void OnShowEMap(std::int32_t mapId);
    void OnModifyEMap(std::int32_t mapId);
    void OnDeleteEMap(std::int32_t mapId);

    // Drops from the device tree at a global point: only a release over the
    // canvas, on the shown picture, places the item. True when stored.
    bool DropCamera(std::int32_t cameraId, const QPoint& global);
    bool DropGroup(std::int32_t groupId, const QPoint& global);
    bool DropChildMap(std::int32_t mapId, const QPoint& global);
    // "Emap Locate": shows the item's map (when it still exists) centred on it.
    void Locate(const std::optional<EMapLocation>& location);
    // "Emap Remove".
    void RemoveCamera(std::int32_t cameraId);
    void RemoveGroup(std::int32_t groupId);

    // Stores `sourcePath`'s picture as the map's JPEG; a message and a log
    // line when it cannot be read or written (the map keeps its picture).
    bool StorePictureFile(std::int32_t mapId, const std::string& sourcePath);

    // Draws the map as the canvas shows it into `target` (client-sized).
    void DrawMap(QImage& target);

    const QImage& Picture() const { return picture_; }
    const CDataManager& Store() const { return store_; }
    const std::string& ToolTipText() const { return toolTip_; }
    const QRect& BandRect() const { return band_; }
    void Log(const std::string& line) const;

    // Public state, shared with the toolbar and the device tree pane.
    common::EMapRow currentMap = NoMap();
    common::EMapViewState view;
    int toolMode = kPointer;

    static common::EMapRow NoMap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateCursor();
    // The picture point of a drop, or nothing when it does not count.
    std::optional<common::EMapPoint> DropPoint(const QPoint& global) const;
    void ShowMenu(const QPoint& global);

    CDataManager& store_;
    CEmapToolbarDlg* toolbar_ = nullptr;
    EMapEditorLinks links_;
    std::function<int(QMenu&, const QPoint&)> menuRunner_;
    QImage picture_;
    QImage buffer_;
    std::vector<QImage> icons_;  // strip 255, cut once
    bool bufferValid_ = false;
    bool buttonDown_ = false;
    QPoint downPoint_;
    QPoint lastPoint_;
    QRect band_;
    std::string toolTip_;
    QTimer toolTipTimer_;
    QPoint toolTipAt_;
};

}  // namespace server
