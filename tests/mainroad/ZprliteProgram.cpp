#include "tests/mainroad/ZprliteProgram.h"

#include <cstdlib>

#include "platform/registry/AppProfile.h"
#include "platform/registry/Registry.h"

namespace Testing {

using namespace platform;

bool PrepareZprlite(const ZPRRelay::Testing::TestRelay& relay, uint16_t webPort) {
  setenv("TARVO_CAPTURE_DEVICES", "synthetic", 1);
  // The program creates the capture control by its class id.
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}\\InprocServer32",
                     KEY_WRITE, &key) != ERROR_SUCCESS)
    return false;
  const bool registered = RegSetString(key, "", TARVOXIE_PATH) == ERROR_SUCCESS &&
                          RegSetString(key, "ThreadingModel", "Apartment") == ERROR_SUCCESS;
  RegCloseKey(key);
  // Only looked up: the program's own relay serves nobody here (it logs in and broadcasts at the
  // public relay), so a port another socket takes first leaves it without that relay, which a
  // public broadcast runs on without saying.
  const uint16_t localPort = ZPRRelay::Testing::FreePortPair();
  if (!registered || localPort == 0) return false;
  const AppProfile program("TARVO Sight Lite 1.0", "Tarvo Sight Lite");
  program.WriteInt("Settings", "LocalServerPort", localPort);
  program.WriteString("Settings", "LoginServerHostDefault", "127.0.0.1");
  program.WriteInt("Settings", "LoginServerPortDefault", relay.MediaPort());
  program.WriteInt("Settings", "IsPublic", 1);
  program.WriteString("Settings", "PublicServerHost", "127.0.0.1");
  program.WriteInt("Settings", "PublicServerPort", relay.MediaPort());
  program.WriteString("Settings", "WebHost", "127.0.0.1");
  program.WriteInt("Settings", "WebPort", webPort);
  return true;
}

}  // namespace Testing
