#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

namespace embedora {

// A picture's bytes as Qt's image readers read them. A seek outside the bytes, which a reader
// makes when it follows an offset past the end of a cut file (the TIFF reader does), fails
// quietly: QBuffer would also log it, without a category, where no logging rule can tell it
// from anything else the program says.
class PictureBuffer final : public QBuffer {
public:
    using QBuffer::QBuffer;

    bool seek(qint64 pos) override {
        if (pos < 0 || pos > size())
            return false;
        return QBuffer::seek(pos);
    }
};

} // namespace embedora
