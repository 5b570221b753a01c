/*
 * Lets a script play a bundled sound in the background. PlaySound reaches CPgSoundPlayer through
 * its dispatch table, ends the previous playback and asks CSoundPlayback::Create for a new one.
 * Create loads the PCM on the calling thread, and the new object starts a worker that makes the
 * sound output and feeds it chunk by chunk. Object and worker share a reference-counted
 * PlaybackState, whose stop event ends the loop and whose done event reports that it has ended.
 */
#include "TarvoXIE/Sound/SoundPlayer.h"

#include <algorithm>

#include "TarvoXIE/Sound/DSWaveOut.h"
#include "TarvoXIE/Sound/SoundContainer.h"
#include "platform/com/Runtime.h"
#include "shared/LogHook.h"
#include "transport/Utils/EndWorker.h"

namespace TarvoXIE {

using Shared::LogLine;
using Shared::LogScope;

using namespace platform;

std::unique_ptr<CSoundPlayback> CSoundPlayback::Create(const std::string& module, const std::string& type,
                                                       const std::string& name, int loopCount, int volume,
                                                       void* window, const SoundOutputMaker& maker) {
  std::vector<uint8_t> pcm;
  if (LoadSoundResource(module, type, name, &pcm) != kSoundLoaded) return nullptr;
  return std::make_unique<CSoundPlayback>(std::move(pcm), loopCount, volume, window, maker);
}

CSoundPlayback::CSoundPlayback(std::vector<uint8_t> pcm, int loopCount, int volume, void* window,
                               const SoundOutputMaker& maker)
    : m_shared(std::make_shared<PlaybackState>()) {
  // Drops a trailing half sample: 5 bytes become 4, and a single byte becomes none, which Run
  // treats as nothing to play.
  pcm.resize(pcm.size() / 2 * 2);
  m_shared->samples = std::move(pcm);
  m_shared->loopCount = loopCount;
  m_shared->volume = volume;
  m_shared->window = window;
  m_shared->maker = maker;
  // The worker gets its own reference and not this object, because it may outlive the object when
  // Stop gives up waiting. If the worker cannot start, Run will never set done, so it is set here
  // to keep WaitDone from waiting in vain.
  std::shared_ptr<PlaybackState> shared = m_shared;
  if (!m_worker.Start([shared](RequestQueue&) { Run(*shared); })) m_shared->done.Set();
}

CSoundPlayback::~CSoundPlayback() { Stop(); }

// The event is set before the wait; otherwise an endless sound would use up the whole timeout.
// PlaySound calls this and then destroys the object, which calls it again, so a second call must
// do no harm.
void CSoundPlayback::Stop() {
  m_shared->stop.Set();
  Transport::EndWorker(m_worker, nullptr, kStopWaitMs, "CSoundPlayback");
}

bool CSoundPlayback::WaitDone(uint32_t ms) { return m_shared->done.Wait(ms); }

// Works only on the shared state, so it stays valid after the CSoundPlayback is gone.
void CSoundPlayback::Run(PlaybackState& s) {
  s.started.Set();
  const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  std::unique_ptr<Transport::CAudioOutput> output;
  // The output is made and closed on this thread. Empty samples are skipped because the loop would
  // make no progress with them: chunks of 0 bytes, repeated without end for a loop count of 0.
  if (!s.samples.empty() && s.maker) output = s.maker(s.window);
  // A closed output would take every write at once: the loop would spin without a sound.
  if (output && output->IsOpen()) {
    output->SetVolume(s.volume);
    size_t position = 0;
    bool first = true;
    int loops = s.loopCount;
    // Stop is looked at once per chunk, so a stop request takes effect only after the write in
    // progress returns.
    while (!s.stop.IsSet()) {
      // 5000 bytes go out as 2048, 2048 and 904. The position is always below the size here, so a
      // chunk is never empty.
      const size_t chunk = std::min<size_t>(kChunkBytes, s.samples.size() - position);
      output->Write(s.samples.data() + position, static_cast<int>(chunk));
      position += chunk;
      if (first) {
        output->SetVolume(s.volume);
        first = false;
      }
      if (position < s.samples.size()) continue;
      position = 0;
      // A count of 3 goes 3, 2, 1 and ends after the third pass. A count of 0 or less meets
      // neither test and repeats until stopped.
      if (loops == 1) {
        // The output plays its last chunk before it is closed.
        s.stop.Wait(kLastChunkWaitMs);
        break;
      }
      if (loops > 1) --loops;
    }
  }
  // The output goes before COM is uninitialised, as it may hold COM objects, and done comes last,
  // so whoever waits on it knows the output is already closed.
  output.reset();
  if (initialised) CoUninitialize();
  s.done.Set();
}

const DispatchMember<CPgSoundPlayer> CPgSoundPlayer::kMembers[] = {
    {.id = DISPID_PlaySound, .name = "PlaySound", .arguments = 6, .method = CallPlaySound}};

HRESULT CPgSoundPlayer::CreateInstance(ModuleLockCount* module, IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // By COM's aggregation rule an outer object may ask only for IUnknown at creation, since it
  // needs the inner object's own IUnknown to control its lifetime.
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  SoundOutputMaker maker = [](void* window) -> std::unique_ptr<Transport::CAudioOutput> {
    return std::make_unique<CDSWaveOut>(window);
  };
  return MakeComObject<CPgSoundPlayer>(iid, out, outer, module, std::move(maker));
}

CPgSoundPlayer::CPgSoundPlayer(IUnknown* outer, ModuleLockCount* module, SoundOutputMaker maker)
    : CUnknown(outer, module), m_maker(std::move(maker)) {}

CPgSoundPlayer::~CPgSoundPlayer() = default;

HRESULT CPgSoundPlayer::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The object's own interface adds no methods beyond IDispatch, so both ids get the same pointer.
  // Answers lists these ids as well; a new interface belongs in both.
  if (iid == IID_IPgSoundPlayer || iid == IID_IDispatch)
    return GetInterface(static_cast<IDispatch*>(this), out);
  if (iid == IID_IObjectSafety) return GetInterface(static_cast<IObjectSafety*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CPgSoundPlayer::PlaySound(const std::string& module, const std::string& resourceType,
                                  const std::string& resourceName, int32_t loopCount, int32_t volume,
                                  int32_t window) {
  LogScope("CPgSoundPlayer::PlaySound");
  // The old sound ends before the new one is looked up, so an unknown name also silences what was
  // playing. Stop can hold the calling thread for up to kStopWaitMs.
  if (m_pPlayback) {
    m_pPlayback->Stop();
    m_pPlayback.reset();
  }
  // The window is a number from the page: it is handed on, never used.
  void* windowHandle = reinterpret_cast<void*>(static_cast<intptr_t>(window));
  m_pPlayback =
      CSoundPlayback::Create(module, resourceType, resourceName, loopCount, volume, windowHandle, m_maker);
  if (!m_pPlayback) LogLine("no sound \"%s\" in \"%s\".\n", resourceName.c_str(), module.c_str());
  return S_OK;
}

HRESULT CPgSoundPlayer::CallPlaySound(CPgSoundPlayer& self, const DispatchArguments& args, VARIANT*) {
  std::string module;
  std::string type;
  std::string name;
  int32_t loops = 0;
  int32_t volume = 0;
  int32_t window = 0;
  // The first argument that cannot be converted skips the rest and returns its error; PlaySound is
  // then not called and a current sound plays on.
  HRESULT hr = args.Text(0, &module);
  if (SUCCEEDED(hr)) hr = args.Text(1, &type);
  if (SUCCEEDED(hr)) hr = args.Text(2, &name);
  if (SUCCEEDED(hr)) hr = args.Int(3, &loops);
  if (SUCCEEDED(hr)) hr = args.Int(4, &volume);
  if (SUCCEEDED(hr)) hr = args.Int(5, &window);
  if (FAILED(hr)) return hr;
  return self.PlaySound(module, type, name, loops, volume, window);
}

HRESULT CPgSoundPlayer::GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) {
  return IdsFromTable<CPgSoundPlayer>(kMembers, names, count, ids);
}

HRESULT CPgSoundPlayer::Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO*, uint32_t* argErr) {
  return InvokeFromTable<CPgSoundPlayer>(*this, kMembers, id, iid, flags, params, result, argErr);
}

// Decides for which interfaces the safety options may be read or set; both methods below pass its
// answer on to m_safety.
bool CPgSoundPlayer::Answers(REFIID iid) {
  return iid == IID_IDispatch || iid == IID_IPgSoundPlayer || iid == IID_IUnknown || iid == IID_IObjectSafety;
}

HRESULT CPgSoundPlayer::GetInterfaceSafetyOptions(REFIID iid, uint32_t* supported, uint32_t* enabled) {
  return m_safety.Get(Answers(iid), supported, enabled);
}

HRESULT CPgSoundPlayer::SetInterfaceSafetyOptions(REFIID iid, uint32_t mask, uint32_t enabled) {
  return m_safety.Set(Answers(iid), mask, enabled);
}

}  // namespace TarvoXIE
