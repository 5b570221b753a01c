// The installer hook as the install engine uses it: the engine loads the library and finds its
// four entry points by name, so the dynamic symbol table must offer exactly those (nothing else
// another module could bind to), and each entry point lets its step go on (0) whatever it is
// given, a parent handle that names no window included.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/Library.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "setup/DeployHook.h"

using namespace platform;

namespace {

// The names a 64-bit shared object defines for other modules: the defined global and weak
// entries of its dynamic symbol table.
std::vector<std::string> DynamicExports(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return names;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  auto section = [&](size_t index, Elf64_Shdr* out) {
    const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || at + sizeof *out > image.size()) return false;
    std::memcpy(out, image.data() + at, sizeof *out);
    return true;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols, strings;
    if (!section(i, &symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, &strings))
      continue;
    const size_t end = std::min<size_t>(symbols.sh_offset + symbols.sh_size, image.size());
    for (size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= end; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + at, sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      const size_t name = strings.sh_offset + symbol.st_name;
      if (name < image.size())
        names.emplace_back(image.c_str() + name, strnlen(image.c_str() + name, image.size() - name));
    }
  }
  return names;
}

TEST(DeployHook, ExportsExactlyItsFourEntryPointsByName) {
  EXPECT_THAT(
      DynamicExports(DEPLOYHOOK_PATH),
      testing::UnorderedElementsAre("Install_Init", "Install_Exit", "Uninstall_Init", "Uninstall_Exit"));
}

TEST(DeployHook, EveryEntryPointLetsItsStepGoOnWhateverItIsGiven) {
  DynamicLibrary hook;
  ASSERT_EQ(hook.Load(DEPLOYHOOK_PATH), DynamicLibrary::kLoaded) << hook.Error();
  const auto installInit = reinterpret_cast<decltype(&Install_Init)>(hook.Symbol("Install_Init"));
  const auto installExit = reinterpret_cast<decltype(&Install_Exit)>(hook.Symbol("Install_Exit"));
  const auto uninstallInit = reinterpret_cast<decltype(&Uninstall_Init)>(hook.Symbol("Uninstall_Init"));
  const auto uninstallExit = reinterpret_cast<decltype(&Uninstall_Exit)>(hook.Symbol("Uninstall_Exit"));
  ASSERT_TRUE(installInit && installExit && uninstallInit && uninstallExit);

  ScriptedUser user;
  platform::Testing::TestWindow parent(WS_OVERLAPPED, RECT{0, 0, 100, 100});
  ASSERT_TRUE(IsWindow(parent.hwnd));
  auto destroyed = std::make_unique<platform::Testing::TestWindow>(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  const HWND stale = destroyed->hwnd;
  destroyed.reset();
  const HWND parents[] = {parent.hwnd, nullptr, stale, reinterpret_cast<HWND>(uintptr_t{0x7fff1234})};
  const char* const folders[] = {"/Program Files/Package", "", nullptr};

  for (const HWND window : parents) {
    for (const char* folder : folders) {
      for (const BOOL firstCall : {TRUE, FALSE})
        for (const BOOL previouslyInstalled : {TRUE, FALSE})
          EXPECT_EQ(installInit(window, firstCall, previouslyInstalled, folder),
                    Setup::DeployHook::kInstallInitContinue);
      EXPECT_EQ(installExit(window, folder, 0, 0, 0, 0, 0), Setup::DeployHook::kInstallExitDone);
      EXPECT_EQ(installExit(window, folder, 1, 2, 3, 4, 0xFFFF), Setup::DeployHook::kInstallExitDone);
      EXPECT_EQ(uninstallInit(window, folder), Setup::DeployHook::kUninstallInitContinue);
    }
    EXPECT_EQ(uninstallExit(window), Setup::DeployHook::kUninstallExitDone);
  }
  EXPECT_TRUE(IsWindow(parent.hwnd));  // the hook leaves the engine's window alone
}

}  // namespace
