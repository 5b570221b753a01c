/*
 * Builds picture items, a name and a block of image data, and writes them as a length byte, the
 * name and the data. A picture comes either from bytes the caller supplies or from a bitmap, which
 * an installable JPEG writer encodes into a temporary file that is read back. The writer must be
 * installed before bitmaps can be converted; until then that route yields null.
 */
#include "transport/Packet/PictureItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/shell/Folders.h"

namespace Transport {
namespace {

constexpr const char* kTempPrefix = "rvjpg";

// Atomic, so that the writer can be installed while another thread is loading it.
std::atomic<PictureJpegWriter> g_jpegWriter{nullptr};

// Reads a whole file into a new block; false when it cannot be opened or read in full.
bool ReadWholeFile(const std::string& path, Shared::MemPtr<uint8_t>* data, int* length) {
  FILE* file = std::fopen(path.c_str(), "rbe");  // "e": close-on-exec
  if (file == nullptr) return false;
  bool ok = false;
  struct stat st {};
  // An empty file counts as a failure, and the upper limit keeps the size within the int that
  // returns it.
  if (fstat(fileno(file), &st) == 0 && st.st_size > 0 && st.st_size <= INT32_MAX) {
    const size_t size = static_cast<size_t>(st.st_size);
    data->reset(static_cast<uint8_t*>(Shared::MemAlloc(size, false)));
    if (*data && std::fread(data->get(), 1, size, file) == size) {
      *length = static_cast<int>(size);
      ok = true;
    }
  }
  std::fclose(file);
  return ok;
}

}  // namespace

void SetPictureJpegWriter(PictureJpegWriter writer) { g_jpegWriter.store(writer); }

int WritePictureJpeg(const char* path, const uint8_t* rgb24, int width, int height, int label) {
  // Loaded once, so the null test and the call use the same pointer even if it is changed in
  // between.
  const PictureJpegWriter writer = g_jpegWriter.load();
  return writer == nullptr ? 0 : writer(path, rgb24, width, height, label);
}

CPictureItem::CPictureItem(const char* name) : CFrameItem(kItemPicture) {
  if (name == nullptr) name = kDefaultName;
  // strnlen stops at kMaxNameLength, so a longer name is cut there.
  m_name.reset(Shared::DuplicateStringRange(name, strnlen(name, kMaxNameLength)));
}

// The old data goes first, so a failed allocation leaves the item empty. Null data or a length of
// 0 or less is a plain clear and returns true, after which Size gives kNotWritable.
bool CPictureItem::SetData(const uint8_t* data, int length) {
  m_data.reset();
  m_length = 0;
  if (data == nullptr || length <= 0) return true;
  m_data.reset(static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(length), false)));
  if (!m_data) return false;
  std::memcpy(m_data.get(), data, static_cast<size_t>(length));
  m_length = length;
  return true;
}

std::unique_ptr<CPictureItem> CPictureItem::FromBitmap(const uint8_t* rgb24, int width, int height,
                                                       const char* name, int label) {
  std::string path;
  const int fd = platform::CreateTempFile(kTempPrefix, &path);
  if (fd < 0) return nullptr;
  // Only the path is needed from here on, as the JPEG writer and the reader each take a path.
  close(fd);
  std::unique_ptr<CPictureItem> item(new (std::nothrow) CPictureItem(name));
  Shared::MemPtr<uint8_t> jpeg;
  int length = 0;
  // Each step runs only if the one before it worked; the result is kept so that the temporary file
  // is removed on success and failure alike.
  const bool made = item && WritePictureJpeg(path.c_str(), rgb24, width, height, label) != 0 &&
                    ReadWholeFile(path, &jpeg, &length);
  std::remove(path.c_str());
  if (!made) return nullptr;
  // Moves the block in directly, which spares the second copy SetData would make.
  item->m_data = std::move(jpeg);
  item->m_length = length;
  return item;
}

int CPictureItem::Size() const {
  if (!m_data || m_length <= 0 || m_type != kItemPicture || !m_name) return kNotWritable;
  // The extra 1 is the name's length byte, not a terminator: a 5-character name with 1000 data
  // bytes gives 1006.
  const size_t total = static_cast<size_t>(m_length) + std::strlen(m_name.get()) + 1;
  return total > INT32_MAX ? kNotWritable : static_cast<int>(total);
}

int CPictureItem::Write(uint8_t* buffer, int capacity) const {
  const int size = Size();
  if (size < 0) return kNotWritable;
  if (buffer == nullptr || capacity < size) return kNoRoomForItem;
  // The size counts the name and the data, so both fit from here on.
  const int nameLength = static_cast<int>(std::strlen(m_name.get()));
  // One byte holds the name length, so this layout needs names of at most 255 bytes.
  buffer[0] = static_cast<uint8_t>(nameLength);
  std::memcpy(buffer + 1, m_name.get(), static_cast<size_t>(nameLength));
  std::memcpy(buffer + 1 + nameLength, m_data.get(), static_cast<size_t>(m_length));
  return size;
}

// The factory does not list the picture type, so the packet reader steps over such payloads
// without calling this.
int CPictureItem::Read(const uint8_t*, int) { return kNotReadable; }

}  // namespace Transport
