#pragma once
// The client's own call and monitoring windows behind the main dialog's makers.
namespace PocketLite {

// Makes the main dialog open calls and monitorings in the windows of pocketlite/Calls: an
// outgoing call invites the contact through the server link, an incoming one asks the user
// first, and a monitoring answer connects to the webcam peer it names. The program calls it once
// at start.
void InstallCallWindowMakers();

}  // namespace PocketLite
