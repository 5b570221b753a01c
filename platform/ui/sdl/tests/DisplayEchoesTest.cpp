// Telling the display's reports of the backend's own requests from changes the display made by
// itself. A window manager reports a place late, after the program has asked for the next ones
// (its own title-bar drag asks for one a step), and answers some requests with a place of its
// own; only an exact, recent match is the backend's own.
#include <gtest/gtest.h>

#include "platform/ui/sdl/DisplayEchoes.h"

namespace {

using platform::DisplayEchoes;
using Kind = DisplayEchoes::Kind;

struct Report {
  uint32_t window;
  Kind kind;
  int a, b;
  uint64_t at;
  bool echo;
};

struct Case {
  const char* name;
  std::vector<Report> asked;  // echo unused
  std::vector<Report> reports;
};

TEST(DisplayEchoes, TellsOwnRequestsFromTheDisplaysOwnChanges) {
  const Case cases[] = {
      {"the place asked for comes back", {{1, Kind::Position, 10, 20, 0, false}}, {{1, Kind::Position, 10, 20, 5, true}}},
      {"a manager's own place is not an echo",
       {{1, Kind::Position, 10, 20, 0, false}},
       {{1, Kind::Position, 20, 40, 5, false}}},
      {"late reports of a drag's steps are all echoes, in order",
       {{1, Kind::Position, 10, 10, 0, false}, {1, Kind::Position, 12, 11, 1, false}, {1, Kind::Position, 15, 12, 2, false}},
       {{1, Kind::Position, 10, 10, 9, true}, {1, Kind::Position, 12, 11, 9, true}, {1, Kind::Position, 15, 12, 9, true}}},
      {"a report settles the steps before it: an earlier place coming back later is the display's",
       {{1, Kind::Position, 10, 10, 0, false}, {1, Kind::Position, 12, 11, 1, false}},
       {{1, Kind::Position, 12, 11, 5, true}, {1, Kind::Position, 10, 10, 6, false}}},
      {"the same place for another window is not an echo",
       {{1, Kind::Position, 10, 20, 0, false}},
       {{2, Kind::Position, 10, 20, 5, false}, {1, Kind::Position, 10, 20, 6, true}}},
      {"the same numbers of another kind are not an echo",
       {{1, Kind::Size, 300, 200, 0, false}},
       {{1, Kind::Position, 300, 200, 5, false}, {1, Kind::Size, 300, 200, 6, true}}},
      {"a report comes back once",
       {{1, Kind::Minimize, 0, 0, 0, false}},
       {{1, Kind::Minimize, 0, 0, 5, true}, {1, Kind::Minimize, 0, 0, 6, false}}},
      {"a request the display never answered is forgotten in time",
       {{1, Kind::Minimize, 0, 0, 0, false}},
       {{1, Kind::Minimize, 0, 0, DisplayEchoes::kEchoMs + 1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayEchoes echoes;
    for (const Report& r : c.asked) echoes.Asked(r.window, r.kind, r.a, r.b, r.at);
    for (const Report& r : c.reports) EXPECT_EQ(echoes.IsEcho(r.window, r.kind, r.a, r.b, r.at), r.echo);
  }
}

TEST(DisplayEchoes, KeepsABoundedNumberOfRequests) {
  DisplayEchoes echoes;
  for (int i = 0; i < static_cast<int>(DisplayEchoes::kMaxAsked) + 10; ++i) echoes.Asked(1, Kind::Position, i, 0, 0);
  EXPECT_FALSE(echoes.IsEcho(1, Kind::Position, 0, 0, 1));  // the oldest went
  EXPECT_TRUE(echoes.IsEcho(1, Kind::Position, static_cast<int>(DisplayEchoes::kMaxAsked) + 9, 0, 1));
}

}  // namespace
