#pragma once
// The sound player: a small scriptable object (no window) with which a page plays a bundled
// sound once, a number of times or until told otherwise. PlaySound names a module, a resource
// type and a resource name; the module is a data container in the sounds folder (see
// SoundContainer.h), never code, and its resource is raw 16-bit PCM at 8000 Hz mono. Each
// object plays one sound at a time, on a thread of its own (CSoundPlayback).
//
// Playback: the data is written to a sound output in chunks of at most 2048 bytes; after the
// first chunk the volume is set once more. At the end of the data, loop count 1 waits 250 ms and
// ends, a larger count counts down and starts again, 0 or less starts again until stopped. An
// output that is not open ends the thread at once: without sound there is nothing to pace it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/ObjectSafety.h"
#include "platform/comhost/UntypedDispatch.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "transport/WaveOut/AudioOutput.h"

namespace TarvoXIE {

// {006D2FAF-B9EC-4E81-B363-643A7ABE32F4}
inline constexpr platform::CLSID CLSID_PgSoundPlayer = {
    0x006D2FAF, 0xB9EC, 0x4E81, {0xB3, 0x63, 0x64, 0x3A, 0x7A, 0xBE, 0x32, 0xF4}};
// {4FB16C32-768C-4107-AC9E-1CAD6106FDE4}
inline constexpr platform::IID IID_IPgSoundPlayer = {
    0x4FB16C32, 0x768C, 0x4107, {0xAC, 0x9E, 0x1C, 0xAD, 0x61, 0x06, 0xFD, 0xE4}};
inline constexpr platform::DISPID DISPID_PlaySound = 1;

// Makes the sound output of a playback (CDSWaveOut unless a test gives another).
using SoundOutputMaker = std::function<std::unique_ptr<Transport::CAudioOutput>(void* window)>;

class CSoundPlayback {
 public:
  static constexpr int kChunkBytes = 2048;
  static constexpr uint32_t kLastChunkWaitMs = 250;
  static constexpr uint32_t kStopWaitMs = 20000;

  // The playback of resource (type, name) of module, already playing; null when the module
  // name is refused, the module or resource is missing, or the resource is empty.
  static std::unique_ptr<CSoundPlayback> Create(const std::string& module, const std::string& type,
                                                const std::string& name, int loopCount, int volume,
                                                void* window, const SoundOutputMaker& maker);
  // Plays pcm (odd lengths lose their last byte).
  CSoundPlayback(std::vector<uint8_t> pcm, int loopCount, int volume, void* window,
                 const SoundOutputMaker& maker);
  // Stops.
  ~CSoundPlayback();
  CSoundPlayback(const CSoundPlayback&) = delete;
  CSoundPlayback& operator=(const CSoundPlayback&) = delete;

  // Ends the playback, waiting up to kStopWaitMs for its thread; a thread still running then is
  // logged and finishes by itself.
  void Stop();
  // Set once the thread has ended (ran out, or stopped).
  bool WaitDone(uint32_t ms);

 private:
  struct PlaybackState {
    std::vector<uint8_t> samples;
    int loopCount = 0;
    int volume = 0;
    void* window = nullptr;
    SoundOutputMaker maker;
    platform::Event stop{platform::EventKind::Manual};
    platform::Event done{platform::EventKind::Manual};
    platform::Event started{platform::EventKind::Auto};
  };
  static void Run(PlaybackState& shared);

  std::shared_ptr<PlaybackState> m_shared;
  platform::Worker m_worker;
};

// The object a page scripts: IDispatch with PlaySound (dispid 1), and the safe-for-untrusted
// options, which it honours by construction (it plays data only).
class CPgSoundPlayer final : public platform::CUnknown,
                             public platform::UntypedDispatch<platform::IDispatch>,
                             public platform::IObjectSafety {
 public:
  static constexpr const char* kProgId = "TarvoXIE.PgSoundPlayer.1";
  static constexpr const char* kIndependentProgId = "TarvoXIE.PgSoundPlayer";
  static constexpr const char* kDescription = "PgSoundPlayer Class";

  // A new object (aggregation allowed) with the default sound output, counted by module (may be
  // null).
  static platform::HRESULT CreateInstance(platform::ModuleLockCount* module, platform::IUnknown* outer,
                                          platform::REFIID iid, void** out);
  CPgSoundPlayer(platform::IUnknown* outer, platform::ModuleLockCount* module, SoundOutputMaker maker);
  ~CPgSoundPlayer() override;

  DECLARE_IUNKNOWN
  platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** out) override;

  // Always S_OK (a sound that cannot be found plays nothing).
  platform::HRESULT PlaySound(const std::string& module, const std::string& resourceType,
                              const std::string& resourceName, int32_t loopCount, int32_t volume,
                              int32_t window);

  // IDispatch from the member table (no type information: UntypedDispatch).
  platform::HRESULT GetIDsOfNames(platform::REFIID iid, platform::OLECHAR** names, uint32_t count,
                                  platform::LCID locale, platform::DISPID* ids) override;
  platform::HRESULT Invoke(platform::DISPID id, platform::REFIID iid, platform::LCID locale, uint16_t flags,
                           platform::DISPPARAMS* params, platform::VARIANT* result,
                           platform::EXCEPINFO* exception, uint32_t* argErr) override;

  platform::HRESULT GetInterfaceSafetyOptions(platform::REFIID iid, uint32_t* supported,
                                              uint32_t* enabled) override;
  platform::HRESULT SetInterfaceSafetyOptions(platform::REFIID iid, uint32_t mask, uint32_t enabled) override;

  // The current playback, or null (for tests).
  CSoundPlayback* Playback() { return m_pPlayback.get(); }

 private:
  static platform::HRESULT CallPlaySound(CPgSoundPlayer& self, const platform::DispatchArguments& args,
                                         platform::VARIANT* result);
  static const platform::DispatchMember<CPgSoundPlayer> kMembers[];
  bool Answers(platform::REFIID iid);

  SoundOutputMaker m_maker;
  platform::ObjectSafetyOptions m_safety;
  std::unique_ptr<CSoundPlayback> m_pPlayback;
};

}  // namespace TarvoXIE
