#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

namespace {

using platform::DynamicLibrary;

TEST(DynamicLibrary, LoadsByAbsolutePathAndBindsExports) {
    DynamicLibrary library;
    ASSERT_TRUE(library.Load(FAKE_LIBRARY_PATH)) << library.Error();
    EXPECT_TRUE(library.IsLoaded());
    int (*add)(int, int) = nullptr;
    ASSERT_TRUE(library.Bind("FakeLibraryAdd", add)) << library.Error();
    EXPECT_EQ(add(2, 40), 42);

    // Ownership moves with the object.
    DynamicLibrary moved = std::move(library);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    EXPECT_EQ(add(1, 1), 2);

    int (*missing)(int, int) = nullptr;
    EXPECT_FALSE(moved.Bind("NoSuchExport", missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_FALSE(moved.Error().empty());

    moved.Unload();
    EXPECT_FALSE(moved.IsLoaded());
    EXPECT_EQ(moved.Symbol("FakeLibraryAdd"), nullptr);
}

TEST(DynamicLibrary, RefusesRelativeAndMissingPaths) {
    const std::filesystem::path absolute(FAKE_LIBRARY_PATH);
    const std::string name = absolute.filename().string();
    for (const std::string& path : {name, "./" + name, std::string(), std::string("lib/") + name}) {
        DynamicLibrary library;
        EXPECT_FALSE(library.Load(path)) << path;
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_FALSE(library.Error().empty());
    }
    DynamicLibrary library;
    EXPECT_FALSE(library.Load((absolute.parent_path() / "no_such_library.so").string()));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(library.Error().empty());
}

}  // namespace
