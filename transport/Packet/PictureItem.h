#pragma once
// Item type 19: a named JPEG picture (a snapshot).
//   name length (1), name (at most 255 bytes), JPEG bytes
// Picture items are only sent: reading one fails.
#include <cstdint>
#include <memory>

#include "shared/Memory.h"
#include "transport/Packet/FrameItem.h"

namespace Transport {

// Writes an RGB24 frame as a JPEG file at path (stamping the snapshot label first when label is
// set): 1 once the frame could be handed to the compressor, 0 when it could not. The capture
// side installs its writer when it is loaded (nullptr removes it); until then writing fails.
using PictureJpegWriter = int (*)(const char* path, const uint8_t* rgb24, int width, int height, int label);
void SetPictureJpegWriter(PictureJpegWriter writer);
// Calls the installed writer; 0 when none is installed.
int WritePictureJpeg(const char* path, const uint8_t* rgb24, int width, int height, int label);

class CPictureItem : public CFrameItem {
 public:
  static constexpr int kMaxNameLength = 255;
  static constexpr const char* kDefaultName = "unnamed";

  // Keeps the name, cut to 255 bytes; "unnamed" for a null name.
  explicit CPictureItem(const char* name);

  // Makes a picture item from an RGB24 frame: the installed JPEG writer writes the frame into a
  // temporary file (prefix "rvjpg"), which is read back whole and deleted. Null when the file
  // cannot be made, written or read in full.
  static std::unique_ptr<CPictureItem> FromBitmap(const uint8_t* rgb24, int width, int height,
                                                  const char* name, int label);

  // Replaces the JPEG data with a copy: false when memory runs out.
  bool SetData(const uint8_t* data, int length);

  // JPEG length + name length + 1; kNotWritable (also without a name).
  int Size() const override;
  // The size written; kNotWritable; kNoRoomForItem (also no buffer).
  static constexpr int kNoRoomForItem = -2;
  int Write(uint8_t* buffer, int capacity) const override;
  // Always kNotReadable.
  int Read(const uint8_t* data, int length) override;

  const char* GetName() const { return m_name.get(); }
  const uint8_t* GetData() const { return m_data.get(); }
  int GetLength() const { return m_length; }

 private:
  Shared::MemPtr<char> m_name;
  Shared::MemPtr<uint8_t> m_data;
  int m_length = 0;
};

}  // namespace Transport
