#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace embedora {

// Base64 file text: the Base64 of a file's bytes in lines of 51 characters, CR LF after every
// line, the last one included. An empty file gives an empty text.

// Cuts Base64 text into lines: 51 characters each, except that a rest of fewer than 52
// characters, or one whose 51st character is a pad, stays one line.
[[nodiscard]] std::string BreakBase64Lines(std::string_view base64);

// The Base64 file text of a file. Throws OpenFileError when it can't be read.
[[nodiscard]] std::string EncodeFileToBase64Text(const std::string& sourcePath);

// The same text handed to sink piece by piece, reading the file in chunks, so files of any size
// pass through little memory. Nothing reaches the sink when the source can't be opened. For a
// large file the sink runs on a second thread, one piece at a time, while the next is made.
void StreamFileAsBase64Text(const std::string& sourcePath,
                            const std::function<void(std::string_view)>& sink);

// Writes the Base64 file text of the source to the target, atomically.
void WriteBase64TextFile(const std::string& sourcePath, const std::string& targetPath);

// True when the path's extension is exactly ".b64" or ".txt" (letter case counts).
[[nodiscard]] bool IsBase64TextFileName(std::string_view path);

// The decoded bytes of a Base64 text file, handed to sink piece by piece (on a second thread for a
// large file, as above). Throws Error("Invalid stream operation") when nothing decodes; the sink
// has then seen nothing.
void DecodeBase64TextFileTo(const std::string& sourcePath,
                            const std::function<void(std::string_view)>& sink);

// Decodes a Base64 text file with the lenient decoder and writes the bytes to the target,
// atomically: nothing at the target changes unless decoding succeeds. The target may be the
// source itself. Throws OpenFileError, CreateFileError or Error("Invalid stream operation").
void DecodeBase64TextFile(const std::string& sourcePath, const std::string& targetPath);

// The warning shown when asked to decode a file without a Base64 text file name (CR breaks).
[[nodiscard]] std::string NotBase64TextFileMessage(const std::string& path);

} // namespace embedora
