// The player control as a page reaches it: its members by name through IDispatch (the clamps, a
// null text as the empty text, the modes it takes, the state text), the options a page may not
// use once the host marks it untrusted, its PARAM and stream persistence, and the chat codes it
// accepts or refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarvoXIE/Player/tests/PlayerTestSupport.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Stream.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/Inspect.h"
#include "tests/fakes/SessionTestSupport.h"
#include "tests/fakes/http/FakeVideoMailService.h"
#include "tests/fakes/http/PictureMail.h"
#include "tests/fakes/http/VideoMailBuilder.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Sessions/ClipFile/URLSession.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using Testing::PlayerPage;

// The sound type of plain 16-bit PCM.
constexpr int kPcmAudioType = 2;

std::string Hr(HRESULT hr) { return "<" + std::to_string(static_cast<uint32_t>(hr)) + ">"; }

TEST(PlayerControl, PropertiesByNameKeepTheirRanges) {
  PlayerPage page;
  // Defaults first: no built-in password.
  EXPECT_EQ(page.Get("Password"), "");
  EXPECT_EQ(page.Get("UserName"), "none");
  EXPECT_EQ(page.Get("channel"), "none");
  EXPECT_EQ(page.Get("REFERENCEKEY"), "none");
  EXPECT_EQ(page.Get("buffertime"), "3000");
  EXPECT_EQ(page.Get("Bandwidth"), "30000");
  EXPECT_EQ(page.Get("mode"), "0");
  EXPECT_EQ(page.Get("src"), "");

  struct Case {
    const char* name;
    int32_t number;
    HRESULT put;
    const char* read;
  };
  const Case numbers[] = {
      {"buffertime", -5, S_OK, "0"},    {"BufferTime", 70000, S_OK, "60000"},
      {"bandwidth", 100, S_OK, "4000"}, {"bandwidth", 5000000, S_OK, "3000000"},
      {"Bufferalg", 7, S_OK, "2"},      {"bufferalg", -1, S_OK, "0"},
      {"mode", 4, S_OK, "4"},           {"mode", 9, E_INVALIDARG, "4"},
      {"Mode", -1, E_INVALIDARG, "4"},  {"mode", 5, S_OK, "5"},
  };
  for (const Case& c : numbers) {
    EXPECT_EQ(page.PutNumber(c.name, c.number), c.put) << c.name << " " << c.number;
    EXPECT_EQ(page.Get(c.name), c.read) << c.name << " " << c.number;
  }

  // A null text empties src and the login texts; a channel or reference key must be named, so
  // null is refused there and the value stays.
  struct TextCase {
    const char* name;
    HRESULT putNull;
    const char* afterNull;
  };
  const TextCase texts[] = {
      {"src", S_OK, ""},
      {"UserName", S_OK, ""},
      {"Password", S_OK, ""},
      {"Channel", E_INVALIDARG, "x\xc3\xa9"},
      {"ReferenceKey", E_INVALIDARG, "x\xc3\xa9"},
  };
  for (const TextCase& c : texts) {
    ASSERT_EQ(page.PutText(c.name, "x\xc3\xa9"), S_OK) << c.name;
    EXPECT_EQ(page.Get(c.name), "x\xc3\xa9") << c.name;
    EXPECT_EQ(page.PutText(c.name, nullptr), c.putNull) << c.name;
    EXPECT_EQ(page.Get(c.name), c.afterNull) << c.name;
  }
  EXPECT_EQ(page.PutText("Options", nullptr), S_OK);
  EXPECT_EQ(page.PutText("Input", nullptr), S_OK);

  // Members it does not have are unknown names; write-only members have no get.
  const std::u16string unknown = u"Translator";
  OLECHAR* names[] = {const_cast<OLECHAR*>(unknown.c_str())};
  DISPID id = 0;
  EXPECT_EQ(page.control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(page.Get("Options"), Hr(DISP_E_MEMBERNOTFOUND));
}

// connect answers S_OK whatever happened, as pages that call it without catching rely on; its
// refusals are read from StateString.
TEST(PlayerControl, StateStringNamesWhyConnectFailed) {
  PlayerPage page;
  EXPECT_EQ(page.Get("StateString"), "Disconnected.");
  EXPECT_EQ(page.Call("connect"), S_OK);
  EXPECT_EQ(page.Get("StateString"), "Disconnected: Invalid src 1.");
  ASSERT_EQ(page.PutText("src", ""), S_OK);
  EXPECT_EQ(page.Call("Connect"), S_OK);
  EXPECT_EQ(page.Get("StateString"), "Disconnected: Invalid src 2.");
  // Nothing answers on port 9: the loader's own reason follows.
  ASSERT_EQ(page.PutNumber("mode", 4), S_OK);
  ASSERT_EQ(page.PutText("src", "127.0.0.1:9"), S_OK);
  EXPECT_EQ(page.Call("connect"), S_OK);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString").rfind("Disconnected: Invalid", 0) != 0; }));
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") != "Disconnected."; }));
  const std::string state = page.Get("StateString");
  EXPECT_EQ(state.rfind("Disconnected: ", 0), 0u) << state;
  EXPECT_GT(state.size(), std::string("Disconnected: ").size()) << state;
}

TEST(PlayerControl, UntrustedPagesCannotDialReadFilesOrShowLocalLogos) {
  struct Case {
    const char* what;
    int mode;
    const char* source;
    const char* options;
    HRESULT untrusted;  // put_mode / put_Options, or connect's refusal read from StateString
    HRESULT trusted;
  };
  const Case cases[] = {
      {"modem", 5, nullptr, nullptr, E_ACCESSDENIED, S_OK},
      {"local clip", 3, "/etc/passwd", nullptr, E_ACCESSDENIED, S_OK},
      {"file URL clip", 3, "file:///tmp/a.rvv", nullptr, E_ACCESSDENIED, S_OK},
      {"clip over http", 3, "http://127.0.0.1:9/a.rvv", nullptr, S_OK, S_OK},
      {"clip URL over https", 3, "rvvp:https://127.0.0.1:9/a.rvv", nullptr, S_OK, S_OK},
      {"local logo", 0, nullptr, "customlogo=\"/nonexistent/logo.jpg\"", E_ACCESSDENIED, S_OK},
      {"web logo", 0, nullptr, "customlogo=\"http://127.0.0.1:9/logo.jpg\"", S_OK, S_OK},
  };
  for (const bool trusted : {false, true}) {
    for (const Case& c : cases) {
      PlayerPage page;
      if (!trusted) {
        ComPtr<IObjectSafety> safety;
        ASSERT_EQ(page.control.As(&safety), S_OK);
        ASSERT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
        uint32_t supported = 0, enabled = 0;
        ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, 3u);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
      }
      const HRESULT expected = trusted ? c.trusted : c.untrusted;
      HRESULT hr = page.PutNumber("mode", c.mode);
      if (SUCCEEDED(hr) && c.options) hr = page.PutText("Options", c.options);
      if (SUCCEEDED(hr) && c.source) {
        // A source set in another mode is checked when the page connects.
        if (c.mode == 3) {
          ASSERT_EQ(page.PutNumber("mode", 0), S_OK);
        }
        ASSERT_EQ(page.PutText("src", c.source), S_OK);
        ASSERT_EQ(page.PutNumber("mode", c.mode), S_OK);
        ASSERT_EQ(page.Call("connect"), S_OK);
        if (page.Get("StateString") == "Disconnected: Access denied.") hr = E_ACCESSDENIED;
      }
      EXPECT_EQ(hr, expected) << c.what << (trusted ? " trusted" : " untrusted");
      if (!trusted && c.mode == 3 && c.source && FAILED(expected)) {
        // and a source put while in the clip mode is refused at once
        EXPECT_EQ(page.PutText("src", c.source), S_OK) << "the same text changes nothing";
        EXPECT_EQ(page.PutText("src", "/etc/hosts"), E_ACCESSDENIED);
        EXPECT_EQ(page.Get("StateString"), "Disconnected: Access denied.");
      }
    }
  }
}

TEST(PlayerControl, ParamsLoadThroughThePutsAndTheStreamRoundTrips) {
  PlayerPage page;
  ComPtr<IPersistPropertyBag> bagLoad;
  ASSERT_EQ(page.control.As(&bagLoad), S_OK);
  ComPtr<MemoryPropertyBag> params = MemoryPropertyBag::Create();
  // PARAM names as a page writes them, in any case; numbers arrive as text.
  ASSERT_EQ(params->SetText("SRC", "127.0.0.1:4000"), S_OK);
  ASSERT_EQ(params->SetText("username", "ann"), S_OK);
  ASSERT_EQ(params->SetText("PASSWORD", "pw"), S_OK);
  ASSERT_EQ(params->SetText("Channel", "news"), S_OK);
  ASSERT_EQ(params->SetText("BUFFERTIME", "90000"), S_OK);
  ASSERT_EQ(params->SetText("bandwidth", "64000"), S_OK);
  ASSERT_EQ(params->SetText("mode", "4"), S_OK);
  ASSERT_EQ(params->SetText("ReferenceKey", "not persisted"), S_OK);
  ASSERT_EQ(bagLoad->Load(params.Get(), nullptr), S_OK);
  EXPECT_EQ(page.Get("src"), "127.0.0.1:4000");
  EXPECT_EQ(page.Get("UserName"), "ann");
  EXPECT_EQ(page.Get("Password"), "pw");
  EXPECT_EQ(page.Get("Channel"), "news");
  EXPECT_EQ(page.Get("buffertime"), "60000");
  EXPECT_EQ(page.Get("bandwidth"), "64000");
  EXPECT_EQ(page.Get("Bufferalg"), "0");
  EXPECT_EQ(page.Get("mode"), "4");
  EXPECT_EQ(page.Get("ReferenceKey"), "none");

  // A refused PARAM fails the load; the others still arrive.
  ComPtr<MemoryPropertyBag> bad = MemoryPropertyBag::Create();
  ASSERT_EQ(bad->SetText("mode", "9"), S_OK);
  ASSERT_EQ(bad->SetText("Bufferalg", "1"), S_OK);
  EXPECT_EQ(bagLoad->Load(bad.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(page.Get("Bufferalg"), "1");

  ComPtr<IPersistStreamInit> saver;
  ASSERT_EQ(page.control.As(&saver), S_OK);
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ASSERT_EQ(saver->Save(stream.Get(), true), S_OK);
  PlayerPage other;
  ComPtr<IPersistStreamInit> loader;
  ASSERT_EQ(other.control.As(&loader), S_OK);
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(loader->Load(stream.Get()), S_OK);
  for (const char* name :
       {"src", "UserName", "Password", "Channel", "buffertime", "bandwidth", "Bufferalg", "mode"})
    EXPECT_EQ(other.Get(name), page.Get(name)) << name;
  // The stream that was read is the one the second control writes.
  ComPtr<MemoryStream> again = MemoryStream::Create();
  ASSERT_EQ(loader->Save(again.Get(), true), S_OK);
  EXPECT_EQ(again->Bytes(), stream->Bytes());
}

TEST(PlayerControl, ChatCodesAreCheckedAgainstTheMessagesRealLength) {
  PlayerPage page;
  // "ann" says "hi": 11 bytes, sent in a string of 12 bytes.
  const std::string bytes = std::string("\0\3ann\0\4h\0i\0\0", 12);
  BSTR message = SysAllocStringByteLen(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(page.control->AddMessage(1, message, 11), S_OK);
  EXPECT_EQ(page.control->AddMessage(1, message, 13), E_INVALIDARG) << "beyond the string";
  EXPECT_EQ(page.control->AddMessage(1, message, 9), E_INVALIDARG) << "the text does not fit";
  EXPECT_EQ(page.control->AddMessage(7, message, 11), S_OK) << "other codes are accepted";
  EXPECT_EQ(page.control->AddMessage(1, nullptr, 11), E_INVALIDARG);
  SysFreeString(message);
  EXPECT_EQ(page.control->put_Target(nullptr), E_POINTER);
  // Through IDispatch by name as a page calls it.
  const Variant code(int32_t{13});
  const Variant text("\x01\x02");  // not a public-channel layout of 4 bytes
  const Variant length(int32_t{4});
  EXPECT_EQ(page.Call("AddMessage", {code.Get(), text.Get(), length.Get()}), E_INVALIDARG);
  EXPECT_EQ(page.Get("Channel"), "none");
}

}  // namespace
}  // namespace TarvoXIE

namespace TarvoXIE {
namespace {

// A message of the fake video-mail service loads, waits for Play, and its end reaches the page as
// buffering 100, never as a disconnection.
TEST(PlayerControl, AVideoMessageWaitsForPlayAndEndsWithBufferingDone) {
  unsetenv("http_proxy");
  Fakes::FakeHttpServer server;
  Fakes::FakeVideoMailService service{server};
  ASSERT_TRUE(server.Running());
  // Three blocks of speech, 20 ms apart.
  Fakes::MailLayout layout;
  layout.video = false;
  std::vector<Fakes::MailFrame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back({false, true, 20, std::string(12, static_cast<char>(i))});
  service.Keep("7", "m1", Fakes::BuildMail(frames, layout));

  PlayerPage page;
  ASSERT_EQ(page.PutText("src", server.Url(Fakes::FakeVideoMailService::kPath).c_str()), S_OK);
  const Variant uin("7"), uid("m1");
  ASSERT_EQ(page.Call("LoadVMail", {uin.Get(), uid.Get()}), S_OK);
  EXPECT_EQ(page.Get("mode"), "1");
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; }))
      << page.Get("StateString");
  // Loaded, not playing: whatever the download reported, no end comes.
  page.Pump(std::chrono::milliseconds(kEndReportDelayMs + 300));
  const size_t loaded = page.Count("onbuffering 100");
  ASSERT_EQ(page.Call("Play"), S_OK);
  EXPECT_TRUE(page.PumpUntil([&] { return page.Count("onbuffering 100") > loaded; }))
      << testing::PrintToString(page.events);
  EXPECT_EQ(page.Count("ondisconnect"), 0u);

  // A message the service does not keep ends the connection, once.
  const Variant unknown("nothing");
  ASSERT_EQ(page.Call("LoadVMail", {uin.Get(), unknown.Get()}), S_OK);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("ondisconnect") == 1; }));
  EXPECT_NE(page.Get("StateString").find("Disconnected: "), std::string::npos);
  page.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(page.Count("ondisconnect"), 1u);
}

// The drawing thread redraws when the picture count moves. A count that started over at each
// connect came back, at the next connection's first picture, to the value the drawing thread saw
// last, and that picture was not drawn before the message's next one, seconds later. The page
// sets the extent to nothing before each connection, so the picture has arrived once the extent
// is its size again. The control is larger than its logo: its corner shows the window colour
// while there is no picture.
TEST(PlayerControl, TheFirstPictureOfEveryConnectionIsDrawn) {
  unsetenv("http_proxy");
  Fakes::FakeHttpServer server;
  Fakes::FakeVideoMailService service{server};
  ASSERT_TRUE(server.Running());
  const std::string mail = Fakes::PictureMail(64, 48);
  ASSERT_FALSE(mail.empty());
  service.Keep("7", "picture", mail);
  constexpr int32_t kPictureWidthHimetric = 1693;

  PlayerPage page(RECT{0, 0, 240, 200});
  ASSERT_EQ(page.PutText("src", server.Url(Fakes::FakeVideoMailService::kPath).c_str()), S_OK);
  ComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(page.control.As(&persist), S_OK);
  const auto extentWidth = [&] {
    ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::Create();
    Variant value;
    value.Get()->vt = VT_I4;
    if (FAILED(persist->Save(bag.Get(), false, true)) || FAILED(bag->Read(u"_cx", value.Get(), nullptr)))
      return -1;
    return static_cast<int>(value.Get()->lVal);
  };
  const auto cornerGrey = [&] {
    std::shared_ptr<Surface> shot = CaptureWindow(page.host.GetControlWindow());
    return shot && Fakes::Grey(shot->Pixel(2, 2));
  };
  const Variant uin("7"), uid("picture");
  for (int connection = 1; connection <= 3; ++connection) {
    ComPtr<MemoryPropertyBag> noExtent = MemoryPropertyBag::Create();
    ASSERT_EQ(noExtent->SetText("_cx", "0"), S_OK);
    ASSERT_EQ(persist->Load(noExtent.Get(), nullptr), S_OK);
    ASSERT_EQ(page.Call("LoadVMail", {uin.Get(), uid.Get()}), S_OK);
    ASSERT_EQ(page.Call("Play"), S_OK);
    ASSERT_TRUE(page.PumpUntil([&] { return extentWidth() == kPictureWidthHimetric; }))
        << "connection " << connection << ": " << page.Get("StateString");
    EXPECT_TRUE(page.PumpUntil(cornerGrey, std::chrono::milliseconds(2000))) << "connection " << connection;
    ASSERT_EQ(page.Call("disconnect"), S_OK);
    ASSERT_TRUE(page.PumpUntil([&] { return !cornerGrey(); })) << "connection " << connection;
  }
}

}  // namespace
}  // namespace TarvoXIE

namespace TarvoXIE {
namespace {

// A clip of half a second of plain sound, recorded as the uploader records one.
std::string RecordSoundClip() {
  const std::string path = testing::TempDir() + "sound.rvv";
  auto connect = std::make_unique<Transport::CFramePacket>(Transport::kNetworkVersion);
  auto* streams = new Transport::CStreamsProtocolItem("clips", "");
  streams->AddItem(new Transport::CAudioFormatItem(kPcmAudioType, 1));
  connect->AddItem(streams);
  Event stop;
  ::Fakes::CountingUploaderLink link;
  Transport::ClipSessionOptions options;
  options.uploader = &link;
  options.sender = true;
  options.url = path.c_str();
  options.stop = &stop;
  options.connectPacket = std::move(connect);
  options.fileVersion = Transport::kClipFormatRv11;
  Transport::CURLSession writer(std::move(options));
  EXPECT_TRUE(writer.IsConnected()) << writer.GetError().GetText();
  const std::string pcm(800, '\0');
  for (uint32_t time = 0; time <= 500; time += 100) {
    Transport::CFramePacket packet(Transport::kNetworkVersion);
    auto* item = new Transport::CAudioFrameItem(reinterpret_cast<const uint8_t*>(pcm.data()), 800, 1, 1);
    item->SetTime(time);
    packet.AddItem(item);
    EXPECT_EQ(writer.SendFrame(&packet, &stop), 1);
  }
  writer.Finish();
  return path;
}

TEST(PlayerControl, AClipsEndIsBufferingDoneNotADisconnection) {
  PlayerPage page;
  const std::string clip = RecordSoundClip();
  ASSERT_EQ(page.PutNumber("mode", 3), S_OK);
  ASSERT_EQ(page.PutText("src", clip.c_str()), S_OK);
  ASSERT_EQ(page.Call("connect"), S_OK);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("onbuffering 100") > 0; })) << page.Get("StateString");
  page.Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(page.Count("ondisconnect"), 0u) << testing::PrintToString(page.events);
}

}  // namespace
}  // namespace TarvoXIE
