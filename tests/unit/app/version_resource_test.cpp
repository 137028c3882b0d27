// The version resources of the built programs (the stage's ZRKQConfirmConnect.exe and
// ZRCON64\ZRCON64.exe), read back as Windows reads them: the version of this build in
// the fixed part and in both language blocks, the application icon of the tool, and
// one manifest per program.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/text.h"
#include "platform/wide_text.h"
#include "zrkq_version.h"

namespace zrkq {
namespace {

struct TProgram {
  const char16_t* Folder;  // below the stage, or empty
  const char16_t* Name;
  const char16_t* InternalName;
};
// The 64-bit helper is made by the x86_64 build only.
constexpr TProgram kPrograms[] = {
    {u"", u"ZRKQConfirmConnect.exe", u"ZRKQConfirmConnect"},
#ifdef _WIN64
    {u"ZRCON64", u"ZRCON64.exe", u"ZRCON64"},
#endif
};

std::u16string StagePath(const TProgram& p) {
  std::u16string path = ExecutableFolder() + u"\\..\\stage\\";
  if (*p.Folder) path += std::u16string(p.Folder) + u"\\";
  return path + p.Name;
}

std::vector<char> VersionInfo(const std::u16string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(W(path), &ignored);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoW(W(path), 0, size, data.data())) data.clear();
  return data;
}

// A string value of one language block; nullopt when it is missing.
std::optional<std::u16string> StringValue(std::vector<char>& info, const char16_t* block, const char16_t* name) {
  const std::u16string query = std::u16string(u"\\StringFileInfo\\") + block + u"\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), W(query), &value, &length) || !value) return std::nullopt;
  const auto* text = static_cast<const char16_t*>(value);
  return std::u16string(text, length > 0 ? length - 1 : 0);  // length counts the terminating 0
}

struct TVersionNumbers {
  unsigned Major = 0, Minor = 0, Patch = 0;
};

TVersionNumbers BuildVersion() {
  TVersionNumbers v;
  EXPECT_EQ(std::sscanf(config::kVersion, "%u.%u.%u", &v.Major, &v.Minor, &v.Patch), 3) << config::kVersion;
  return v;
}

TEST(VersionResource, FixedPartAndBothLanguagesCarryTheBuildVersion) {
  const TVersionNumbers v = BuildVersion();
  const std::u16string version = Utf8ToUtf16(config::kVersion);
  for (const TProgram& program : kPrograms) {
    SCOPED_TRACE(Utf16ToUtf8(program.Name));
    std::vector<char> info = VersionInfo(StagePath(program));
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, v.Major << 16 | v.Minor);
    EXPECT_EQ(fixed->dwFileVersionLS, v.Patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, v.Major << 16 | v.Minor);
    EXPECT_EQ(fixed->dwProductVersionLS, v.Patch << 16);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "neither debug nor pre-release";

    // Japanese, then English, both UTF-16 blocks.
    WORD* translations = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length));
    ASSERT_EQ(length, 8u);
    EXPECT_EQ(std::vector<WORD>(translations, translations + 4), (std::vector<WORD>{0x0411, 1200, 0x0409, 1200}));

    std::u16string descriptions[2];
    int i = 0;
    for (const char16_t* block : {u"041104B0", u"040904B0"}) {
      SCOPED_TRACE(Utf16ToUtf8(block));
      EXPECT_EQ(StringValue(info, block, u"FileVersion"), version);
      EXPECT_EQ(StringValue(info, block, u"ProductVersion"), version);
      EXPECT_EQ(StringValue(info, block, u"ProductName"), u"ZRKQConfirmConnect");
      EXPECT_EQ(StringValue(info, block, u"CompanyName"), u"Morvane");
      EXPECT_EQ(StringValue(info, block, u"OriginalFilename"), program.Name);
      EXPECT_EQ(StringValue(info, block, u"InternalName"), program.InternalName);
      const auto copyright = StringValue(info, block, u"LegalCopyright");
      ASSERT_TRUE(copyright);
      EXPECT_NE(copyright->find(u"Morvane"), std::u16string::npos) << Utf16ToUtf8(*copyright);
      const auto description = StringValue(info, block, u"FileDescription");
      ASSERT_TRUE(description);
      descriptions[i++] = *description;
    }
    // The Japanese description is Japanese text (the resource compiler read it as UTF-8).
    EXPECT_NE(descriptions[0].find(u"接続"), std::u16string::npos) << Utf16ToUtf8(descriptions[0]);
    EXPECT_EQ(descriptions[1].find(u"接続"), std::u16string::npos);
    EXPECT_TRUE(descriptions[1].starts_with(u"ZRKQConfirmConnect ")) << Utf16ToUtf8(descriptions[1]);
  }
}

// The program's resources of one type, loaded as data.
class TResources {
 public:
  explicit TResources(const std::u16string& path)
      : FModule(LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  TResources(const TResources&) = delete;
  TResources& operator=(const TResources&) = delete;
  HMODULE Module() const { return FModule.Get(); }

  // Names (or numeric ids) of the resources of a type, with one entry per language.
  std::vector<std::u16string> Of(LPCWSTR type) const {
    std::vector<std::u16string> found;
    EnumResourceNamesW(FModule.Get(), type, &OnName, reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

 private:
  static BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    auto* found = reinterpret_cast<std::vector<std::u16string>*>(param);
    std::u16string id = IS_INTRESOURCE(name) ? Utf8ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)))
                                             : std::u16string(reinterpret_cast<const char16_t*>(name));
    int languages = 0;
    EnumResourceLanguagesW(module, type, name, &OnLanguage, reinterpret_cast<LONG_PTR>(&languages));
    for (int i = 0; i < languages; ++i) found->push_back(id);
    return TRUE;
  }
  static BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
  }
  TModule FModule;
};

TEST(VersionResource, OneManifestPerProgramAndTheToolsIcon) {
  for (const TProgram& program : kPrograms) {
    SCOPED_TRACE(Utf16ToUtf8(program.Name));
    TResources resources(StagePath(program));
    ASSERT_TRUE(resources.Module()) << "error " << GetLastError();
    // The manifest (id 1) exactly once: a second one would leave the loader to choose.
    EXPECT_EQ(resources.Of(RT_MANIFEST), std::vector<std::u16string>{u"1"});
    EXPECT_EQ(resources.Of(RT_VERSION), std::vector<std::u16string>{u"1"});
  }

  TResources tool(StagePath(kPrograms[0]));
  ASSERT_TRUE(tool.Module());
  // Explorer and shortcuts show the first icon group: 16, 32 and 48 pixels, 32-bit.
  EXPECT_EQ(tool.Of(RT_GROUP_ICON), std::vector<std::u16string>{u"1"});
  HRSRC found = FindResourceW(tool.Module(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_TRUE(found);
  const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(tool.Module(), found)));
  ASSERT_TRUE(group);
  const auto word = [&](size_t at) { return static_cast<unsigned>(group[at] | group[at + 1] << 8); };
  ASSERT_EQ(word(2), 1u) << "icon type";
  ASSERT_EQ(word(4), 3u) << "images";
  ASSERT_GE(SizeofResource(tool.Module(), found), 6u + 3 * 14);
  constexpr unsigned kSizes[] = {16, 32, 48};
  for (unsigned i = 0; i < 3; ++i) {
    const BYTE* entry = group + 6 + 14 * i;  // width, height, colours, reserved, planes, bits, size, id
    EXPECT_EQ(entry[0], kSizes[i]);
    EXPECT_EQ(entry[1], kSizes[i]);
    EXPECT_EQ(static_cast<unsigned>(entry[6] | entry[7] << 8), 32u) << "bits per pixel";
  }
  const TIcon icon(static_cast<HICON>(LoadImageW(tool.Module(), MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0)));
  EXPECT_TRUE(icon) << "error " << GetLastError();
#ifdef _WIN64
  // The helper is windowless: no icon.
  TResources helper(StagePath(kPrograms[1]));
  EXPECT_TRUE(helper.Of(RT_GROUP_ICON).empty());
#endif
}

}  // namespace
}  // namespace zrkq

#endif  // _WIN32
