/*
 * Packs the capture window's conditions into the state bits that PgXCapture.h defines. Sending
 * needs a playing graph, an uploader and being online; the preview and file bits do not depend on
 * the graph.
 */
#include "Capture/Options/CaptureState.h"

#include "Capture/Interfaces/PgXCapture.h"

namespace Capture {

int32_t CaptureStateValue(const CaptureStateInputs& in) {
  const bool video = in.UseVideo && in.Limits && in.Limits->GetVideo();
  const bool audio = in.UseAudio && in.Limits && in.Limits->GetAudio();
  const bool sending = in.GraphPlaying && in.HasUploader && in.Online;
  int32_t state = 0;
  // Sending implies capturing: video alone, sent from a clip without preview, gives 1 + 4 + 16 =
  // 21.
  if (sending && video) state |= kStateSendingVideo;
  if (sending && audio) state |= kStateSendingAudio;
  if (in.GraphPlaying && video) state |= kStateCapturingVideo;
  if (in.GraphPlaying && audio) state |= kStateCapturingAudio;
  if (in.MediaSendVideo && in.ShowPreview) state |= kStatePreview;
  if (in.FromFile) state |= kStateFromFile;
  return state;
}

}  // namespace Capture
