/*
 * Applies the process-wide logging rules, image allocation limit and library message routing in
 * one call, keeping no state of its own.
 */
#include "setup/process_setup.h"

#include "core/picture/image_messages.h"
#include "core/picture/picture_format.h"

#include <QImageReader>
#include <QLoggingCategory>
#include <QString>

namespace embedora {

void SetUpProcessForPictures() {
    // Qt reads one rule per line, so the line breaks inside the literal separate the three rules.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false\n"
                                                    "qt.svg*=false\n"
                                                    "embedora.imageio*=false"));
    QImageReader::setAllocationLimit(kDecodeLimitMiB);
    RouteImageLibraryMessages();
}

} // namespace embedora
