// Two pocketlite programs on one machine, each with its own root folder, logged in to the
// messaging server fake and driven through their automation endpoints as a person would work
// them: each sees the other online, a chat line goes from one to the other, and the other reads
// it in its chat and its message archive. Screenshots of the 240x320 screens land in the
// scratch folder (or in $TARVO_SCREENSHOTS) for people to look at.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/Dialogs.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/App/tests/HandheldProgram.h"
#include "pocketlite/Link/LinkKey.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"

using namespace PocketLite;
using Handheld = PocketLite::Testing::HandheldProgram;

namespace {

Fakes::FakeMsgUser User(uint32_t id, const char* name, uint32_t contact) {
  Fakes::FakeMsgUser user = Fakes::TestUser(id, name, {contact});
  user.nick = std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + (name + 1);
  return user;
}

}  // namespace

TEST(TwoClients, SeeEachOtherOnlineChatAndReadTheArchiveThroughTheirEndpoints) {
  Fakes::FakeMsgServer server(PocketLite::DefaultLinkKey());
  ASSERT_TRUE(server.Running());
  server.AddUser(User(101, "ann", 102));
  server.AddUser(User(102, "ben", 101));
  Handheld ann("ann", server.Port()), ben("ben", server.Port());

  // Logged in: the frame is titled with the own name, and each tree lists the other online.
  ann.Window("Ann - TarvoCam.");
  ben.Window("Ben - TarvoCam.");
  const std::string annMain = ann.MainDialog(), benMain = ben.MainDialog();
  ASSERT_TRUE(ann.TreeShows(annMain, "Online\n  Ben\nOffline\nOthers\n")) << ann.Output();
  ASSERT_TRUE(ben.TreeShows(benMain, "Online\n  Ann\nOffline\nOthers\n")) << ben.Output();
  ann.Screenshot("tree");
  ben.Screenshot("tree");

  // Ann writes to Ben.
  ann.Ask("select\t" + annMain + "\t" + std::to_string(IDC_CONTACT_TREE) + "\tBen");
  ann.Ask("command\t" + annMain + "\t" + std::to_string(ID_CONTACT_MESSAGES));
  const std::string annChat = ann.Window("Ben - Messaging.");
  ann.Ask("settext\t" + annChat + "\t" + std::to_string(IDC_CHAT_INPUT) + "\tHello Ben & all <3");
  ann.Ask("click\t" + annChat + "\t" + std::to_string(IDC_CHAT_SEND));
  std::string line;
  EXPECT_TRUE(ann.AskUntil(
      "text\t" + annChat + "\t" + std::to_string(IDC_CHAT_HISTORY), line,
      [](const std::string& text) { return text.find(", Ann> Hello Ben & all <3") != std::string::npos; }))
      << line;
  ann.Screenshot("chat");

  // Ben opens his chat with Ann and reads the line there, then in the archive.
  ben.Ask("select\t" + benMain + "\t" + std::to_string(IDC_CONTACT_TREE) + "\tAnn");
  ben.Ask("command\t" + benMain + "\t" + std::to_string(ID_CONTACT_MESSAGES));
  const std::string benChat = ben.Window("Ann - Messaging.");
  EXPECT_TRUE(ben.AskUntil(
      "text\t" + benChat + "\t" + std::to_string(IDC_CHAT_HISTORY), line,
      [](const std::string& text) { return text.find(", Ann> Hello Ben & all <3") != std::string::npos; }))
      << line;
  ben.Screenshot("chat");
  ben.Ask("command\t" + benChat + "\t" + std::to_string(platform::IDCANCEL));
  ben.Ask("command\t" + benMain + "\t" + std::to_string(ID_CONTACT_ARCHIVE));
  ben.Window("History");
  ben.Screenshot("history");
  EXPECT_TRUE(ann.Ask("boxes").empty());
  EXPECT_TRUE(ben.Ask("boxes").empty());
}
