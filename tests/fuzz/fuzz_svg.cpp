// The SVG path of the picture loader on any bytes: an Error with a message, or a size both
// passes agree on and a drawing of that size. The working folder holds a pipe nobody writes to,
// named "pipe", and the documents name it and themselves as the seeds do: a reference that is
// followed hangs or recurses, which libFuzzer reports as a timeout or a crash.
#include "fuzz_check.h"
#include "fuzz_setup.h"

#include "codecs/error.h"
#include "core/picture/picture.h"
#include "core/picture/picture_decode.h"
#include "core/picture/svg.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace embedora;

namespace {

// Drawing at full size is slow under the sanitizers; larger documents are only checked.
constexpr long long kDrawnPixels = 256LL * 256;

// The working folder of the run, with its pipe.
char g_folder[] = "/tmp/fuzz_svg.XXXXXX";

std::optional<PictureSize> Decode(std::string_view bytes, bool fully) {
    try {
        const PictureSize size =
            fully ? DecodePictureSizeFully(bytes, "f.svg") : DecodePictureSize(bytes, "f.svg");
        FUZZ_CHECK(size.width > 0 && size.height > 0);
        return size;
    } catch (const Error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return std::nullopt;
    }
}

} // namespace

// Fontconfig keeps its caches until the process ends; text in a document loads them once.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks this name up
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpLikeThePrograms(true);
    if (!::mkdtemp(g_folder) || ::chdir(g_folder) != 0 || ::mkfifo("pipe", 0600) != 0)
        std::abort();
    // The folder goes with the process (libFuzzer ends by exit(), also after a finding).
    std::atexit([] {
        ::unlink("pipe");
        ::rmdir(g_folder);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<PictureSize> quick = Decode(bytes, false);
    const std::optional<PictureSize> full = Decode(bytes, true);
    FUZZ_CHECK(quick.has_value() == full.has_value());
    if (!quick)
        return 0;
    FUZZ_CHECK(*quick == *full);
    if (static_cast<long long>(quick->width) * quick->height > kDrawnPixels)
        return 0;
    try {
        const QImage image = DecodeImage(bytes, "f.svg");
        FUZZ_CHECK(image.width() == quick->width && image.height() == quick->height);
    } catch (const Error& error) {
        ::embedora::fuzz::Fail(error.what(), __FILE__, __LINE__);
    }
    return 0;
}
