#pragma once
// A toolbar button drawn from a horizontal strip of four state images
// (normal, under the mouse, pressed, disabled) and no text. The images of
// the server's buttons are drawn here in one flat style; a strip may also
// come from a picture file.

#include <QAbstractButton>
#include <QPixmap>

#include <string>

namespace server {

class CToolBarButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Glyph { Logo, RecordOff, RecordOn, Users, RecordPaths, SystemSettings, CameraList, EMap, Log, Exit, About, CameraSettings };
    enum class State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    explicit CToolBarButton(QWidget* parent = nullptr);

    // A drawn strip of one frame of `size` per state.
    static QPixmap DrawStrip(Glyph glyph, QSize size);
    void SetStrip(QPixmap strip);
    // Draws the glyph's strip for frames of `size`.
    void SetGlyph(Glyph glyph, QSize size);
    // Loads a strip from a picture file (its width holds four frames); false
    // when the file is not a picture: the strip stays.
    bool LoadStrip(const std::string& path);
    Glyph CurrentGlyph() const { return glyph_; }
    bool StripFromFile() const { return fromFile_; }
    State CurrentState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap strip_;
    Glyph glyph_ = Glyph::Logo;
    bool fromFile_ = false;
    bool hover_ = false;
};

}  // namespace server
