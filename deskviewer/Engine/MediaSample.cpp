/*
 * Copies a sample's description through a base pointer; the override adds the picture size and
 * extra value.
 */
#include "deskviewer/Engine/MediaSample.h"

#include <new>

namespace DeskViewer {

std::unique_ptr<CMediaSample> CMediaSample::Clone() const {
  // Null means no memory. The copy's data stays null and its length 0, since blocks are only lent.
  std::unique_ptr<CMediaSample> copy(new (std::nothrow) CMediaSample);
  if (!copy) return nullptr;
  copy->majorType = majorType;
  copy->subtype = subtype;
  copy->flag = flag;
  return copy;
}

std::unique_ptr<CMediaSample> CVideoSample::Clone() const {
  std::unique_ptr<CVideoSample> copy(new (std::nothrow) CVideoSample);
  if (!copy) return nullptr;
  copy->majorType = majorType;
  copy->subtype = subtype;
  copy->flag = flag;
  copy->width = width;
  copy->height = height;
  copy->extra = extra;
  return copy;
}

}  // namespace DeskViewer
