#pragma once
// A toolbar button: a skinned button whose strip of four state images
// (normal, under the mouse, pressed, disabled) is drawn here in one flat
// style, or comes from a picture file. No text.

#include "platform/qt/SkinButton.h"

#include <QPixmap>

#include <string>

namespace server {

class CToolBarButton : public platform::CSkinButton {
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

private:
    Glyph glyph_ = Glyph::Logo;
    bool fromFile_ = false;
};

}  // namespace server
