/*
 * Runs a webcam peer on background threads: notices and messages from links gather in one inbox, a
 * single dispatcher thread handles them in turn, and a started watcher gets a sending thread of
 * its own. A watcher's entry is made when its link is accepted, filled in by a channel choice,
 * given a stream by the accept message and erased once the link has closed. The threads hold
 * shared pointers to the state, so it can outlive the FakeWebcam object. The counts are atomics,
 * but the watcher map has no lock, so the destructor touches it only after the dispatcher has
 * ended.
 */
#include "tests/fakes/webcam/FakeWebcam.h"

#include <atomic>
#include <map>

#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Media/UdpEndpoint.h"
#include "tests/fakes/linkinbox/LinkInbox.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"
#include "transport/Utils/EndWorker.h"

using namespace Transport::Testing;

namespace Fakes {

using namespace PocketLite;

namespace {

// How long the dispatcher waits for a notice before it looks at its stop event again.
constexpr uint32_t kDispatchPollMs = 100;
// How long the webcam waits for a stream or a link to end.
constexpr uint32_t kEndWaitMs = 2000;

CSignalMessage Closing(const char* reason) {
  CSignalMessage m(kMsgClose);
  m.SetText(CloseField::Reason, reason);
  return m;
}

// The channel must be exactly one of the four bits as well as set in the flags. With flags 0x0C, 8
// passes and 2 fails; 12 fails too, although it overlaps the flags.
bool Offered(uint8_t flags, uint32_t channel) {
  return (channel == 8 || channel == 4 || channel == 2 || channel == 1) && (flags & channel) != 0;
}

// Sends numbered pictures to one watcher until stopped.
struct Stream {
  platform::Event stop{platform::EventKind::Manual};
  platform::Worker thread;
};

}  // namespace

struct FakeWebcam::WebcamState {
  WebcamState(const LinkKey& linkKey, const FakeWebcamOptions& opts) : key(linkKey), options(opts) {}

  struct Watcher {
    std::shared_ptr<CPeerConnection> link;
    uint32_t channel = 0;
    uint32_t address = 0;  // host order
    uint16_t videoPort = 0;
    std::shared_ptr<Stream> stream;
  };

  LinkKey key;
  FakeWebcamOptions options;
  LinkInbox inbox;
  platform::Event stop{platform::EventKind::Manual};
  std::map<LinkHandle, Watcher> watchers;  // the dispatcher's alone
  std::atomic<uint32_t> pictures{0};
  // Streams whose thread has not ended.
  std::atomic<int> streams{0};

  void Dispatch() {
    while (!stop.IsSet()) {
      LinkHandle from = 0;
      // A null message means the wait ran out, which lets the loop test the stop event even when
      // no link says anything.
      std::unique_ptr<CSignalMessage> message = inbox.Next(kDispatchPollMs, &from);
      if (message) Handle(from, *message);
    }
  }

  void Handle(LinkHandle handle, const CSignalMessage& message) {
    if (message.Type() == kMsgAccepted) {
      auto link = std::dynamic_pointer_cast<CPeerConnection>(CLinkEndpoint::Find(handle));
      if (!link) return;
      link->SetInUse(true);
      watchers[handle].link = link;
      return;
    }
    // Messages from a link with no entry are dropped, so an accepted notice has to be handled
    // before anything else from that link counts.
    auto found = watchers.find(handle);
    if (found == watchers.end()) return;
    Watcher& watcher = found->second;
    switch (message.Type()) {
      case kMsgHello: {
        CSignalMessage description(options.secondVersion ? kMsgStreamInfo2 : kMsgStreamInfo);
        // With 160x120 the size word is 120 * 65536 + 160 = 7864480.
        description.SetNumber(StreamField::Flags, options.channelFlags)
            .SetNumber(StreamField::Size, kWebcamWidth | uint32_t{kWebcamHeight} << 16)
            .SetNumber(StreamField::Rate, options.rate);
        watcher.link->Send(description);
        break;
      }
      case kMsgChannel: OnChannel(watcher, message); break;
      case kMsgAccept:
        // A port of 0 means no channel has been agreed, and an existing stream means a repeated
        // accept must not start a second thread.
        if (watcher.videoPort != 0 && !watcher.stream) StartStream(watcher);
        break;
      case kMsgClose: EndStream(watcher); break;
      case kMsgClosed:
        EndStream(watcher);
        watcher.link->SetInUse(false);
        // Erasing destroys the entry that `watcher` refers to, so it has to come last.
        watchers.erase(found);
        break;
      default: break;
    }
  }

  void OnChannel(Watcher& watcher, const CSignalMessage& message) {
    const uint32_t channel = message.Number(ChannelField::Channel);
    const uint32_t address = message.Number(ChannelField::Address);
    const uint16_t videoPort = static_cast<uint16_t>(message.Number(ChannelField::Ports) & 0xFFFF);
    const char* refusal = nullptr;
    if (!Offered(options.channelFlags, channel))
      refusal = "This channel is not offered";
    else if (address != watcher.link->RemoteAddress())
      refusal = "Pictures go only to the watcher's own address";
    else if (videoPort == 0)
      refusal = "No video port";
    if (refusal) {
      watcher.link->Send(Closing(refusal));
      watcher.link->CloseGracefully();
      return;
    }
    watcher.channel = channel;
    watcher.address = address;
    watcher.videoPort = videoPort;
    watcher.link->Send(CSignalMessage(kMsgRing));
  }

  void StartStream(Watcher& watcher) {
    auto stream = std::make_shared<Stream>();
    // The thread gets copies of the target, mode and options, so it never reads the watcher entry,
    // which the dispatcher may change or erase meanwhile.
    const CUdpParams target(watcher.address, watcher.videoPort);
    const int mode = watcher.channel >= 4 ? 1 : 0;
    const FakeWebcamOptions opts = options;
    std::atomic<uint32_t>* counter = &pictures;
    // The thread owns its stream and the counter's owner for as long as it runs.
    std::shared_ptr<WebcamState> self = Self();
    if (!stream->thread.Start([stream, target, mode, opts, counter, self](platform::RequestQueue&) {
          CUdpEndpoint sender(&target, &stream->stop, nullptr, true);
          Codecs::CDiffVideoEncoder encoder(kWebcamWidth, kWebcamHeight,
                                            static_cast<float>(opts.framesPerSecond),
                                            static_cast<int>(opts.bitRate), mode, 0, 0, 0);
          const Transport::Testing::SyntheticPictureSource camera(kWebcamWidth, kWebcamHeight);
          // 10 pictures per second give a 100 ms pause; a rate of 0 is taken as 1, which avoids
          // dividing by zero.
          const uint32_t periodMs = 1000 / (opts.framesPerSecond ? opts.framesPerSecond : 1);
          for (uint32_t number = 0; !stream->stop.IsSet(); ++number) {
            // The number advances even when encoding or sending fails, so a watcher can see gaps,
            // while the counter takes in only pictures that were sent.
            const std::vector<uint8_t> picture = camera.Picture(number);
            if (encoder.Encode(picture.data(), 0) && encoder.GetOutputLength() > 0 &&
                sender.Send(encoder.GetOutput(), encoder.GetOutputLength(), encoder.IsKeyFrame()) ==
                    kUdpReceived)
              counter->fetch_add(1);
            // Waiting on the stop event instead of sleeping lets EndStream cut the pause short.
            stream->stop.Wait(periodMs);
          }
        }))
      return;
    watcher.stream = stream;
    ++streams;
  }

  void EndStream(Watcher& watcher) {
    if (!watcher.stream) return;
    watcher.stream->stop.Set();
    // A thread that outlasts the wait stays counted as running.
    if (Transport::EndWorker(watcher.stream->thread, nullptr, kEndWaitMs, "FakeWebcam stream")) --streams;
    watcher.stream.reset();
    // Clearing the port makes the watcher choose a channel again before another accept can start a
    // stream.
    watcher.videoPort = 0;
  }

  std::shared_ptr<WebcamState> Self() { return weakSelf.lock(); }
  std::weak_ptr<WebcamState> weakSelf;
  platform::Worker dispatcher;
};

FakeWebcam::FakeWebcam(const LinkKey& key, uint16_t port, const char* bindAddress, FakeWebcamOptions options)
    : m_pShared(std::make_shared<WebcamState>(key, options)) {
  // This has to precede the dispatcher's start, because StartStream obtains the owning pointer
  // through it.
  m_pShared->weakSelf = m_pShared;
  std::shared_ptr<WebcamState> shared = m_pShared;
  if (!m_pShared->dispatcher.Start([shared](platform::RequestQueue&) { shared->Dispatch(); })) return;
  m_pListener = std::make_unique<LinkListener>(key, m_pShared->inbox.Poster());
  if (m_pListener->Listen(port, bindAddress)) m_nPort = m_pListener->Port();
}

FakeWebcam::~FakeWebcam() {
  // The listener goes first so that it takes in no more links while the rest is torn down.
  m_pListener.reset();
  m_pShared->stop.Set();
  // A dispatcher left running keeps what it uses.
  if (!Transport::EndWorker(m_pShared->dispatcher, nullptr, kEndWaitMs, "FakeWebcam dispatcher")) return;
  std::vector<std::shared_ptr<CPeerConnection>> links;
  for (auto& [handle, watcher] : m_pShared->watchers) {
    m_pShared->EndStream(watcher);
    links.push_back(watcher.link);
  }
  m_pShared->watchers.clear();
  // Links accepted while the dispatcher was ending.
  LinkHandle handle;
  while ((handle = m_pShared->inbox.NextNotice(0)) != 0)
    if (auto link = std::dynamic_pointer_cast<CPeerConnection>(CLinkEndpoint::Find(handle)))
      links.push_back(link);
  // Every link is aborted before the first wait, so they can end side by side rather than one
  // after another.
  for (auto& link : links) {
    link->Abort();
    link->SetInUse(false);
  }
  for (auto& link : links) link->WaitEnded(kEndWaitMs);
}

uint32_t FakeWebcam::PicturesSent() const { return m_pShared->pictures.load(); }

int FakeWebcam::StreamsRunning() const { return m_pShared->streams.load(); }

}  // namespace Fakes
