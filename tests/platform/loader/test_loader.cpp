// Loader: module names, search order, the two kinds of load failure, symbols,
// module paths, version blocks and the missing-dependency diagnosis. The
// libraries used are built beside this program (see CMakeLists.txt).
#include "os/elf_file.h"
#include "os/library.h"
#include "os/version_info.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace nyx::os;
using nyx::test::binDir;
using nyx::test::makeTempDir;

namespace {

// Expects the bare target name: "nyxtest_ldver1" gives "<binDir>/libnyxtest_ldver1.so", which is
// also the path the loader is expected to report.
std::string lib(const std::string& target) { return binDir() + "/lib" + target + ".so"; }

std::string copyTo(const std::string& from, const std::string& dir, const std::string& name) {
    std::string to = dir + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

using IdFn = int (*)();

// Sets or clears NYX_PLUGIN_DIR for one scope.
struct PluginDir {
    // The destructor unsets the variable instead of putting an earlier value back, so two of these
    // must not be nested.
    explicit PluginDir(const std::string& dir) { ::setenv("NYX_PLUGIN_DIR", dir.c_str(), 1); }
    ~PluginDir() { ::unsetenv("NYX_PLUGIN_DIR"); }
};

}  // namespace

// The table fixes the rule: a .dll ending in either case is dropped, the rest is lowered, "lib"
// goes in front unless it is there already, and ".so" is added. A name that already contains the
// .so ending, such as "libFoo.so" or "libz.so.1", passes through with its case kept, and an empty
// name stays empty.
TEST(LoaderNames, MapToLowerCaseSharedObjects) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"VQ4_CAM", "libvq4_cam.so"},       {"vq4_cam", "libvq4_cam.so"},
        {"VQ4_Cam.dll", "libvq4_cam.so"},   {"vq4_cl_me4", "libvq4_cl_me4.so"},
        {"clsersis.dll", "libclsersis.so"}, {"NYX_Conv.DLL", "libnyx_conv.so"},
        {"fglib5", "libfglib5.so"},         {"MIL", "libmil.so"},
        {"imaq", "libimaq.so"},             {"FullAreaGray8_HS.dll", "libfullareagray8_hs.so"},
        {"libmcl", "libmcl.so"},            {"libFoo.so", "libFoo.so"},
        {"libz.so.1", "libz.so.1"},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(moduleFileName(c.name), c.file) << c.name;

    // Every module of the system gets a file of its own.
    std::set<std::string> files;
    for (const char* m : kKnownModules) {
        std::string f = moduleFileName(m);
        EXPECT_EQ(f.rfind("lib", 0), 0u) << m;
        EXPECT_EQ(f.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << m;
        // insert reports false for a name already in the set, so two modules that differ only in
        // what the mapping removes, such as case, fail here.
        EXPECT_TRUE(files.insert(f).second) << m << " maps onto another module's file " << f;
    }
}

// One library writes its version with dots and the other with commas; the text must come back as
// written while the numbers parse alike.
TEST(LoaderVersion, ReadsBothSpellingsWithoutLoading) {
    const struct {
        const char* target;
        const char* text;
        int major, minor, build;
        const char* description;
    } cases[] = {
        {"nyxtest_ldver1", "1.3.9.99", 1, 3, 99, "Loader test library one"},
        {"nyxtest_ldver2", "1,4,7,0", 1, 4, 0, "Loader test library two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string path = lib(c.target);
        VersionNumbers v;
        std::string text;
        ASSERT_TRUE(fileProductVersion(path, v, &text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(v.count, 4);
        EXPECT_EQ(v.major(), c.major);
        EXPECT_EQ(v.minor(), c.minor);
        EXPECT_EQ(v.build(), c.build);
        VersionInfo info;
        ASSERT_TRUE(readVersionInfo(path, info));
        EXPECT_EQ(info.fileVersion, c.text);
        EXPECT_EQ(info.fileDescription, c.description);
        // Read from the file, not from a loaded copy.
        EXPECT_EQ(::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
        // An independent reader sees the same block.
        std::string dump = nyx::test::runCommand("readelf -p .nyx_version '" + path + "' 2>&1");
        // Needs the readelf tool on the path; its output, errors included, is printed when the
        // text is not found.
        EXPECT_NE(dump.find(std::string("ProductVersion=") + c.text), std::string::npos) << dump;
    }
}

TEST(LoaderVersion, ParseRule) {
    const struct {
        const char* text;
        int count;
        int a, b, c, d;
    } cases[] = {
        {"1.5.0.272", 4, 1, 5, 0, 272},
        {"1,5,0,272", 4, 1, 5, 0, 272},
        {"1, 16, 0, 3", 4, 1, 16, 0, 3},  // %d skips blanks
        {"2.0", 2, 2, 0, 0, 0},
        {"1.2,3.4", 1, 1, 0, 0, 0},  // a comma selects the comma form
        {"SORTLIB 1,1,0,3", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        {"99999999999.1.1.1", 4, INT_MAX, 1, 1, 1},
    };
    for (const auto& c : cases) {
        VersionNumbers v;
        // The result counts the numbers read before the first mismatch, and the parts after them
        // stay 0. In "1.2,3.4" the comma form reads 1, then meets a dot where it wants a comma, so
        // the count is 1. Leading text gives 0, and a number too large for an int is held at
        // INT_MAX.
        EXPECT_EQ(parseVersionText(c.text, v), c.count) << c.text;
        EXPECT_EQ(v.part[0], c.a) << c.text;
        EXPECT_EQ(v.part[1], c.b) << c.text;
        EXPECT_EQ(v.part[2], c.c) << c.text;
        EXPECT_EQ(v.part[3], c.d) << c.text;
    }
}

// Three failures are kept apart: an ELF file without the section, a file that is not ELF, and no
// file at all. The first two must give their own error texts.
TEST(LoaderVersion, FilesWithoutABlock) {
    std::string dir = makeTempDir("ver");
    std::string garbage = dir + "/garbage.so";
    ASSERT_TRUE(nyx::test::writeFile(garbage, "this is no library"));
    VersionInfo info;
    std::string error;
    EXPECT_FALSE(readVersionInfo("/proc/self/exe", info, &error));  // an ELF file without the section
    EXPECT_EQ(error, "no version block");
    EXPECT_FALSE(readVersionInfo(garbage, info, &error));
    EXPECT_EQ(error, "not an ELF file");
    EXPECT_FALSE(readVersionInfo(dir + "/absent.so", info, &error));
    VersionNumbers v;
    EXPECT_FALSE(fileProductVersion(dir + "/absent.so", v));
    EXPECT_EQ(v.count, 0);
}

TEST(LoaderLoad, UpperCaseDllNameFindsLowerCaseFile) {
    LoadResult r = loadLibrary("NYXTEST_LDVER1.DLL");
    ASSERT_NE(r.handle, nullptr) << r.detail;
    EXPECT_EQ(r.error, ERROR_SUCCESS);
    EXPECT_EQ(r.path, lib("nyxtest_ldver1"));
    EXPECT_EQ(findLibraryFile("nyxtest_ldver1.dll"), r.path);

    // Starts at a value other than ERROR_SUCCESS, so the check below proves that a successful
    // lookup writes it.
    DWORD err = 1;
    auto id = reinterpret_cast<IdFn>(librarySymbol(r.handle, "nyxtest_library_id", &err));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(err, ERROR_SUCCESS);
    EXPECT_EQ(id(), 1);
    EXPECT_EQ(librarySymbol(r.handle, "Get_Image_Queued_M", &err), nullptr);
    EXPECT_EQ(err, ERROR_PROC_NOT_FOUND);

    EXPECT_EQ(libraryPath(r.handle), r.path);
    EXPECT_EQ(modulePathOf(reinterpret_cast<const void*>(id)), r.path);
    // The address of a function linked into this program must lead to the executable itself, which
    // /proc/self/exe names.
    EXPECT_EQ(modulePathOf(reinterpret_cast<const void*>(&binDir)), fs::read_symlink("/proc/self/exe").string());

    EXPECT_TRUE(freeLibrary(r.handle));
    // RTLD_NOLOAD returns a handle only for a library still in the process, so null shows that
    // freeLibrary released the last reference. A load elsewhere in this process that was never
    // freed would break this check.
    EXPECT_EQ(::dlopen(r.path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "dlclose did not unload";
}

TEST(LoaderLoad, NotFoundNeverLooksInTheCurrentFolder) {
    std::string dir = makeTempDir("cwd");
    // "CwdOnly" maps to exactly this file name, so a search of the current folder would find it.
    copyTo(lib("nyxtest_ldver2"), dir, "libcwdonly.so");
    char old[PATH_MAX];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    LoadResult r = loadLibrary("CwdOnly");
    std::string probe = findLibraryFile("CwdOnly");
    // A relative path is refused as a bad parameter although the file exists there; it is not
    // reported as not found.
    LoadResult rel = loadLibrary("./libcwdonly.so");
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    ASSERT_EQ(::chdir(old), 0);

    EXPECT_EQ(r.handle, nullptr);
    EXPECT_EQ(r.error, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);  // left by the last load above
    EXPECT_FALSE(r.found());
    EXPECT_EQ(probe, "");
    EXPECT_EQ(rel.error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(loadLibrary("").error, ERROR_INVALID_PARAMETER);
}

TEST(LoaderLoad, SearchOrderProgramThenCallerThenPlugins) {
    // A library in another folder whose address serves as the caller.
    std::string callerDir = makeTempDir("caller");
    std::string anchor = copyTo(lib("nyxtest_ldver2"), callerDir, "libanchor.so");
    copyTo(lib("nyxtest_ldver2"), callerDir, "libcallerside.so");
    LoadResult a = loadLibrary(anchor);  // explicit absolute path
    ASSERT_NE(a.handle, nullptr) << a.detail;
    EXPECT_EQ(a.path, anchor);
    // Any address inside the library will do; the loader takes the caller's folder from the file
    // that holds it. The library must stay loaded while the address is in use, which is why it is
    // freed last.
    const void* callerAddr = librarySymbol(a.handle, "nyxtest_library_id");
    ASSERT_NE(callerAddr, nullptr);

    // Without a caller address that folder is not searched, so the same name fails here and
    // succeeds on the next line.
    EXPECT_EQ(loadLibrary("CallerSide.dll").error, ERROR_MOD_NOT_FOUND);
    LoadResult c = loadLibrary("CallerSide.dll", callerAddr);
    ASSERT_NE(c.handle, nullptr) << c.detail;
    EXPECT_EQ(c.path, callerDir + "/libcallerside.so");

    std::string plugins = makeTempDir("plugins");
    copyTo(lib("nyxtest_ldver2"), plugins, "libplugside.so");
    copyTo(lib("nyxtest_ldver2"), plugins, "libnyxtest_ldver1.so");  // shadowed by the program's folder
    {
        PluginDir env(plugins);
        std::vector<std::string> dirs = librarySearchDirs(callerAddr);
        ASSERT_EQ(dirs.size(), 3u);
        EXPECT_EQ(dirs[0], binDir());
        EXPECT_EQ(dirs[1], callerDir);
        EXPECT_EQ(dirs[2], plugins);
        LoadResult p = loadLibrary("PLUGSIDE");
        ASSERT_NE(p.handle, nullptr) << p.detail;
        EXPECT_EQ(p.path, plugins + "/libplugside.so");
        // Both the program's folder and the plugin folder hold this file name; the earlier folder
        // in the order wins.
        EXPECT_EQ(findLibraryFile("nyxtest_ldver1"), lib("nyxtest_ldver1"));
        EXPECT_TRUE(freeLibrary(p.handle));
    }
    // The variable is gone with the scope, and so is the folder: the search reads the setting at
    // the time of the call.
    EXPECT_EQ(findLibraryFile("PLUGSIDE"), "");
    EXPECT_TRUE(freeLibrary(c.handle));
    EXPECT_TRUE(freeLibrary(a.handle));
}

TEST(LoaderLoad, MissingDependencyIsNotLoadableAndDiagnosed) {
    // The needed library exists, only not where the dynamic linker looks.
    std::string hidden = binDir() + "/loader_hidden/libnyxtest_ldhidden.so";
    ASSERT_TRUE(fs::exists(hidden));

    // The file itself is found, so the error is ERROR_BAD_EXE_FORMAT with the path filled in, not
    // ERROR_MOD_NOT_FOUND. Callers tell the two kinds apart through found().
    LoadResult r = loadLibrary("NYXTEST_LDNEEDS.dll");
    EXPECT_EQ(r.handle, nullptr);
    EXPECT_TRUE(r.found());
    EXPECT_EQ(r.path, lib("nyxtest_ldneeds"));
    EXPECT_EQ(r.error, ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(getLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(r.detail.find("libnyxtest_ldhidden.so"), std::string::npos) << r.detail;

    ElfFile elf;
    ElfDynamic dyn;
    ASSERT_TRUE(elf.open(r.path));
    ASSERT_TRUE(elf.dynamic(dyn));
    // libc and zlib are needed too; zlib is not in this process yet, so the
    // diagnosis has to find it in the system's folders.
    EXPECT_NE(std::find(dyn.needed.begin(), dyn.needed.end(), "libc.so.6"), dyn.needed.end());
    EXPECT_NE(std::find(dyn.needed.begin(), dyn.needed.end(), "libz.so.1"), dyn.needed.end());
    EXPECT_EQ(dyn.runpath, "$ORIGIN");

    std::vector<MissingModule> missing;
    // The result is the number of missing modules. It is 1 and not 2 because zlib, though not
    // loaded, counts as present.
    ASSERT_EQ(diagnoseMissingModules(r.path, missing), 1);
    EXPECT_EQ(missing[0].module, "libnyxtest_ldhidden.so");
    EXPECT_EQ(missing[0].neededBy, "libnyxtest_ldneeds.so");

    // Beside each other, $ORIGIN finds it: loads, nothing missing.
    std::string dir = makeTempDir("deps");
    std::string needs = copyTo(r.path, dir, "libnyxtest_ldneeds.so");
    copyTo(hidden, dir, "libnyxtest_ldhidden.so");
    EXPECT_EQ(diagnoseMissingModules(needs, missing), 0);
    LoadResult ok = loadLibrary(needs);
    ASSERT_NE(ok.handle, nullptr) << ok.detail;
    auto fn = reinterpret_cast<IdFn>(librarySymbol(ok.handle, "nyxtest_needs_value"));
    ASSERT_NE(fn, nullptr);
    // 42 from the hidden library plus 1 from this one, so the value proves that both were loaded
    // and linked.
    EXPECT_EQ(fn(), 43);
    EXPECT_TRUE(freeLibrary(ok.handle));
}

TEST(LoaderLoad, GarbageFileIsFoundButNotLoadable) {
    std::string plugins = makeTempDir("garbage");
    // At 300 bytes the file is longer than an ELF header, so it must be refused for its content
    // and not for being short.
    ASSERT_TRUE(nyx::test::writeFile(plugins + "/libgarbage.so", std::string(300, 'x')));
    PluginDir env(plugins);
    LoadResult r = loadLibrary("Garbage.dll");
    EXPECT_EQ(r.handle, nullptr);
    EXPECT_TRUE(r.found());
    EXPECT_EQ(r.error, ERROR_BAD_EXE_FORMAT);
    EXPECT_FALSE(r.detail.empty());
    EXPECT_EQ(findLibraryFile("Garbage.dll"), plugins + "/libgarbage.so");  // the probe only looks

    std::vector<MissingModule> missing;
    std::string error;
    // -1 means the file could not be examined, which must not be confused with 0, nothing missing.
    EXPECT_EQ(diagnoseMissingModules(r.path, missing, &error), -1);
    EXPECT_EQ(error, "not an ELF file");
    EXPECT_EQ(diagnoseMissingModules(plugins + "/absent.so", missing, &error), -1);
}
