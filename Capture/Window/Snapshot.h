#pragma once
// Still pictures of the camera as JPEG files: the frame (24-bit, blue-green-red, rows top to
// bottom, width x 3 bytes a row) is stamped with the snapshot label when asked, written as a
// temporary BMP file and compressed by the outside program imgpack, which lies in the folder of
// the module holding this code. The picture item and the capture window's save command use it.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace Capture::Snapshot {

// The label mask: resource "RARARERAZUZ" of type "SHOTLABEL", 19 rows of 137 bytes, row 0 first.
inline constexpr int kLabelRows = 19;
inline constexpr int kLabelColumns = 137;
inline constexpr int kLabelBytes = kLabelRows * kLabelColumns;
inline constexpr const char* kLabelName = "RARARERAZUZ";
inline constexpr const char* kLabelType = "SHOTLABEL";
// The smallest picture the label (with its shadow one pixel right and below) fits into.
inline constexpr int kLabelMinWidth = kLabelColumns + 1;
inline constexpr int kLabelMinHeight = kLabelRows + 1;

inline constexpr const char* kTempBmpPrefix = "rvbmp";
inline constexpr const char* kCompressorName = "imgpack";
inline constexpr int kJpegQuality = 80;

// BMP headers: file header and information header.
inline constexpr int kBmpHeaderBytes = 54;

// SaveFrameAsJpeg results.
inline constexpr int kJpegWritten = 1;
inline constexpr int kJpegFailed = 0;
// WriteBmp results.
inline constexpr int kBmpWritten = 1;
inline constexpr int kBmpNoFrame = 0;

// Stamps the label into the frame's bottom right corner: its shadow (pixels ANDed with the
// inverted mask) one pixel right of and below the label (pixels ORed with the mask). Nothing
// when the label resource is missing or empty or the picture is smaller than the label needs.
void StampLabel(uint8_t* frame, int width, int height);
// The same with a mask of kLabelBytes bytes given by the caller.
void StampLabel(uint8_t* frame, int width, int height, const uint8_t* mask, size_t maskBytes);

// Writes both headers, then (for a non-null frame) the rows bottom row first, each zero-padded to
// a 4-byte boundary. Returns kBmpWritten, or kBmpNoFrame when frame is null.
int WriteBmp(std::FILE* file, const uint8_t* frame, int width, int height);

// Writes frame as a JPEG file at targetPath (width and height taken as 16-bit unsigned numbers),
// stamped with the label when stampLabel is not 0. The target file is created or emptied before
// the compressor runs; the temporary BMP is always deleted. kJpegWritten only when the compressor
// exited with 0 and left a file that is not empty; kJpegFailed otherwise. The frame itself is
// not changed (the label goes into a copy).
int SaveFrameAsJpeg(const char* targetPath, const uint8_t* frame, int width, int height, int stampLabel);

// The folder imgpack is started from: "" (the default) is the folder of the module holding this
// code. For tests and tools that run the compressor from elsewhere.
void SetCompressorFolder(const std::string& folder);

// How a saved picture is opened for the user (default: xdg-open with the absolute path as its
// one argument); true when it started. For tests.
using FileOpener = std::function<bool(const std::string& absolutePath)>;
void SetFileOpener(FileOpener opener);
bool OpenSavedPicture(const std::string& path);

}  // namespace Capture::Snapshot
