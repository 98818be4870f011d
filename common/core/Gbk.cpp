#include "common/core/Gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

// Converts with iconv, replacing what cannot be converted by `bad` and going on.
QByteArray convert(const char *to, const char *from, const QByteArray &in, const QByteArray &bad,
                   int badStep) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return QByteArray();
    QByteArray out;
    out.reserve(in.size() * 2 + 4);
    char buf[4096];
    char *src = const_cast<char *>(in.constData());
    size_t left = size_t(in.size());
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, int(dst - buf));
        if (rc == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip the offending unit and mark it.
            out.append(bad);
            const size_t step = std::min(left, size_t(badStep));
            src += step;
            left -= step;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, int(dst - buf));
    iconv_close(cd);
    return out;
}

bool isAscii(const QByteArray &b) {
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray toGbk(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    if (isAscii(utf8))
        return utf8;
    // A character GBK cannot hold is skipped whole (1 to 4 UTF-8 bytes): step one byte and
    // let the following continuation bytes fail the same way, marking the character once.
    QByteArray out;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == iconv_t(-1))
        return QByteArray();
    char buf[4096];
    const QString &s = text;
    for (int i = 0; i < s.size();) {
        const int len = (s[i].isHighSurrogate() && i + 1 < s.size()) ? 2 : 1;
        QByteArray ch = s.mid(i, len).toUtf8();
        i += len;
        char *src = ch.data();
        size_t left = size_t(ch.size());
        char *dst = buf;
        size_t room = sizeof buf;
        if (iconv(cd, &src, &left, &dst, &room) == size_t(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out.append('?');
        } else {
            out.append(buf, int(dst - buf));
        }
    }
    iconv_close(cd);
    return out;
}

bool fitsGbk(const QString &text) {
    return fromGbk(toGbk(text)) == text;
}

QString fromGbk(const QByteArray &bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert("UTF-8", "GBK", bytes, QByteArray("\xEF\xBF\xBD"), 1));
}

QString fromGbk(const char *bytes) {
    return bytes ? fromGbk(QByteArray(bytes)) : QString();
}

int gbkLength(const QString &text) {
    return int(toGbk(text).size());
}

} // namespace orvane
