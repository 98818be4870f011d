/*
 * Decodes a photo's bytes into an image that fits the box with its aspect kept, and keeps recent
 * results. picture() looks up the number in the kept list: the same bytes move that entry to the
 * front and return it, and different bytes drop it. A miss decodes and puts the result in front,
 * trimming the oldest beyond keep_.
 */
#include "registration/DeskPhotos.h"

#include <QBuffer>
#include <QImageReader>

namespace orvane {

QImage DeskPhotos::decode(const QByteArray &bytes, QSize box) {
    if (bytes.isEmpty() || box.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // The header tells the size: the decoder then scales as it decodes where it can.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // This runs when the reader could not scale while decoding, or when the image is smaller than
    // the box: a 100x50 image in a 200x200 box becomes 200x100, so it is enlarged.
    if (image.size() != image.size().scaled(box, Qt::KeepAspectRatio))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage DeskPhotos::picture(const QString &number, const QByteArray &bytes) {
    if (bytes.isEmpty())
        return QImage();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->number != number)
            continue;
        if (it->bytes == bytes) {
            kept_.splice(kept_.begin(), kept_, it);
            return kept_.front().picture;
        }
        kept_.erase(it); // replaced since: decoded again below
        break;
    }
    ++decodes_;
    QImage image = decode(bytes, box_);
    if (keep_ > 0) {
        kept_.push_front(Kept{number, bytes, image});
        while (int(kept_.size()) > keep_)
            kept_.pop_back();
    }
    return image;
}

} // namespace orvane
