// The clip type's registry keys, written and removed as whole trees, and a graph that finds the
// clip source filter through them for an "rvvp:" address and an ".rvv" file.
#include <gtest/gtest.h>

#include <sstream>

#include "TarvoXIE/FileSource/ClipSourceRegistration.h"
#include "TarvoXIE/FileSource/RVSourceFilter.h"
#include "TarvoXIE/FileSource/tests/ScriptedClip.h"
#include "platform/com/Guid.h"
#include "platform/com/Runtime.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/testing/RecordingSink.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTool.h"

using namespace platform::Testing;

using namespace platform;
using namespace TarvoXIE;

namespace {

// Runs the registry tool in-process and returns what it printed. Its result and error text are
// dropped, so a failed dump shows only through the text a test compares.
std::string Dump(const std::string& key) {
  std::ostringstream out;
  std::ostringstream err;
  RunRegistryTool({"dump", key}, out, err);
  return out.str();
}

std::string Tree() { return Dump("HKCR"); }

// An ASSERT in this helper leaves the helper, not the calling test: the test is marked failed but
// goes on.
void SetValue(const std::string& path, const std::string& name, const std::string& text) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path, KEY_ALL_ACCESS, key.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetString(key.Get(), name, text), ERROR_SUCCESS);
}

// The seeded entries let a test tell the removal of the clip type's own value from the loss of a
// whole key shared with others.
class ClipSourceRegistrationTest : public testing::Test {
 protected:
  void SetUp() override {
    // What another program registered before: a neighbour in each shared key.
    SetValue("http\\Extensions", ".html", "{00000000-0000-0000-0000-000000000001}");
    SetValue("Media Type\\Extensions\\.avi", "Source Filter", "{00000000-0000-0000-0000-000000000002}");
    SetValue("MIME\\Database\\Content Type\\video/avi", "Extension", ".avi");
  }
};

TEST_F(ClipSourceRegistrationTest, RegisteringWritesTheClipTypeTreeAndUnregisteringLeavesTheNeighbours) {
  // Taken after SetUp, so it includes the neighbours. Comparing the whole tree with it at the end
  // catches both leftovers and neighbours removed by mistake.
  const std::string before = Tree();
  ASSERT_EQ(RegisterClipType("\"/opt/tarvo/bin/rvvplay\" \"%L\""), S_OK);
  // Twice: a second registration leaves one copy of everything.
  ASSERT_EQ(RegisterClipType("\"/opt/tarvo/bin/rvvplay\" \"%L\""), S_OK);
  const std::string id = "\"{ABAB0595-3DC7-4446-BD55-91FC4944DCC6}\"";
  // Escaped twice, once for C++ and once for the dump, which puts a backslash before each quote
  // inside a value. The command itself has plain quotes around the player's path and around %L.
  const std::string play = "@=\"\\\"/opt/tarvo/bin/rvvplay\\\" \\\"%L\\\"\"\n";
  EXPECT_EQ(Dump("HKCR\\.RVV"),
            "[HKEY_CLASSES_ROOT\\.RVV]\n@=\"rvvfile\"\n\"Content Type\"=\"video/x-rvv\"\n\n");
  EXPECT_EQ(
      Dump("HKCR\\rvvfile"),
      "[HKEY_CLASSES_ROOT\\rvvfile]\n\n[HKEY_CLASSES_ROOT\\rvvfile\\shell]\n@=\"&Play\"\n\n"
      "[HKEY_CLASSES_ROOT\\rvvfile\\shell\\&Play]\n\n[HKEY_CLASSES_ROOT\\rvvfile\\shell\\&Play\\command]\n" +
          play + "\n");
  EXPECT_EQ(
      Dump("HKCR\\rvvp"),
      "[HKEY_CLASSES_ROOT\\rvvp]\n@=\"URL:TarvoX Video Protocol\"\n\"Source Filter\"=" + id +
          "\n\"URL Protocol\"=\"\"\n\n[HKEY_CLASSES_ROOT\\rvvp\\Extensions]\n\".rvv\"=" + id +
          "\n\n[HKEY_CLASSES_ROOT\\rvvp\\shell]\n@=\"&Play\"\n\n[HKEY_CLASSES_ROOT\\rvvp\\shell\\&Play]\n\n"
          "[HKEY_CLASSES_ROOT\\rvvp\\shell\\&Play\\command]\n" +
          play + "\n");
  // A shared key: the new .rvv value has to stand beside the .html one from SetUp, not replace it.
  EXPECT_EQ(Dump("HKCR\\http\\Extensions"),
            "[HKEY_CLASSES_ROOT\\http\\Extensions]\n\".html\"=\"{00000000-0000-0000-"
            "0000-000000000001}\"\n\".rvv\"=" +
                id + "\n\n");
  EXPECT_EQ(Dump("HKCR\\MIME\\Database\\Content Type\\video/x-rvv"),
            "[HKEY_CLASSES_ROOT\\MIME\\Database\\Content Type\\video/x-rvv]\n\"Extension\"=\".rvv\"\n\n");
  EXPECT_EQ(Dump("HKCR\\Media Type\\Extensions\\.rvv"),
            "[HKEY_CLASSES_ROOT\\Media Type\\Extensions\\.rvv]\n\"Source Filter\"=" + id + "\n\n");

  // One call has to undo both registrations above.
  ASSERT_EQ(UnregisterClipType(), S_OK);
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(UnregisterClipType(), S_OK) << "nothing left to remove is no failure";
}

TEST_F(ClipSourceRegistrationTest, RegisteringTheModuleAlsoListsTheFilter) {
  ASSERT_EQ(RegisterClipSource("/opt/tarvo/lib/libtarvoxie.so", true), S_OK);
  const std::string tree = Tree();
  EXPECT_NE(tree.find("\"FriendlyName\"=\"TarvoX File Source\""), std::string::npos);
  // The player's path is built from the module's folder and keeps the "..", so the test looks for
  // that exact spelling.
  EXPECT_NE(tree.find("/opt/tarvo/lib/../bin/rvvplay"), std::string::npos);
  ASSERT_EQ(RegisterClipSource("/opt/tarvo/lib/libtarvoxie.so", false), S_OK);
  EXPECT_EQ(Tree().find("TarvoX File Source"), std::string::npos);
  EXPECT_EQ(Tree().find("rvvfile"), std::string::npos);
}

// The filter the graph creates by class id reads the scripted clip.
std::shared_ptr<TarvoXIE::Testing::ClipScript> g_clip;
// A class factory has no parameter for test data, so the script comes from g_clip, read when the
// filter is created. The local ComPtr drops its reference on return, leaving the caller with the
// one from QueryInterface; if that fails, nothing keeps the filter.
HRESULT CreateScriptedClipSource(IUnknown* outer, REFIID iid, void** out) {
  ComPtr<CRVSourceFilter> filter(new CRVSourceFilter(outer, TarvoXIE::Testing::ClipFactories(g_clip)));
  return filter->QueryInterface(iid, out);
}

// Renders each name through a real filter graph, so the source filter is reached by way of the
// registry keys and not created by the test.
TEST_F(ClipSourceRegistrationTest, TheGraphFindsTheFilterThroughTheKeys) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    // These registrations and the graphs live in an inner block, so they are gone before
    // CoUninitialize runs.
    ScopedClassRegistration source(CLSID_RVSourceFilter, &CreateScriptedClipSource);
    ScopedClassRegistration sound(CLSID_DSoundRender, &CRecordingSink::CreateSoundSink);
    ScopedClassRegistration video(CLSID_VideoRenderer, &CRecordingSink::CreateVideoSink);
    struct Case {
      const char16_t* name;
      HRESULT registered;
    };
    // The first name is matched by its scheme, the second by its extension. The third has an
    // extension nobody registered and has to be refused.
    const Case cases[] = {{u"rvvp:numbered.rvv", S_OK},
                          {u"/clips/numbered.rvv", S_OK},
                          {u"/clips/numbered.xyz", VFW_E_UNKNOWN_FILE_TYPE}};
    ASSERT_EQ(RegisterClipType("rvvplay \"%L\""), S_OK);
    for (const Case& c : cases) {
      // Set before RenderFile, because the factory reads it during that call. A new script for
      // each case keeps one graph's playback from affecting the next.
      g_clip = std::make_shared<TarvoXIE::Testing::ClipScript>();
      ComPtr<IGraphBuilder> graph;
      ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                 graph.OutVoid()),
                S_OK);
      EXPECT_EQ(graph->RenderFile(c.name, nullptr), c.registered);
      if (c.registered != S_OK) continue;
      ComPtr<IBaseFilter> found;
      // The graph adds a source filter under the name of the file it was asked to render.
      ASSERT_EQ(graph->FindFilterByName(c.name, found.Out()), S_OK);
      CLSID clsid{};
      found->GetClassID(&clsid);
      EXPECT_EQ(clsid, CLSID_RVSourceFilter);
      ComPtr<IBaseFilter> renderer;
      // Finding both renderers shows that the picture pin and the sound pin were each rendered.
      EXPECT_EQ(graph->FindFilterByName(u"Video Renderer", renderer.Out()), S_OK);
      EXPECT_EQ(graph->FindFilterByName(u"Audio Renderer", renderer.Out()), S_OK);
    }
    // Without the keys nothing leads to the filter.
    ASSERT_EQ(UnregisterClipType(), S_OK);
    // A new graph holds no filter from the cases above. The filter's class is still registered
    // here, so the refusal comes from the missing keys alone.
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.OutVoid()),
              S_OK);
    EXPECT_EQ(graph->RenderFile(u"rvvp:numbered.rvv", nullptr), VFW_E_UNKNOWN_FILE_TYPE);
  }
  g_clip.reset();
  CoUninitialize();
}

}  // namespace
