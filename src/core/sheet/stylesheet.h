#pragma once

#include "codecs/lines.h"
#include "core/picture/picture.h"
#include "core/sheet/picture_cache.h"
#include "core/sheet/text_lines.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

class ConversionList;
class GenerationProgress;

// What one exported entry's rule carries, told before the rule is written.
struct EmbeddedPicture {
    const std::string& path;
    std::string_view mediaType; // empty when the rule has no image line
    PictureSize size;
    std::size_t dataUriBytes = 0;
    // For the user: content of another type than the name says, an SVG without a size, a
    // retina partner of the wrong size, a name JSON can't carry.
    std::vector<std::string> warnings;
    std::size_t originalBytes = 0; // the picture as read (or flattened), before optimisation
    std::size_t payloadBytes = 0;  // the bytes embedded: originalBytes unless optimised smaller
    // 0: a rule of its own; 1, 2 or 3: the density it serves in a retina set (1 is the set's
    // own file, whose rule the set makes).
    unsigned density = 0;
    // With a cache: the digest of the file's bytes that were embedded.
    std::optional<ContentHash> fileHash;
};

// How the sheet is written.
enum class SheetForm {
    Css,  // a rule per image (the windows' sheet)
    Vars, // one ":root" rule of custom properties
    Scss, // a Sass map per image, a map of them all and a mixin
    Json, // the images' facts as JSON, for scripts
};

// The form's name on the command line and in the windows' settings ("css", "vars", "scss",
// "json"), and back; none for any other text.
[[nodiscard]] std::string_view SheetFormName(SheetForm form);
[[nodiscard]] std::optional<SheetForm> SheetFormNamed(std::string_view name);

// The inputs of a generation besides the list, read at the moment of generation.
struct StyleSheetOptions {
    bool pngBackground = false;                  // flatten ".png" entries onto pngBackgroundColor
    RgbColor pngBackgroundColor{};               // white
    bool additionalCss = false;                  // add additionalCssLines to every rule
    std::vector<std::string> additionalCssLines; // see SplitLines for a memo's text
    bool svgBase64 = false; // SVG as Base64 like the other types, not as percent-encoded text
    // PNG and JPEG re-encoded losslessly and SVG minified (picture/internal/optimize.h), each used
    // only where its data URI comes out smaller.
    bool optimize = false;
    // NAME@2x.EXT and NAME@3x.EXT beside NAME.EXT (same folder, "x" and the extension in any
    // letter case) join NAME.EXT's rule as an image-set, when exactly twice or three times its
    // size.
    bool retina = false;
    SheetForm form = SheetForm::Css;
    // What ends each line of the text forms (WriteStyleSheet, WriteGalleryPage); the line lists
    // carry none.
    LineEnds lineEnds = LineEnds::CrLf;
    // The rule's selector with "{class}", "{name}" and "{dir}" in it (see
    // SelectorTemplateProblem); empty is ".{class}", the windows' selector.
    std::string selectorTemplate;
    // Where what checking a picture found is looked up before its file is checked, and kept
    // after; none checks every file. The output is the same either way.
    PictureCache* cache = nullptr;
    // Called for every exported entry, in list order on the calling thread; may throw
    // embedora::Error to stop the generation there.
    std::function<void(const EmbeddedPicture&)> embedded;
};

// What makes a selector template unusable, in a phrase ("has no placeholder: {class} or
// {name}"), or nothing when it is fine: it needs {class} or {name} ({dir} may join them), and no
// other "{" or "}", no ";" and no control character.
[[nodiscard]] std::optional<std::string> SelectorTemplateProblem(std::string_view selectorTemplate);

// The folder every entry not marked Missing lies in, as their paths name it: the folder names
// they all start with ("icons/toolbar" for "icons/toolbar/a.png" and "icons/toolbar/x/b.png"),
// "" when they share none (a relative and an absolute path share none).
[[nodiscard]] std::string CommonFolder(const ConversionList& list);

// What the user is told of an unusable template: "\"TEMPLATE\" " and the problem; none when
// it is fine.
[[nodiscard]] std::optional<std::string> SelectorTemplateMessage(std::string_view selectorTemplate);

// The selector of path's rule: the template (".{class}" when empty) with "{class}" as the class
// ID, "{name}" as the file name without its extension made an ID the same way, and "{dir}" as
// path's folder below commonFolder (see CommonFolder), its names joined by "-" and made an ID the
// same way (empty in commonFolder itself), all written as CSS identifiers (CssIdentifier).
[[nodiscard]] std::string RuleSelector(std::string_view path, std::string_view selectorTemplate,
                                       std::string_view commonFolder = {});

// The digest of the picture file at path's bytes, to tell whether something made from it is
// still up to date: from options.cache's entry while the file is unchanged (under the cache's
// rule for a file changed within its timestamp tick), else by reading it. None without a cache,
// and for a file that is not a regular one, can't be read or changes while it is.
[[nodiscard]] std::optional<ContentHash> PictureContentHash(const std::string& path,
                                                            const StyleSheetOptions& options);

// The sizes pairing found, each kept while its file stays as it was (its PictureCacheKey), so
// pairing a list again after a change reads only the files that are new or changed: a window
// that pairs at every change keeps one. Failures are kept too; a file that is not a regular one
// is read every time. Files no longer listed are remembered too, a few bytes each, until the
// object goes.
class RetinaSizes {
public:
    // How many files pairing has read for their size so far.
    [[nodiscard]] std::size_t reads() const { return m_reads; }

    // The size found for the file key describes, while it is unchanged; null when unknown.
    [[nodiscard]] const std::optional<PictureSize>* find(const PictureCacheKey& key) const;
    // What reading the file key describes found (nothing: not a picture that pairs).
    void keep(const PictureCacheKey& key, std::optional<PictureSize> size);
    void countRead() { ++m_reads; }

private:
    struct Known {
        PictureCacheKey key;
        std::optional<PictureSize> size;
    };
    std::map<std::string, Known> m_known;
    std::size_t m_reads = 0;
};

// How retina pairing groups a list's entries, as the style sheet does (sizes read once each, or
// found in sizes while their files are unchanged): for each entry, the entry whose rule it joins
// and its density (2 or 3), or nothing when it has a rule of its own; and for a partner of the
// wrong size, the warning the export gives of it. Entries marked Missing never pair. Without
// options.retina nothing pairs.
struct RetinaSets {
    struct Join {
        int base = -1;
        unsigned density = 0;
    };
    std::vector<std::optional<Join>> joins; // one per entry of the list
    std::vector<std::string> warnings;      // one per entry; empty when there is none
};
[[nodiscard]] RetinaSets FindRetinaSets(const ConversionList& list,
                                        const StyleSheetOptions& options,
                                        RetinaSizes* sizes = nullptr);

// "/*Powered by Embedora @<web domain>*/", the domain being a build setting.
[[nodiscard]] std::string StyleSheetBanner();

// The style sheet: the banner, then one rule per entry not marked Missing, in list order. With
// retina, a set's files come together at its 1x file's place, and options.embedded hears of them
// in that order. Another form writes the same images its own way.
// Progress: Begin(all entries), Step() per exported entry, End() (also on failure). Throws
// embedora::Error for a file that can't be read or decoded; lines already handed to the sink
// are then to be discarded.
void BuildStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const LineSink& sink);
[[nodiscard]] std::vector<std::string> BuildStyleSheet(const ConversionList& list,
                                                       const StyleSheetOptions& options,
                                                       GenerationProgress* progress = nullptr);

// The same style sheet as text, options.lineEnds after every line, handed to sink in pieces of
// about a MiB: a file export never holds the whole sheet, nor even a whole image line. With workers
// > 0, that many threads read and check the entries' files ahead of the output, a few files at most
// at a time; the text, the progress calls and the first failure still come in list order, on the
// calling thread, exactly as without them.
void WriteStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const TextSink& sink, unsigned workers = 0);

} // namespace embedora
