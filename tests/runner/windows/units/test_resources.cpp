// The built program carries its icon, its manifest and its version block.
#include "check.h"

#include <windows.h>

#include <memory>

namespace {

// unique_ptr skips the deleter for null, so a failed load needs no special case.
struct ModuleDeleter {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

// Maps the program as data only: none of its code runs and its imports are not loaded, yet the
// resource functions accept the handle. The result is null if the file cannot be loaded.
Module programResources()
{
    return Module(LoadLibraryExW(velmo::runner_test::runArguments().program.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Copies the bytes out, so the text stays valid after the module is freed. The length comes from
// SizeofResource because a resource has no terminating null. A missing resource gives an empty
// text.
std::string resourceText(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto *bytes = static_cast<const char *>(LockResource(loaded));
    return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

} // namespace

TEST(programHasItsIconAndManifest)
{
    const Module module = programResources();
    CHECK(module != nullptr);
    // CHECK only records the failure and goes on, so the test has to leave by itself.
    if (!module)
        return;
    // Icon 101: one image.
    HRSRC group = FindResourceW(module.get(), MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    CHECK(group != nullptr);
    if (group) {
        const auto *header = static_cast<const WORD *>(LockResource(LoadResource(module.get(), group)));
        CHECK(header != nullptr && header[2] == 1); // idReserved, idType, idCount
    }
    // Loading the icon goes further than the group header: the image that the group refers to must
    // exist and decode. Without LR_SHARED the handle belongs to the caller, hence DestroyIcon.
    HICON icon = static_cast<HICON>(LoadImageW(module.get(), MAKEINTRESOURCEW(101), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    CHECK(icon != nullptr);
    if (icon)
        DestroyIcon(icon);

    const std::string manifest = resourceText(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    // Looks for fragments in the raw bytes, so spacing and quoting inside a fragment matter, but
    // the order of the elements does not. Calling fail() directly lets the message name the
    // missing fragment.
    for (const char *expected :
         {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        if (manifest.find(expected) == std::string::npos)
            ::velmo::runner_test::fail(__FILE__, __LINE__, std::string("manifest lacks ") + expected);
    }
}

TEST(versionBlockReadsBackThroughTheVersionApi)
{
    const std::wstring &program = velmo::runner_test::runArguments().program;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    CHECK(size > 0);
    if (size == 0)
        return;
    // VerQueryValueW hands out pointers into this block, so it has to outlive every value read
    // below.
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

    void *translation = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length));
    // One translation entry is two WORDs, the language and then the code page, which makes 4
    // bytes. The same pair, 0409 and 04E4, forms the folder name in the string paths below.
    if (translation && length >= 4) {
        CHECK_EQ(static_cast<unsigned int>(static_cast<WORD *>(translation)[0]), 0x0409u);
        CHECK_EQ(static_cast<unsigned int>(static_cast<WORD *>(translation)[1]), 0x04E4u);
    }

    const struct {
        const wchar_t *name;
        std::string value;
    } strings[] = {
        {L"ProductName", "Korvel Velmo"}, {L"FileDescription", "Korvel Velmo"}, {L"CompanyName", "com.korvelworks"},
        {L"InternalName", "velmo"},       {L"OriginalFilename", "velmo.exe"},   {L"FileVersion", "1.0.51+51"},
        {L"ProductVersion", "1.0.51+51"},
    };
    for (const auto &entry : strings) {
        void *value = nullptr;
        UINT characters = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + entry.name;
        // Stays empty when the entry is missing, so the comparison then reports "" against the
        // expected value.
        std::string read;
        if (VerQueryValueW(block.data(), path.c_str(), &value, &characters) && value) {
            const std::wstring wide(static_cast<const wchar_t *>(value));
            read.assign(wide.begin(), wide.end());
        }
        CHECK_EQ(read, entry.value);
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    if (fixed) {
        CHECK_EQ(static_cast<unsigned long>(fixed->dwFileVersionMS), static_cast<unsigned long>(MAKELONG(0, 1)));
        CHECK_EQ(static_cast<unsigned long>(fixed->dwFileVersionLS), static_cast<unsigned long>(MAKELONG(51, 51)));
    }
}
