// camcheck [--camera N] [--pictures N] [--out DIR] [--size WxH]
//
// Lists the cameras and microphones the system device enumerator sees (the same lists the
// capture control offers), then runs camera N (0 unless given) into a video renderer on the
// system clock and writes the first pictures it shows as DIR/camcheck-K.png. Exit code 0 when
// every picture was written, 1 on a usage error, 2 when there is no such camera, 3 when the camera
// did not run, gave too few pictures in time or a picture could not be written. The lists and the
// pictures written go to standard output, every failure to standard error.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/com/Runtime.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/ProgramUsage.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"
#include "platform/media/CaptureInterfaces.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/VideoRenderer.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"

using namespace platform;

namespace {

constexpr int kUsageError = 1;
constexpr int kNoCamera = 2;
constexpr int kCaptureFailed = 3;
// How long the pictures may take to come, in all.
constexpr auto kCaptureTimeLimit = std::chrono::seconds(10);

constexpr char kUsageText[] = "usage: camcheck [--camera N] [--pictures N] [--out DIR] [--size WxH]\n";

int Usage(const std::string& why = "") {
  return platform::TellUsage("camcheck", why, kUsageText, kUsageError);
}

// The most pictures one check writes, and the longest side it asks a camera for.
constexpr long kMostPictures = 100;
constexpr int kLongestSide = 4096;

void List(const char* title, REFCLSID category) {
  std::printf("%s:\n", title);
  const std::vector<DeviceEntry> devices = ListDevices(category);
  if (devices.empty()) std::printf("  (none)\n");
  for (size_t i = 0; i < devices.size(); ++i)
    std::printf("  %zu: %s\n", i, devices[i].hasFriendlyName ? devices[i].friendlyName.c_str() : "<Unnamed>");
}

// Chooses the size when the camera offers it; the camera keeps its own otherwise.
void ChooseSize(ICaptureGraphBuilder2* builder, IBaseFilter* camera, LONG width, LONG height) {
  ComPtr<IAMStreamConfig> config;
  if (builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig,
                             config.OutVoid()) != S_OK)
    return;
  AM_MEDIA_TYPE* current = nullptr;
  if (config->GetFormat(&current) != S_OK) return;
  CMediaType wanted(*current);
  DeleteMediaType(current);
  if (wanted.formattype != FORMAT_VideoInfo || wanted.cbFormat < sizeof(VIDEOINFOHEADER)) return;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(wanted.pbFormat);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  if (config->SetFormat(&wanted) != S_OK)
    std::fprintf(stderr, "camcheck: the camera does not offer %ldx%ld\n", static_cast<long>(width),
                 static_cast<long>(height));
}

// A whole decimal number from low to high, nothing else.
bool ParseWhole(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == 0 && errno == 0 && *value >= low && *value <= high;
}

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  if (platform::AnswerHelp(argc, argv, kUsageText)) return 0;
  size_t cameraIndex = 0;
  int pictures = 3;
  std::string out = ".";
  LONG width = 0, height = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage(option + " without its value");
    const char* value = argv[++i];
    const std::string given = option + " \"" + value + "\"";
    if (option == "--camera") {
      long number = 0;
      if (!ParseWhole(value, 0, 1000, &number)) return Usage(given + " is no camera number from 0 to 1000");
      cameraIndex = static_cast<size_t>(number);
    } else if (option == "--pictures") {
      long number = 0;
      if (!ParseWhole(value, 1, kMostPictures, &number))
        return Usage(given + " is no number of pictures from 1 to " + std::to_string(kMostPictures));
      pictures = static_cast<int>(number);
    } else if (option == "--out") {
      out = value;
    } else if (option == "--size") {
      int w = 0, h = 0;
      char after = 0;
      if (std::sscanf(value, "%dx%d%c", &w, &h, &after) != 2 || w < 1 || h < 1 || w > kLongestSide ||
          h > kLongestSide)
        return Usage(given + " is no size WxH with sides from 1 to " + std::to_string(kLongestSide));
      width = w;
      height = h;
    } else {
      return Usage("no such option: " + option);
    }
  }

  platform::TakeFileSizeLimitAsError();
  // A folder it cannot write in is said before the camera runs.
  if (std::string why; !platform::CanWriteIn(out, &why)) {
    std::fprintf(stderr, "camcheck: cannot write the pictures: %s\n", why.c_str());
    return kCaptureFailed;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  List("cameras", CLSID_VideoInputDeviceCategory);
  List("microphones", CLSID_AudioInputDeviceCategory);
  // Lists that could not be told end the check before a camera runs.
  if (!platform::StandardOutputWritten("camcheck")) return kCaptureFailed;
  const std::vector<DeviceEntry> cameras = ListDevices(CLSID_VideoInputDeviceCategory);
  if (cameraIndex >= cameras.size()) {
    std::fprintf(stderr, "camcheck: no camera %zu (%zu found)\n", cameraIndex, cameras.size());
    return kNoCamera;
  }

  int result = kCaptureFailed;
  {
    ComPtr<IBaseFilter> camera;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr = cameras[cameraIndex].create(IID_IBaseFilter, camera.OutVoid());
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.OutVoid());
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                            builder.OutVoid());
    if (SUCCEEDED(hr)) hr = CVideoRenderer::Create(nullptr, IID_IBaseFilter, renderer.OutVoid());
    if (SUCCEEDED(hr)) hr = builder->SetFiltergraph(graph.Get());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(camera.Get(), u"Camera");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(renderer.Get(), u"Video Renderer");
    if (SUCCEEDED(hr) && width > 0) ChooseSize(builder.Get(), camera.Get(), width, height);
    if (SUCCEEDED(hr))
      hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr,
                                 renderer.Get());
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(hr)) hr = graph.As(&control);
    if (SUCCEEDED(hr)) hr = control->Run();
    if (FAILED(hr)) {
      // The graph says only that it failed: a thread the system refused is the likeliest cause
      // it cannot tell.
      const std::string thread = platform::WhyCannotStartThread();
      std::fprintf(stderr, "camcheck: camera %zu (%s) did not run: 0x%08x%s%s\n", cameraIndex,
                   cameras[cameraIndex].friendlyName.c_str(), static_cast<unsigned>(hr),
                   thread.empty() ? "" : ": a thread cannot be started: ", thread.c_str());
    } else {
      auto* video = static_cast<CVideoRenderer*>(renderer.Get());
      std::vector<BYTE> last;
      int written = 0;
      bool writeFailed = false;
      const auto deadline = std::chrono::steady_clock::now() + kCaptureTimeLimit;
      while (written < pictures && std::chrono::steady_clock::now() < deadline) {
        BITMAPINFOHEADER header{};
        std::vector<BYTE> bits;
        if (!video->CurrentPicture(&header, &bits) || bits == last) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        last = bits;
        const bool topDown = header.biHeight < 0;
        std::shared_ptr<Surface> surface =
            Surface::Wrap(bits.data(), header.biWidth, std::abs(header.biHeight), 24, topDown);
        const std::string path = out + "/camcheck-" + std::to_string(written) + ".png";
        std::string why = path + ": the picture is of no size it can write";
        if (!surface || !WritePng(path, *surface, &why)) {
          std::fprintf(stderr, "camcheck: cannot write %s\n", why.c_str());
          writeFailed = true;
          break;
        }
        std::printf("%s: %ldx%ld\n", path.c_str(), static_cast<long>(header.biWidth),
                    static_cast<long>(std::abs(header.biHeight)));
        ++written;
      }
      control->Stop();
      // The lists and the pictures' names are what the check tells: untold, it was not done.
      if (written == pictures)
        result = platform::StandardOutputWritten("camcheck") ? 0 : kCaptureFailed;
      else if (!writeFailed)
        std::fprintf(stderr, "camcheck: only %d of %d pictures came in %lld s\n", written, pictures,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kCaptureTimeLimit).count()));
    }
  }
  CoUninitialize();
  return result;
} catch (...) {
  return platform::EndOnEscapedException("camcheck", kCaptureFailed);
}
