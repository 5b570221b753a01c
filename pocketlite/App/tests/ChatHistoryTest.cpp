// Messages end to end: an arriving text blinks its contact, plays the message sound and is
// archived as received; opening the chat takes the unread messages; sending shows and archives
// the line only once it was queued; the history page is escaped and laid out as the view gets it,
// and Clear empties it.
#include <cstdlib>
#include <ctime>

#include "platform/audio/MemoryWave.h"
#include "platform/ce/Sound.h"
#include "pocketlite/App/HistoryDialog.h"
#include "pocketlite/App/tests/ClientTestSupport.h"
#include "pocketlite/Store/MessageRecord.h"

using namespace PocketLite::Testing;

namespace {

// Message dates in a fixed zone, so that their text is the same on every machine.
struct FixedZone {
  FixedZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

}  // namespace

TEST(HistoryPage, EscapesTheTextAndMatchesThePage) {
  FixedZone zone;
  CMessageList messages;
  messages.emplace_back("a < b && c > d", time_t{1000000000}, kDirectionReceived);
  messages.emplace_back("<script>x</script>", time_t{1000000060}, kDirectionSent);
  const std::string page = HistoryPage(messages, "Bob & Co", "Ann");
  EXPECT_EQ(page,
            "<html><body topmargin=0 leftmargin=0><table border=0 cellspacing=0 width=\"100%\">"
            "<tr><td bgcolor=\"darkblue\"><font color=\"white\"><small>&nbsp;<b>Bob &amp; Co</b>&nbsp;"
            "9/9/2001 1:46:40 AM</small></font><br></td></tr><tr><td bgcolor=\"white\"><blockquote><b>"
            "<font color=\"black\">a &lt; b &amp;&amp; c &gt; d</font></b></blockquote></td></tr>"
            "<tr><td bgcolor=\"darkblue\"><font color=\"white\"><small>&nbsp;<b>Ann</b>&nbsp;"
            "9/9/2001 1:47:40 AM</small></font><br></td></tr><tr><td bgcolor=\"white\"><blockquote><b>"
            "<font color=\"blue\">&lt;script&gt;x&lt;/script&gt;</font></b></blockquote></td></tr>"
            "</table></body></html>");
  EXPECT_EQ(HistoryPage({}, "Bob", "Ann"),
            "<html><body topmargin=0 leftmargin=0><table border=0 cellspacing=0 "
            "width=\"100%\"></table></body></html>");
}

TEST(ChatLine, NamesTheSenderByDirection) {
  FixedZone zone;
  const CMessageRecord received("hi there", time_t{1000000000}, kDirectionReceived);
  const CMessageRecord sent("", time_t{1000000000}, kDirectionSent);
  EXPECT_EQ(ChatLine(received, "Ann", "Bob"), "9/9/2001 1:46:40 AM, Bob> hi there");
  EXPECT_EQ(ChatLine(sent, "Ann", "Bob"), "9/9/2001 1:46:40 AM, Ann> ");
}

TEST_F(ClientTest, UnreadMessagesBlinkSoundAndGoToTheChatWhenItOpens) {
  memory_wave::Clear();
  std::unique_ptr<Fakes::SignalClient> bobClient = OpenWithBobOnline();
  Fakes::SignalClient& bob = *bobClient;
  const int soundsBefore = ce::SoundsStarted();
  for (const char* text : {"first", "second"}) {
    CSignalMessage m(kMsgText);
    m.SetNumber(TextField::From, kBob)
        .SetNumber(TextField::To, kAlice)
        .SetNumber(TextField::Time, 1000000000);
    m.SetText(TextField::Text, text);
    ASSERT_EQ(bob.Send(m), kSendQueued);
  }
  ASSERT_TRUE(Await(user, [&] { return dialog->Contacts().at(kBob)->Unread().size() == 2; }));
  // The message sound plays (on the memory device), and a second one does not cut the first.
  EXPECT_GT(ce::SoundsStarted(), soundsBefore);
  EXPECT_TRUE(memory_wave::WaitPlayed(100, kWaitMs));
  // Every 750 ms the contact's icon swaps between its status and the message icon.
  ASSERT_TRUE(Await(user, [&] { return dialog->StateImageOf(kBob) == 1; }));
  user.AdvanceClock(kBlinkMs);
  EXPECT_EQ(dialog->StateImageOf(kBob), 3);
  user.AdvanceClock(kBlinkMs);
  EXPECT_EQ(dialog->StateImageOf(kBob), 1);
  // Both were archived as received.
  CMessageList archived;
  ASSERT_TRUE(dialog->Contacts().at(kBob)->ReadArchive(archived));
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(archived[1].Direction(), kDirectionReceived);

  // Opening the chat (a double tap does the same) takes the unread list and empties it.
  Select(kBob);
  Command(ID_CONTACT_MESSAGES);
  CChatDialog* chat = dialog->ChatOf(kBob);
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(dialog->Contacts().at(kBob)->Unread().empty());
  const std::string history = chat->HistoryText();
  EXPECT_EQ(history.find("\r\n"), history.find(", bob> first") + std::string(", bob> first").size())
      << history;
  EXPECT_NE(history.find(", bob> second"), std::string::npos);
  EXPECT_EQ(chat->GetDlgItem(IDC_CHAT_HISTORY)->GetWindowText(), history);
  char title[64] = "";
  GetWindowText(chat->m_hWnd, title, sizeof(title));
  EXPECT_STREQ(title, "bob - Messaging.");
  // A message while the chat is open goes straight to it.
  CSignalMessage third(kMsgText);
  third.SetNumber(TextField::From, kBob).SetNumber(TextField::To, kAlice).SetText(TextField::Text, "third");
  ASSERT_EQ(bob.Send(third), kSendQueued);
  ASSERT_TRUE(Await(user, [&] { return chat->HistoryText().find("bob> third") != std::string::npos; }));
  EXPECT_TRUE(dialog->Contacts().at(kBob)->Unread().empty());

  // Sending: the line shows and is archived only once queued, and bob gets it.
  CWnd* input = chat->GetDlgItem(IDC_CHAT_INPUT);
  input->SetWindowText("hello bob");
  chat->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHAT_SEND, BN_CLICKED), 0);
  EXPECT_EQ(input->GetWindowText(), "");
  EXPECT_NE(chat->HistoryText().find(", alice> hello bob"), std::string::npos) << chat->HistoryText();
  std::unique_ptr<CSignalMessage> got = bob.Expect(kMsgText);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Text(TextField::Text), "hello bob");
  archived.clear();
  ASSERT_TRUE(dialog->Contacts().at(kBob)->ReadArchive(archived));
  EXPECT_EQ(archived.back().Direction(), kDirectionSent);

  // A text too long for one message is refused whole: the user is told, the input kept.
  const std::string tooLong(20000, 'x');
  input->SetWindowText(tooLong.c_str());
  const std::string before = chat->HistoryText();
  chat->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHAT_SEND, BN_CLICKED), 0);
  EXPECT_EQ(input->GetWindowText(), tooLong);
  EXPECT_EQ(chat->HistoryText(), before);
  ASSERT_FALSE(user.MessageBoxes().empty());
  EXPECT_EQ(user.MessageBoxes().back().text, "The message is too long to be sent.");

  // Without a server link the input keeps its text and the user gets string 108.
  Command(ID_STATUS_OFFLINE);
  // Going offline drops the contacts and their chats; a new chat needs the contact again, so
  // the refusal is seen through the main dialog's own sending.
  EXPECT_EQ(dialog->SendText(kBob, CMessageRecord("x", std::nullopt, kDirectionSent)), kTextNotConnected);
  EXPECT_EQ(user.MessageBoxes().back().text,
            "You are now not connected to Tarvo Video Network. Please connect and try again.");
}

TEST_F(ClientTest, TheArchivePageShowsEveryMessageAndClearEmptiesIt) {
  Open();
  ASSERT_TRUE(LoggedIn());
  ASSERT_TRUE(Await(user, [&] { return dialog->TreeText().find("bob [4]") != std::string::npos; }));
  ASSERT_TRUE(KnowsOwnName());
  const CContactRecord& bob = *dialog->Contacts().at(kBob);
  bob.AppendToArchive(CMessageRecord("1 < 2 & 3 > 2", time_t{1000000000}, kDirectionReceived),
                      kDirectionReceived);
  bob.AppendToArchive(CMessageRecord("sent one", time_t{1000000100}, kDirectionSent), kDirectionSent);
  Select(kBob);
  std::string firstText, secondSource = "unset";
  bool complete = false;
  Steps(user, {[&] {
                 HWND history = GetActiveWindow();
                 HWND view = GetDlgItem(history, IDC_HISTORY_VIEW);
                 firstText = ce::HtmlViewText(view);
                 complete = ce::HtmlViewComplete(view);
                 Tap(history, IDC_HISTORY_CLEAR);
               },
               [&] {
                 HWND again = GetActiveWindow();
                 secondSource = ce::HtmlViewSource(GetDlgItem(again, IDC_HISTORY_VIEW));
                 PostMessage(again, WM_COMMAND, IDOK, 0);
               }});
  Command(ID_CONTACT_ARCHIVE);
  EXPECT_TRUE(complete);
  EXPECT_NE(firstText.find("bob"), std::string::npos) << firstText;
  EXPECT_NE(firstText.find("1 < 2 & 3 > 2"), std::string::npos) << firstText;
  EXPECT_NE(firstText.find("sent one"), std::string::npos) << firstText;
  EXPECT_NE(firstText.find("alice"), std::string::npos) << firstText;
  // After Clear the archive is gone and the dialog opens again without a page.
  EXPECT_EQ(secondSource, "");
  CMessageList left;
  EXPECT_FALSE(bob.ReadArchive(left));
  EXPECT_FALSE(user.Stalled());
}
