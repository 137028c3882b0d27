// The delay-loaded system libraries come from the system folder even where the DLL
// search was never narrowed (a Windows 7 without SetDefaultDllDirectories): the test
// program zrkq_test_delay_load, copied into a folder that holds a planted library of the
// same name (tests/doubles/planted_dll.cpp), loads it through the programs' delay-load
// hook. Under wine the CTest run delay_load_hook asks for native libraries of these
// names first (WINEDLLOVERRIDES, read by wine when the test binary starts), so that a load
// by name looks in the program's folder first, as Windows does; the same runs with the
// hook taken out show that it would. Outside that run the tests skip.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_system.h"
#include "platform/text.h"
#include "unit/test_process.h"
#include "unit/test_util.h"

namespace zrkq {
namespace {

namespace fs = std::filesystem;

const char16_t* const kDelayLoaded[] = {u"bcrypt", u"winhttp", u"iphlpapi", u"comctl32", u"uxtheme", u"version"};

struct TDelayLoadRun {
  int ExitCode = -1;
  std::u16string Module;  // the module that was loaded for the library
  bool PlantedLoaded = false;
};

// One library, planted beside the program, loaded by the program's first call into it.
TDelayLoadRun RunWithPlantedLibrary(const std::u16string& library, bool withHook) {
  test::TempDir folder{u"zrkq delay load"};
  const fs::path dir(folder.Path());
  const fs::path tests = fs::path(test::TestProgramPath(u"zrkq_test_delay_load")).parent_path();
  fs::copy_file(tests / L"zrkq_test_delay_load.exe", dir / L"zrkq_test_delay_load.exe");
  const fs::path planted = dir / (library + u".dll");
  fs::copy_file(tests / L"doubles" / L"planted.dll", planted);

  const fs::path report = dir / L"module.txt";
  std::vector<std::u16string> args{library, report.u16string()};
  if (!withHook) args.push_back(u"--without-hook");
  TDelayLoadRun run;
  {
    test::TChildProcess child((dir / L"zrkq_test_delay_load.exe").u16string(), args);
    run.ExitCode = child.Wait(60000);
  }
  std::ifstream in(report, std::ios::binary);
  run.Module = Utf8ToUtf16(std::string(std::istreambuf_iterator<char>(in), {}));
  run.PlantedLoaded = fs::exists(planted.wstring() + L".loaded");
  return run;
}

std::u16string SystemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return std::u16string(reinterpret_cast<const char16_t*>(buf), n);
}

class DelayLoadHook : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableW(L"ZRKQ_TEST_DELAY_LOAD", nullptr, 0) == 0)
      GTEST_SKIP() << "needs native-first libraries (CTest run delay_load_hook)";
  }
};

TEST_F(DelayLoadHook, LibrariesComeFromTheSystemFolderWhateverTheSearchOrder) {
  for (const char16_t* library : kDelayLoaded) {
    SCOPED_TRACE(Utf16ToUtf8(library));
    const TDelayLoadRun run = RunWithPlantedLibrary(library, true);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(run.PlantedLoaded);
    EXPECT_TRUE(SameFileName(run.Module, SystemFolder() + u"\\" + library + u".dll")) << Utf16ToUtf8(run.Module);
  }
}

// The same runs with the hook taken out: the helper's load by name finds the planted
// library (so the test above would see one that was loaded).
TEST_F(DelayLoadHook, WithoutItThePlantedLibraryIsLoaded) {
  for (const char16_t* library : kDelayLoaded) {
    SCOPED_TRACE(Utf16ToUtf8(library));
    const TDelayLoadRun run = RunWithPlantedLibrary(library, false);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.PlantedLoaded);
  }
}

}  // namespace
}  // namespace zrkq
#endif
