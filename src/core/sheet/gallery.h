#pragma once

#include "core/sheet/stylesheet.h"
#include "core/sheet/text_lines.h"

#include <string>
#include <vector>

namespace embedora {

class ConversionList;
class GenerationProgress;

// One block line per entry, Missing ones included: an empty div of the entry's class and a
// heading naming the class ID, both escaped for XML.
[[nodiscard]] std::vector<std::string> BuildGalleryBlocks(const ConversionList& list);

// The XHTML 1.1 gallery page: head and page style, the style sheet of BuildStyleSheet (which
// drives the progress observer), then the blocks. Fails exactly when the style sheet fails.
// Additional CSS that could end the style element or break the XML is escaped and, where it
// holds "<" or "&", wrapped in a commented CDATA section; other pages are unchanged. The sheet is
// always the css form with the class selectors, which the blocks name; a retina set shows once,
// as its 1x file's block.
void BuildGalleryPage(const ConversionList& list, const StyleSheetOptions& options,
                      GenerationProgress* progress, const LineSink& sink);
[[nodiscard]] std::vector<std::string> BuildGalleryPage(const ConversionList& list,
                                                        const StyleSheetOptions& options,
                                                        GenerationProgress* progress = nullptr);
// The same page as text in pieces, options.lineEnds after every line, its style sheet from
// WriteStyleSheet with that many workers.
void WriteGalleryPage(const ConversionList& list, const StyleSheetOptions& options,
                      GenerationProgress* progress, const TextSink& sink, unsigned workers = 0);

} // namespace embedora
