// The release's programs as Windows sees them: the application manifest and
// the French version information, read back from each executable's resources
// the way the loader and the file properties dialog read them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A host path as Windows code sees it: under Wine, the Z: drive maps the
// unix root.
std::string WindowsPath(std::string hostPath) {
    // Works on its own copy of the path, which must be absolute: "/build/a.exe" becomes
    // "Z:\build\a.exe", whereas a path without the leading slash would be taken relative to the
    // current folder of Z:.
    for (char& c : hostPath)
        if (c == '/') c = '\\';
    return "Z:" + hostPath;
}

// What the tests expect of one executable; name is also the OriginalFilename its version block
// must carry.
struct Program {
    const char* name;
    const char* path; // host path
    const char* level;
    // False means that the manifest must not declare it, not that the point is left open.
    bool dpiAware;
};

// Both tests walk this table, so a program added here is checked for its manifest and its version
// information alike.
const Program Programs[] = {
    {"Palvex.exe", PALVEX_EXE, "asInvoker", true},
    {"Setup.exe", SETUP_EXE, "requireAdministrator", false},
    {"ziptool.exe", ZIPTOOL_EXE, "asInvoker", false},
};

// Windows Vista, 7, 8, 8.1 and 10/11.
const char* const SupportedOs[] = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
};

// The manifest the loader uses for a program: resource type RT_MANIFEST,
// identifier 1. Empty when there is none.
std::string ManifestOf(const std::string& path) {
    // Loaded as a data file, the executable is mapped for its resources without running any of its
    // code.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return {};
    std::string text;
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        HGLOBAL loaded = LoadResource(module, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        // A resource has no terminating zero, so its length comes from SizeofResource. The bytes
        // lie in the mapped module and must be copied before FreeLibrary.
        if (bytes) text.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// The match is literal: the order of attributes and the spacing in the manifest count.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ReleaseResources, EachProgramCarriesItsManifestInTheFormWindowsXpAccepts) {
    for (const Program& program : Programs) {
        SCOPED_TRACE(program.name);
        const std::string manifest = ManifestOf(WindowsPath(program.path));
        // Ends the whole test, so the programs after this one go unchecked; without a manifest the
        // searches below would mean nothing.
        ASSERT_FALSE(manifest.empty()) << "no manifest resource";
        EXPECT_TRUE(Contains(manifest, "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                                       "manifestVersion=\"1.0\">"));
        EXPECT_TRUE(Contains(manifest, "<assemblyIdentity type=\"win32\""));
        // Windows XP refuses a trustInfo in the assembly's own namespace.
        EXPECT_TRUE(Contains(manifest, "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">"));
        EXPECT_TRUE(Contains(manifest, std::string("<requestedExecutionLevel level=\"") +
                                           program.level + "\" uiAccess=\"false\"/>"));
        for (const char* os : SupportedOs) {
            EXPECT_TRUE(Contains(manifest, std::string("<supportedOS Id=\"") + os + "\"/>")) << os;
        }
        // Compared in both directions: a program marked false fails if the element is there. The
        // text starts at ">" so that the opening tag may carry attributes.
        EXPECT_EQ(Contains(manifest, ">true</dpiAware>"), program.dpiAware);
        if (program.dpiAware) {
            EXPECT_TRUE(
                Contains(manifest, "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"));
        }
    }
}

// One string of the French (040C, Windows-1252) version block.
std::string VersionString(const std::vector<char>& block, const char* name) {
    void* value = nullptr;
    UINT length = 0;
    // 04E4 is 1252 in hexadecimal, so this key names the same language and code page as the
    // translation entry checked in the test below.
    const std::string query = std::string("\\StringFileInfo\\040C04E4\\") + name;
    if (!VerQueryValueA(block.data(), query.c_str(), &value, &length) || length == 0) return {};
    std::string text(static_cast<const char*>(value), length);
    // The reported length takes in the terminating zero, which would make "1.2.3" differ from the
    // expected text.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

TEST(ReleaseResources, EachProgramCarriesTheProjectVersionInFrench) {
    unsigned major = 0, minor = 0, patch = 0;
    // All three numbers must be read, or the comparisons below would run against the zeros set
    // above.
    ASSERT_EQ(std::sscanf(BREVALIS_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    for (const Program& program : Programs) {
        SCOPED_TRACE(program.name);
        const std::string path = WindowsPath(program.path);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version information";
        // Holds the whole version resource; fixed, translation and the strings point into it, so
        // it must stay unchanged while they are used.
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        // MAKELONG takes the low word first: version 1.2.3 gives 0x00010002 here and 0x00030000
        // for the low half, whose last number is 0.
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
        EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(minor, major));
        EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, patch));

        WORD* translation = nullptr;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &length));
        // One entry is two 16-bit words, language and code page; the length is checked before both
        // are read.
        ASSERT_GE(length, 4u);
        EXPECT_EQ(translation[0], 0x040C);
        EXPECT_EQ(translation[1], 1252);

        // The strings must equal the full version text, not just the three numbers read from it.
        EXPECT_EQ(VersionString(block, "FileVersion"), BREVALIS_VERSION);
        EXPECT_EQ(VersionString(block, "ProductVersion"), BREVALIS_VERSION);
        EXPECT_EQ(VersionString(block, "ProductName"), "Brevalis Connexion");
        EXPECT_EQ(VersionString(block, "OriginalFilename"), program.name);
        // The wording is left free; only a missing or empty description fails.
        EXPECT_FALSE(VersionString(block, "FileDescription").empty());
    }
}

} // namespace
