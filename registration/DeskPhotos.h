#pragma once
// The desk's photos at display size: a photo's bytes decoded, scaled to fit the picture box,
// and kept for the last few students, each with the bytes it was decoded from, so that a
// student seen again costs no decode and a photo replaced since is decoded afresh. Used by
// one thread at a time (the desk's worker).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <list>

namespace orvane {

class DeskPhotos {
  public:
    DeskPhotos() = default;
    explicit DeskPhotos(QSize box, int keep = DefaultKeep) : box_(box), keep_(keep) {}

    // The picture of bytes, the photo of number, scaled to fit the box with its aspect kept;
    // a null image when bytes are empty or not a readable image.
    QImage picture(const QString &number, const QByteArray &bytes);

    // Decoded pictures kept, the most recently used first.
    int size() const { return int(kept_.size()); }
    // Decodes done since construction (the rest were found kept).
    int decodes() const { return decodes_; }

    // Decodes bytes straight to a size that fits box (a JPEG is decoded at a reduced scale).
    static QImage decode(const QByteArray &bytes, QSize box);

    static constexpr int DefaultKeep = 32;

  private:
    struct Kept {
        QString number;
        QByteArray bytes;
        QImage picture;
    };
    QSize box_;
    int keep_ = DefaultKeep;
    int decodes_ = 0;
    std::list<Kept> kept_;
};

} // namespace orvane
