/*
 * Builds the list of capture streams from a channel profile and records in the connect packet's
 * protocol item which stream ids serve each media type. One pass over the chosen types adds a
 * video stream per type and an audio stream per codec not met before. A stream's id is its index
 * in m_streams when it is added, so the list must keep its order. Start and the format items then
 * work from that finished list.
 */
#include "transport/MediaStreams/MediaStreams.h"

#include <algorithm>
#include <map>
#include <new>

#include "shared/LogHook.h"
#include "transport/MediaStreams/MediaStreamAudio.h"
#include "transport/MediaStreams/MediaStreamVideo.h"

namespace Transport {
namespace {

constexpr int kDefaultBitRateLimit = 9600;
constexpr float kLeastFrameRate = 0.01f;

// The index of the one media type used for a requested bit rate above 0.
size_t ChooseMediaType(const std::vector<MediaTypeEntry>& types, int requestedBitRate) {
  // With rates 20, 50 and 100, a request for 60 picks 50, and a request for 10 finds nothing lower
  // and falls back to index 0.
  int chosen = -1;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i].BitRate == requestedBitRate) return i;
    if (types[i].BitRate < requestedBitRate && (chosen < 0 || types[i].BitRate > types[chosen].BitRate))
      chosen = static_cast<int>(i);
  }
  // An empty table would give 0 as well, so the caller has to rule that out first.
  return chosen < 0 ? 0 : static_cast<size_t>(chosen);
}

int OptionInt(const CParamList* options, const char* name, int def) {
  return options != nullptr ? options->GetInt(name, def) : def;
}

}  // namespace

CMediaStreams::CMediaStreams(ICaptureFrameSink* sink, CStreamsProtocolItem* streamsItem,
                             const ChannelSetup& profile, const CParamList* options, bool useVideo,
                             bool useAudio, int requestedBitRate, float requestedFrameRate) {
  Shared::LogScope("CMediaStreams::CMediaStreams");
  const auto& types = profile.MediaTypes;
  const bool useAll = requestedBitRate <= 0;
  size_t first = 0;
  size_t count = 0;
  if (useAll) {
    // The connect packet carries entries for no more media types than this.
    count = std::min<size_t>(profile.MediaTypeCount(), CStreamsProtocolItem::kMaxEntries);
  } else if (!types.empty()) {
    first = ChooseMediaType(types, requestedBitRate);
    count = 1;
  }
  if (streamsItem != nullptr) streamsItem->m_entryCount = static_cast<int>(count);
  Shared::LogLine("count = %i.\n", static_cast<int>(count));
  m_streams.reserve(count * 2);

  // Only the value 1 turns colour on; any other number, such as 2, gives 0.
  const int colourFlag = OptionInt(options, "color", 1) == 1 ? 1 : 0;
  std::map<int, uint8_t> audioStreamOfCodec;
  for (size_t k = 0; k < count; ++k) {
    const MediaTypeEntry& type = types[first + k];
    int limit = OptionInt(options, "b", kDefaultBitRateLimit);
    if (requestedBitRate > 0 && requestedBitRate < limit) limit = requestedBitRate;
    // The type's own rate counts only without a request. With the default limit, a type rate of
    // 20000 is coded at 9600, and a request for 5000 gives 5000.
    const int rate = requestedBitRate > 0 ? requestedBitRate : type.BitRate;
    uint8_t ids[2] = {};
    int idCount = 0;

    if (type.VCT != 0 && useVideo) {
      const float frameRate = requestedFrameRate > kLeastFrameRate ? requestedFrameRate : type.FrameRate;
      const auto id = static_cast<uint8_t>(m_streams.size());
      auto* stream = new (std::nothrow) CMediaStreamVideo(sink, frameRate, std::min(rate, limit), type.SizeX,
                                                          type.SizeY, type.VCT, id, 0, colourFlag);
      if (stream == nullptr) break;
      m_streams.emplace_back(stream);
      ids[idCount++] = id;
    }
    if (type.ACT != 0 && useAudio) {
      auto known = audioStreamOfCodec.find(type.ACT);
      if (known != audioStreamOfCodec.end()) {
        // A codec met before shares its stream: two types with video and the same audio codec get
        // ids 0 and 1, then 2 and 1.
        ids[idCount++] = known->second;
      } else {
        const auto id = static_cast<uint8_t>(m_streams.size());
        auto* stream = new (std::nothrow) CMediaStreamAudio(sink, type.ACT, id);
        if (stream == nullptr) break;
        m_streams.emplace_back(stream);
        audioStreamOfCodec[type.ACT] = id;
        ids[idCount++] = id;
      }
    }
    // A media type that yields no stream still gets its entry, with an idCount of 0.
    if (streamsItem != nullptr) {
      auto& entry = streamsItem->m_entries[k];
      entry.idCount = static_cast<uint8_t>(idCount);
      std::copy(ids, ids + idCount, entry.ids);
    }
  }
}

// Each started video stream waits for its thread as it is destroyed, so these waits can add up.
CMediaStreams::~CMediaStreams() = default;

int CMediaStreams::Start() {
  // Streams started before the failing one are not stopped here; their threads are ended when the
  // streams are destroyed.
  for (auto& stream : m_streams)
    if (!stream || stream->Start() == 0) return 0;
  return 1;
}

CMediaStream* CMediaStreams::GetStream(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_streams[static_cast<size_t>(index)].get();
}

std::unique_ptr<CFrameItem> CMediaStreams::GetFormatItem(int index) const {
  CMediaStream* stream = GetStream(index);
  return stream != nullptr ? stream->MakeFormatItem() : nullptr;
}

}  // namespace Transport
