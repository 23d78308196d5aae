/*
 * Turns the list into CSS rules, handed line by line to a sink; the overload returning a vector
 * runs the same generator with a sink that collects. Each picture is read and its size found
 * before its rule's first line goes out, so one that can't be read or decoded leaves no
 * half-written rule.
 */
#include "stylesheet.h"

#include "class_id.h"
#include "conversion_list.h"
#include "data_uri.h"
#include "error.h"
#include "fileio.h"
#include "generation_progress.h"
#include "paths.h"
#include "picture.h"

namespace embedora {

std::string StyleSheetBanner() {
    return "/*Powered by Embedora @" EMBEDORA_WEB_DOMAIN "*/";
}

void BuildStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const LineSink& sink) {
    // Sent before Begin(), so a sink that throws here leaves no progress open.
    sink(StyleSheetBanner());
    if (progress)
        progress->Begin(list.Count());
    try {
        std::string line;
        for (const ConversionEntry& entry : list.entries()) {
            // Skipped without a Step(): five entries with two Missing give three steps.
            if (entry.Mark == EntryMark::Missing)
                continue;
            const std::string& path = entry.Path;
            const std::string_view extension = ExtensionOf(path);
            if (!CanDecodeExtension(extension))
                throw Error("Unknown picture extension");
            // One read serves both the size and the payload, so they always describe the same
            // bytes.
            std::string payload = ReadWholeFile(path);
            const std::string_view mediaType = MediaTypeForExtension(extension);
            PictureSize size;
            // Flattening replaces the payload and fills in size as well, so that the new bytes
            // need no second decoding.
            if (options.pngBackground && mediaType == "image/png")
                payload = FlattenPngBytes(payload, path, options.pngBackgroundColor, &size);
            else
                size = DecodePictureSize(payload, path);
            if (progress)
                progress->Step();

            sink("." + CssIdentifier(DeriveClassId(path)) + " {");
            sink("width:" + std::to_string(size.width) + "px;");
            sink("height:" + std::to_string(size.height) + "px;");
            // Without a media type no data URI can be built, and the rule keeps just its width and
            // height.
            if (!mediaType.empty()) {
                line = "background-image: url(\"";
                line += BuildStreamDataUri(mediaType, payload);
                line += "\"); background-repeat: no-repeat;";
                sink(line);
            }
            if (options.additionalCss)
                for (const std::string& code : options.additionalCssLines)
                    sink(code);
            sink("}");
        }
    } catch (...) {
        if (progress)
            progress->End();
        throw;
    }
    if (progress)
        progress->End();
}

std::vector<std::string> BuildStyleSheet(const ConversionList& list,
                                         const StyleSheetOptions& options,
                                         GenerationProgress* progress) {
    std::vector<std::string> lines;
    // Lines are copied because the view may point into a buffer the generator reuses. If it
    // throws, those collected so far are dropped with the vector.
    BuildStyleSheet(list, options, progress,
                    [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

} // namespace embedora
