#pragma once
// A channel of the relay and its three sub-objects, each published on the broker under an id
// of its own:
//   ChannelOptions   "Settings", the channel's options text; event 0 when it changes
//   ChannelCapturer  takes the capturer's frames (one-way messages, code 0); "Translation";
//                    events 0 (first viewer came) and 1 (last viewer left)
//   ChannelViewer    fires every frame (event 0) to its bound viewers
// The channel hands out the sub-objects' ids against the viewer and admin passwords. A channel
// whose admin password is empty is administered only on the broker connection that created it:
// an empty password would otherwise let anyone who knows the channel's name close it.
//
// Every frame enters through the capturer object, whichever way it came (a broker client or the
// media port's capture session), and is checked there against what the viewer sessions take.
//
// Ownership: the channel owns its sub-objects, and each sub-object holds a reference on the
// channel, so a frame or viewer change in flight never meets a freed channel. Close breaks the
// cycle: it withdraws the sub-objects (waiting for their clients' threads) and the channel.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kernel/base/Buffer.h"
#include "kernel/broker/ObjectImpl.h"
#include "kernel/broker/ObjectServer.h"
#include "relay/Objects/FrameLimits.h"

namespace ZPRRelay {

class Channel;
class Retranslator;

// Type texts of the objects' addresses.
inline constexpr const char* kChannelType = "ZPRRetranslator";
inline constexpr const char* kChannelOptionsType = "ZPRChannelOptions";
inline constexpr const char* kChannelViewerType = "ZPRChannelViewer";
inline constexpr const char* kChannelCapturerType = "ZPRChannelCapturer";

// What every sub-object shares: its channel.
class ChannelPart : public ZPRKernel::ObjectImpl {
 public:
  ChannelPart(const ZPRKernel::ObjectAddress& address, ZPRKernel::ObjectServer& server, Channel* channel);

 protected:
  ZPRKernel::RefPtr<Channel> m_pChannel;
};

class ChannelOptions : public ChannelPart {
 public:
  using ChannelPart::ChannelPart;
  // "Settings": the stored text.
  int OnGetProperty(ZPRKernel::PropertyMessage& message) override;
  // "Settings": stores a different text, takes both passwords from it when it holds both, and
  // fires event 0. Refused (kNotAdministrator) from any connection but the creator's while the
  // channel has no admin password.
  static constexpr int kNotAdministrator = -2;
  int OnPutProperty(ZPRKernel::PropertyMessage& message) override;

 private:
  std::mutex m_Lock;
  std::string m_strSettings;
};

class ChannelCapturer : public ChannelPart {
 public:
  using ChannelPart::ChannelPart;
  // "Translation": "1" while the channel has viewers, else "0".
  int OnGetProperty(ZPRKernel::PropertyMessage& message) override;
  // Code 0: a frame of kMinFrameBytes to kMaxFrameBytes, forwarded to the viewers (0 whatever
  // came of it); a frame outside them is dropped and refused (kFrameRefused), which ends the
  // sender's proxy as any refused one-way message does. Other codes: kNotHandled.
  static constexpr int kFrameRefused = -2;
  int OnAsyncMessage(ZPRKernel::AsyncMessage& message) override;
  // Stores the flag and fires event 0 (on) or 1 (off) to the capturer.
  void SetTranslation(bool on);
  bool GetTranslation() const { return m_bTranslation.load() != 0; }

 private:
  std::atomic<int32_t> m_bTranslation{0};
};

class ChannelViewer : public ChannelPart {
 public:
  using ChannelPart::ChannelPart;
  // The first viewer switches translation on, the last one leaving switches it off.
  int RegisterProxy(ZPRKernel::ObjectProxy* proxy) override;
  int UnRegisterProxy(ZPRKernel::ObjectProxy* proxy) override;
  // Fires the frame (event 0) to every subscribed viewer.
  int FireNewFrame(const ZPRKernel::Buffer& frame);

 private:
  std::mutex m_ViewerLock;  // keeps the viewer count and the translation switch in step
};

class Channel : public ZPRKernel::ObjectImpl {
 public:
  // Makes a channel with its three sub-objects published. The result holds the channel's own
  // reference, which Close drops; IsValid() tells whether all sub-objects could be made (else
  // Close it at once). `address` gives protocol and broker address; ids are made here.
  // The creating connection is the caller of the request being served
  // (ZPRKernel::ObjectImpl::CurrentCaller).
  static Channel* Create(Retranslator* owner, ZPRKernel::ObjectServer& server,
                         const ZPRKernel::ObjectAddress& address, const char* name,
                         const char* adminPassword);

  // "GetChannelOptions", "GetViewer", "GetCapturer", "Close"; anything else kNotHandled. A
  // refused call also answers "retval" -1. The admin calls are refused with kWrongAdminPassword
  // unless IsAdministrator holds for the caller.
  //
  // GetViewer refuses while no client holds the capturer object and leaves the channel open: a
  // capture program holds no capturer between creating its channel and its capture's start, and
  // again while its capture restarts, and a viewer's request must not take its channel away.
  // Channels nobody sends to are given back when the channels run out (Retranslator).
  static constexpr int kWrongAdminPassword = -1;
  static constexpr int kNoOptions = -1;
  static constexpr int kNoCapturerClient = -1;
  static constexpr int kWrongViewerPassword = -2;
  int OnCall(ZPRKernel::CallMessage& request, ZPRKernel::AttributesMessage& result) override;

  // Withdraws the sub-objects (waiting for their clients) and the channel, and tells the
  // channel's clients' threads to stop. Not from a handler of the channel itself.
  void Close();
  // The same from a handler of the channel: its clients' threads stay until their clients let
  // go (the calling one must still send its answer); the last one to end frees the channel.
  void CloseFromHandler();
  int UnRegisterProxy(ZPRKernel::ObjectProxy* proxy) override;
  bool IsValid() const { return m_bValid.load() != 0; }

  const std::string& GetName() const { return m_strChannelName; }
  // Whether the caller of the request being served administers the channel: with a set admin
  // password whoever gives it, with none only the connection that created the channel.
  bool IsAdministrator(const std::string& password);
  // Whether the caller is the creating connection or the channel has an admin password (which
  // then guarded the way to the options object).
  bool MayWriteOptions();
  // The host the channel's creator connected from ("" in process).
  const std::string& GetCreatorHost() const { return m_strCreatorHost; }
  // Whether a client holds the capturer object now; whether a viewer is bound now.
  bool HasCapturerClient();
  bool HasViewers();
  void SetPasswords(const std::string& viewer, const std::string& admin);
  // kNoViewer, kNotValid, else 0.
  static constexpr int kNoViewer = -1;
  static constexpr int kNotValid = -2;
  int ForwardFrame(const ZPRKernel::Buffer& frame);
  void fireCanStart();
  void fireCanStop();

 private:
  Channel(Retranslator* owner, const ZPRKernel::ObjectAddress& address, ZPRKernel::ObjectServer& server,
          const char* name, const char* adminPassword);
  ~Channel() override = default;
  // IsAdministrator with m_Lock held.
  bool IsAdministratorLocked(const std::string& password) const;
  void SwitchTranslation(bool on);
  // Withdraws the sub-objects once: true the first time.
  bool CloseParts();
  // Drops the channel's own reference and stops its clients' threads, once.
  void FreeOnce();
  template <class Part>
  bool MakePart(ZPRKernel::RefPtr<Part>& part, const char* type);

  int on_raw_GetChannelOptions(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_GetViewer(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_GetCapturer(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);
  int on_raw_Close(const ZPRKernel::AttributeList& arguments, ZPRKernel::AttributeList& result);

  std::mutex m_Lock;  // the passwords, the sub-object pointers and the owner
  const std::string m_strChannelName;
  std::string m_strViewerPassword;
  std::string m_strAdminPassword;
  // The connection that created the channel, and its peer's host.
  const uint64_t m_nCreatorConnection;
  const std::string m_strCreatorHost;
  Retranslator* m_pRetranslator;
  ZPRKernel::ObjectAddress m_BaseAddress;
  ZPRKernel::RefPtr<ChannelOptions> m_pOptions;
  ZPRKernel::RefPtr<ChannelViewer> m_pViewer;
  ZPRKernel::RefPtr<ChannelCapturer> m_pCapturer;
  std::atomic<int32_t> m_bValid{0};
  std::atomic<int32_t> m_bClosed{0};
  std::atomic<int32_t> m_bFreed{0};
};

}  // namespace ZPRRelay
