/*
 * Turns camera frames into JPEG files on disk or picture items for the uploader. SaveFrameAsJpeg
 * runs the chain of optional label, temporary BMP, outside compressor and check of the result.
 * SavePicture feeds that chain from a file dialog and may then open the file, while SendSnapshot
 * passes its frame to CPictureItem and queues the item. The compressor folder and the file opener
 * are process-wide, and one mutex guards both.
 */
#include "Capture/Window/Snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Capture/Window/CaptureWindow.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Paths.h"
#include "platform/shell/Folders.h"
#include "platform/shell/Module.h"
#include "platform/shell/Process.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ResourceCalls.h"
#include "shared/Memory.h"
#include "transport/Packet/PictureItem.h"
#include "transport/Utils/RunProcess.h"

namespace Capture {

namespace Snapshot {

namespace {

std::mutex g_settingsLock;
std::string g_compressorFolder;
FileOpener g_opener;

// An address inside this code leads to the module that contains it, which may be a library rather
// than the running program.
const void* OwnAddress() { return reinterpret_cast<const void*>(&OwnAddress); }

std::string CompressorFolder() {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  return g_compressorFolder.empty() ? platform::ModuleDirOf(OwnAddress()) : g_compressorFolder;
}

bool OpenWithDesktop(const std::string& absolutePath) {
  platform::ProcessStart how;
  how.searchPath = true;
  how.quiet = true;
  return platform::StartDetachedProcess({"xdg-open", absolutePath}, how);
}

// Existence alone proves nothing here, because SaveFrameAsJpeg creates the target empty
// beforehand; the size shows whether the compressor wrote to it.
bool FileHasBytes(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

void StampLabel(uint8_t* frame, int width, int height, const uint8_t* mask, size_t maskBytes) {
  // The loops read mask indexes 0 to 2602 (19 x 137 bytes), so a shorter mask is refused and the
  // tail of a longer one is ignored.
  if (frame == nullptr || mask == nullptr || maskBytes < static_cast<size_t>(kLabelBytes)) return;
  // In a smaller picture the subtractions below would go negative and address memory before the
  // row or the frame.
  if (width < kLabelMinWidth || height < kLabelMinHeight) return;
  const size_t row = static_cast<size_t>(width) * 3;
  auto pixel = [&](int y, int x) {
    return frame + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
  };
  // The whole shadow must be drawn before the label, or it would blacken label pixels already set.
  // A mask byte of 255 inverts to 0 and blackens the pixel; 0 inverts to 255 and leaves it. In a
  // 640 x 480 frame the shadow starts at row 461, column 503, and the label at row 460, column
  // 502.
  for (int i = 0; i < kLabelRows; ++i) {
    for (int j = 0; j < kLabelColumns; ++j) {
      const uint8_t shadow = static_cast<uint8_t>(~mask[i * kLabelColumns + j]);
      uint8_t* p = pixel(height - kLabelRows + i, width - kLabelColumns + j);
      for (int c = 0; c < 3; ++c) p[c] &= shadow;
    }
  }
  for (int i = 0; i < kLabelRows; ++i) {
    for (int j = 0; j < kLabelColumns; ++j) {
      const uint8_t value = mask[i * kLabelColumns + j];
      uint8_t* p = pixel(height - kLabelMinHeight + i, width - kLabelMinWidth + j);
      for (int c = 0; c < 3; ++c) p[c] |= value;
    }
  }
}

void StampLabel(uint8_t* frame, int width, int height) {
  const platform::HINSTANCE module = platform::ModuleOfAddress(OwnAddress());
  platform::HRSRC found = platform::FindResource(module, kLabelName, kLabelType);
  if (found == nullptr) return;
  const auto* mask =
      static_cast<const uint8_t*>(platform::LockResource(platform::LoadResource(module, found)));
  const size_t size = platform::SizeofResource(module, found);
  if (mask == nullptr || size == 0) return;
  StampLabel(frame, width, height, mask, size);
}

int WriteBmp(std::FILE* file, const uint8_t* frame, int width, int height) {
  const size_t pixelRow = static_cast<size_t>(width) * 3;
  // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, stored as 16, while a width of 4
  // gives 12 and needs no padding.
  const size_t rowSize = (pixelRow + 3) & ~size_t{3};
  uint8_t header[kBmpHeaderBytes] = {};
  header[0] = 'B';
  header[1] = 'M';
  // The size of the whole file: 5 x 2 pixels make 54 + 16 x 2 = 86 bytes.
  platform::StoreLE32(header + 2,
                      static_cast<uint32_t>(kBmpHeaderBytes + rowSize * static_cast<size_t>(height)));
  platform::StoreLE32(header + 10, kBmpHeaderBytes);
  platform::StoreLE32(header + 14, 40);
  platform::StoreLE32(header + 18, static_cast<uint32_t>(width));
  // A positive height declares the rows as stored bottom-up, so it must agree with the descending
  // loop below. Header fields not set here stay zero, which marks the pixels as uncompressed.
  platform::StoreLE32(header + 22, static_cast<uint32_t>(height));
  platform::StoreLE16(header + 26, 1);
  platform::StoreLE16(header + 28, 24);
  // Write errors do not show in the return value; SaveFrameAsJpeg finds them through fflush and
  // ferror.
  std::fwrite(header, 1, sizeof header, file);
  if (frame == nullptr) return kBmpNoFrame;
  // Each copy overwrites only the first pixelRow bytes, so the padding at the end stays zero.
  std::vector<uint8_t> row(rowSize, 0);
  for (int y = height - 1; y >= 0; --y) {
    std::memcpy(row.data(), frame + static_cast<size_t>(y) * pixelRow, pixelRow);
    std::fwrite(row.data(), 1, rowSize, file);
  }
  return kBmpWritten;
}

int SaveFrameAsJpeg(const char* targetPath, const uint8_t* frame, int width, int height, int stampLabel) {
  if (targetPath == nullptr || *targetPath == '\0') return kJpegFailed;
  const int w = static_cast<uint16_t>(width);
  const int h = static_cast<uint16_t>(height);
  std::string bmpPath;
  const int fd = platform::CreateTempFile(kTempBmpPrefix, &bmpPath);
  if (fd < 0) return kJpegFailed;
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // by hand.
  std::FILE* bmp = fdopen(fd, "wb");
  if (bmp == nullptr) {
    close(fd);
    std::remove(bmpPath.c_str());
    return kJpegFailed;
  }
  if (stampLabel != 0 && frame != nullptr) {
    std::vector<uint8_t> stamped(frame, frame + static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    StampLabel(stamped.data(), w, h);
    WriteBmp(bmp, stamped.data(), w, h);
  } else {
    WriteBmp(bmp, frame, w, h);
  }
  // Flushing brings out errors, such as a full disk, that buffering would hide, and ferror keeps
  // those of earlier writes. The compressor reads the file by its path, so all the bytes must be
  // out before it starts.
  const bool bmpWritten = std::fflush(bmp) == 0 && std::ferror(bmp) == 0;
  std::fclose(bmp);
  // The target exists and is empty before the compressor runs, so a failed run leaves no stale
  // picture behind.
  std::FILE* target = std::fopen(targetPath, "wb");
  const bool targetMade = target != nullptr;
  if (target != nullptr) std::fclose(target);
  int exitCode = 0;
  bool compressed = false;
  if (bmpWritten && targetMade) {
    const std::string program = CompressorFolder() + "/" + kCompressorName;
    // An argument vector, so that no character of either path is read as a separator.
    const std::vector<std::string> args = {program,     "-quality", std::to_string(kJpegQuality),
                                           "-optimize", "-dct",     "float",
                                           "-outfile",  targetPath, bmpPath};
    compressed = Transport::RunProcess(args, &exitCode) == 1 && exitCode == 0;
  }
  std::remove(bmpPath.c_str());
  return compressed && FileHasBytes(targetPath) ? kJpegWritten : kJpegFailed;
}

void SetCompressorFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  g_compressorFolder = folder;
}

void SetFileOpener(FileOpener opener) {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  g_opener = std::move(opener);
}

bool OpenSavedPicture(const std::string& path) {
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).string();
  // With a leading slash the path cannot be mistaken for an option by the program that receives
  // it.
  if (error || absolute.empty() || absolute[0] != '/') return false;
  FileOpener opener;
  {
    // The opener is copied and then called without the lock, so one that calls SetFileOpener or
    // SetCompressorFolder does not deadlock.
    std::lock_guard<std::mutex> hold(g_settingsLock);
    opener = g_opener;
  }
  return opener ? opener(absolute) : OpenWithDesktop(absolute);
}

}  // namespace Snapshot

using namespace platform;

namespace {

constexpr int kSaveNameBytes = 260;
// The last name chosen is offered again, for the life of the process.
char g_saveName[kSaveNameBytes] = {};

}  // namespace

int CCaptureWindow::SendSnapshot(const char* name) {
  if (!m_bGraphRunning || !m_pUploader) return kSnapshotNotRunning;
  // Asked first to spare fetching and converting a frame that has no place in the queue; PutFrame
  // can still refuse the item later.
  if (!m_pUploader->CanPutFrame()) return kSnapshotQueueFull;
  uint8_t* frame = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  if (!m_pMediaRenderer->GetVideoFrame(&frame, &width, &height, 1, nullptr, nullptr, 1))
    return kSnapshotNoPicture;
  Shared::MemPtr<uint8_t> picture(frame);
  // Only the value 1 stamps the label. The fallback is 1 here but 0 in SavePicture.
  const int stamp = m_ChannelInfo.Options().GetInt(kOptionDrawLogo, 1) == 1 ? 1 : 0;
  std::unique_ptr<Transport::CPictureItem> item =
      Transport::CPictureItem::FromBitmap(picture.get(), width, height, name, stamp);
  picture.reset();
  if (!item) return kSnapshotNoItem;
  // PutFrame takes a pointer to the base type, so the item moves into one first.
  std::unique_ptr<Transport::CFrameItem> queued = std::move(item);
  if (m_pUploader->PutFrame(queued) != 0) return kSnapshotRefused;
  return kSnapshotSent;
}

void CCaptureWindow::SavePicture() {
  uint8_t* frame = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  // The frame is taken before the dialog opens, so the picture shows the moment of the command,
  // not that of the confirmation.
  if (!m_pMediaRenderer->GetVideoFrame(&frame, &width, &height, 1, nullptr, nullptr, 1)) return;
  Shared::MemPtr<uint8_t> picture(frame);
  OPENFILENAME ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = "JPEG Files\0*.jpg\0All Files\0*.*\0";
  // The buffer works both ways: the dialog starts with the name it holds and leaves the chosen
  // path in it.
  ofn.lpstrFile = g_saveName;
  ofn.nMaxFile = kSaveNameBytes;
  ofn.lpstrTitle = "Save Bitmap File";
  // The file is JPEG whatever the dialog's title says.
  ofn.lpstrDefExt = ".jpg";
  // SaveFrameAsJpeg empties an existing target without asking, so the overwrite question has to
  // come from the dialog.
  ofn.Flags =
      OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (!GetSaveFileName(&ofn)) return;
  const std::string path = g_saveName;
  const int stamp = m_ChannelInfo.Options().GetInt(kOptionDrawLogo, 0) == 1 ? 1 : 0;
  if (Snapshot::SaveFrameAsJpeg(path.c_str(), picture.get(), width, height, stamp) != Snapshot::kJpegWritten)
    return;
  if (MessageBox(m_hWnd, "Open shot with default viewer?", "TarvoX Source Shot", MB_YESNO) == IDYES)
    Snapshot::OpenSavedPicture(path);
}

}  // namespace Capture
