// The server history file: what a file's text gives, what is written back, and where it lives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Capture/Wizard/NetHistory.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform::Testing;

using namespace Capture;

namespace {

// Literal history texts go through ParseHistory and the server and proxy lists it gives are
// compared with a table; a second test reorders a parsed history and checks the exact text
// FormatHistory makes of it. A fixture with a temporary user root then takes a history to disk and
// back. Ports are held as signed 16-bit numbers, so the ones above 32767 are negative in the
// expected values.
struct ParseCase {
  const char* what;
  std::string text;
  std::vector<std::string> servers;
  std::vector<ProxyHistoryEntry> proxies;
};

// A port above 32767 wraps: 40000 - 65536 = -25536, the same value the text "-25536" gives. A line
// of 256 characters is dropped alone; its section goes on, so the "b" after it still counts.
TEST(NetHistory, ParsingTakesLfLinesBetweenTheMarkers) {
  const ParseCase cases[] = {
      {"whole file",
       "[SERVER]\na\nb\n[PROXY]\np:8080\nq:40000\n[END]\n",
       {"a", "b"},
       {{"p", 8080}, {"q", -25536}}},
      {"old negative port", "[PROXY]\nq:-25536\n[END]\n", {}, {{"q", -25536}}},
      {"no [END]: read to the end", "[SERVER]\na\n[PROXY]\np:1", {"a"}, {{"p", 1}}},
      {"lines after [END] ignored", "[SERVER]\na\n[END]\nb\n", {"a"}, {}},
      {"lines before a marker ignored", "x\n[SERVER]\na\n", {"a"}, {}},
      {"CR LF has no markers", "[SERVER]\r\na\r\n[END]\r\n", {}, {}},
      {"repeats dropped", "[SERVER]\na\na\n[PROXY]\np:1\np:1\np:2\n", {"a"}, {{"p", 1}, {"p", 2}}},
      {"no colon: port 0, letters: port 0", "[PROXY]\np\nq:http\n", {}, {{"p", 0}, {"q", 0}}},
      {"overlong line left out", "[SERVER]\n" + std::string(256, 'x') + "\nb\n", {"b"}, {}},
      {"empty", "", {}, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ServerHistory history = ParseHistory(c.text);
    EXPECT_EQ(history.Servers, c.servers);
    EXPECT_EQ(history.Proxies, c.proxies);
  }
}

TEST(NetHistory, UsingAnEntryMovesItFirstAndHighPortsAreWrittenNegative) {
  ServerHistory history = ParseHistory("[SERVER]\na\nb\n[PROXY]\np:1\nq:-25536\n");
  // The entry is moved, not added: {a, b} becomes {b, a}, and "c" then goes in front of both.
  PutServerFirst(history, "b");
  PutServerFirst(history, "b");  // the same server twice keeps one entry
  PutServerFirst(history, "c");
  PutProxyFirst(history, ProxyHistoryEntry{"q", -25536});
  PutProxyFirst(history, ParseHistory("[PROXY]\nr:40000\n").Proxies.at(0));  // read unsigned
  // The highest port that keeps its sign, so it is written unchanged.
  PutProxyFirst(history, ProxyHistoryEntry{"s", 32767});
  EXPECT_EQ(FormatHistory(history),
            "[SERVER]\nc\nb\na\n[PROXY]\ns:32767\nr:-25536\nq:-25536\np:1\n[END]\n");
}

class NetHistoryFile : public TempRootTest {};

TEST_F(NetHistoryFile, LivesInAFolderOfTheUserRootAndRoundTrips) {
  EXPECT_EQ(HistoryFolder("Wizard"), root_ + "/Wizard");
  for (const char* bad : {"", "..", "a/b", "a\\b"}) EXPECT_EQ(HistoryFolder(bad), "") << bad;

  const std::string folder = HistoryFolder("Wizard");
  EXPECT_TRUE(ReadHistoryFile(folder).Servers.empty());  // no folder yet: nothing, nothing made
  ServerHistory history;
  history.Servers = {"relay"};
  history.Proxies = {{"proxy", -1}};
  ASSERT_TRUE(WriteHistoryFile(folder, history));
  // Opened as binary so that the line ends are compared byte for byte.
  std::ifstream in(folder + "/NetHist.log", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "[SERVER]\nrelay\n[PROXY]\nproxy:-1\n[END]\n");
  const ServerHistory back = ReadHistoryFile(folder);
  EXPECT_EQ(back.Servers, history.Servers);
  EXPECT_EQ(back.Proxies, history.Proxies);
}

}  // namespace
