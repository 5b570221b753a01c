// pocketlite: the handheld conferencing client.
#include "pocketlite/App/ClientApp.h"

int main() { return PocketLite::RunClientApp(); }
