/*
 * Loads a picture through a chain of checks that runs from the cheapest to the dearest: file
 * present, byte size, header dimensions, then decoding. Writing goes the other way, from a QImage
 * in memory through an opaque copy and the JPEG encoder into a QSaveFile. Both functions keep no
 * state, stop at the first failed step and leave its reason in `error`, which stays untouched on
 * success.
 */
#include "server/ui/EMapPictureFile.h"

#include "platform/CreateDirEx.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace server {

QImage ReadEMapPicture(const std::string& path, std::string& error, const EMapPictureLimits& limits) {
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile()) {
        error = "no picture file " + path;
        return {};
    }
    if (static_cast<std::uint64_t>(info.size()) > limits.maxFileBytes) {
        error = "picture file " + path + " is larger than " + std::to_string(limits.maxFileBytes) + " bytes";
        return {};
    }
    QImageReader reader(file);
    // The content decides the format, not the file name, so a PNG named .jpg still loads. It has
    // to be set before size(), which already picks the decoder.
    reader.setDecideFormatFromContent(true);
    // The header's size is checked before anything is decoded, so a small
    // file cannot ask for gigabytes of pixels.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) {
        error = "picture file " + path + " is not a picture (" + reader.errorString().toStdString() + ")";
        return {};
    }
    // With the default limits 16384x4096 is exactly 64 Mi pixels and passes, while 16384x4097 is
    // refused although both sides are allowed. The product is taken in 64 bits so that larger
    // limits cannot overflow an int.
    if (size.width() > limits.maxSide || size.height() > limits.maxSide ||
        std::int64_t{size.width()} * size.height() > limits.maxPixels) {
        error = "picture " + path + " of " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                " pixels is too large";
        return {};
    }
    // Qt's own cap (128 MiB here) would refuse pictures ours allows.
    reader.setAllocationLimit(static_cast<int>(std::min<std::int64_t>(limits.maxPixels * 4 / (1024 * 1024) + 1, 4096)));
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) {
        error = "picture file " + path + " cannot be decoded (" + reader.errorString().toStdString() + ")";
        return {};
    }
    return picture;
}

bool WriteEMapPicture(const QImage& picture, const std::string& target, std::string& error) {
    if (picture.isNull()) {
        error = "no picture to store";
        return false;
    }
    // CreateDirEx gets the path of the file itself, not of its folder.
    if (!platform::CreateDirEx(target)) {
        error = "cannot make the folder of " + target;
        return false;
    }
    QSaveFile file(QString::fromStdString(target));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot write " + target + " (" + file.errorString().toStdString() + ")";
        return false;
    }
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(90);
    // JPEG has no alpha: transparent parts become white, not black.
    QImage opaque = picture;
    if (opaque.hasAlphaChannel()) {
        opaque = QImage(picture.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the writer reads `opaque`.
        QPainter(&opaque).drawImage(0, 0, picture);
    }
    if (!writer.write(opaque)) {
        error = "cannot encode " + target + " (" + writer.errorString().toStdString() + ")";
        // Marks the half-written data as unwanted, so it can no longer replace the target.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = "cannot store " + target + " (" + file.errorString().toStdString() + ")";
        return false;
    }
    return true;
}

}  // namespace server
