// About box: caption from the version section, the support archive read back
// with unzip, the support mail through a stand-in mail handler, the
// file-only link with its save and its reported failure, and the debug sender.
#include "gui_fixture.h"
#include "os/files.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "qt/message.h"
#include "services/gui/aboutdlg.h"
#include "services/gui/debugsender.h"
#include "services/gui/supportextracts.h"
#include "services/logfile.h"
#include "planted.h"
#include "test_env.h"

#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace os = nyx::os;
using nyx::qt::testing::GuiTest;
using nyx::test::readFile;
using nyx::test::writeFile;

namespace {

// The call also creates the folder, and the path ends with a slash, so file names are appended
// directly.
std::string logFolder() {
    char buf[1024];
    EXPECT_EQ(CLogFile::GetLogFolder(buf, sizeof buf), 0);
    return buf;
}

// Entry names as `unzip -l` lists them.
std::vector<std::string> unzipNames(const std::string& zip) {
    std::vector<std::string> names;
    std::istringstream in(nyx::test::runCommand("unzip -l '" + zip + "'"));
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        // unzip prints a row of dashes before and after the entries. The first one starts the
        // list, the second ends it before the line with the totals.
        if (line.rfind("---------", 0) == 0) {
            if (body) break;
            body = true;
            continue;
        }
        if (!body) continue;
        std::istringstream f(line);
        std::string size, date, time, name;
        f >> size >> date >> time;
        // The name is the rest of the line after size, date and time, so names with blanks stay
        // whole. Only the blanks in front are cut: "   Velmora.log" becomes "Velmora.log".
        std::getline(f, name);
        names.push_back(name.substr(name.find_first_not_of(' ')));
    }
    return names;
}

// A stand-in for the desktop's mail handler, first on PATH: it records its
// arguments, one per line, each call ended by "--END--".
class MailHandler {
public:
    // The script's folder goes to the front of PATH, so it hides an installed xdg-email while the
    // shell and the other tools are still found. The script takes its exit code from
    // FAKE_MAIL_EXIT at each call, 0 when unset, which lets a test make it fail.
    MailHandler() {
        dir_ = nyx::test::makeTempDir("mailbin");
        calls_ = dir_ + "/calls.txt";
        writeFile(dir_ + "/xdg-email",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls_ + "'; done\n"
                  "echo --END-- >> '" + calls_ + "'\nexit ${FAKE_MAIL_EXIT:-0}\n");
        ::chmod((dir_ + "/xdg-email").c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    }
    ~MailHandler() { ::setenv("PATH", oldPath_.c_str(), 1); }
    // One list is always open, and each "--END--" opens the next, so the last one is empty and
    // dropped: the lines a, b, --END-- give one call {a, b}. An argument that holds line breaks
    // appears as several entries.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out(1);
        std::istringstream in(readFile(calls_));
        for (std::string l; std::getline(in, l);) {
            if (l == "--END--") out.emplace_back();
            else out.back().push_back(l);
        }
        out.pop_back();
        return out;
    }

private:
    std::string dir_, calls_, oldPath_;
};

class About : public GuiTest {
protected:
    // The log folder is not emptied between these tests. An archive left by an earlier one would
    // spoil the checks that none was made.
    void SetUp() override {
        GuiTest::SetUp();
        ::unlink((logFolder() + "VMSupport.zip").c_str());
    }
};

}  // namespace

TEST_F(About, CaptionShowsTheVersionFromTheVersionSection) {
    for (const char* lib : {"libnyxplat.so", "libnyxplat_qt.so", "libvq4_cam.so"}) {
        const std::string path = nyx::test::binDir() + "/" + lib;
        // A library that was not built is passed over.
        if (::access(path.c_str(), R_OK) != 0) continue;
        // read independently of our own reader
        const std::string dump = nyx::test::runCommand("readelf -p .nyx_version '" + path + "'");
        const std::size_t at = dump.find("ProductVersion=");
        ASSERT_NE(at, std::string::npos) << dump;
        int v[4] = {0, 0, 0, 0};
        ASSERT_EQ(std::sscanf(dump.c_str() + at + 15, "%d%*[.,]%d%*[.,]%d%*[.,]%d", &v[0], &v[1], &v[2], &v[3]), 4);
        char want[128];
        std::snprintf(want, sizeof want, "About Velmora (64bit) Ver.: %d.%02d, Build Nr. %04d", v[0], v[1], v[3]);
        CAboutDlg dlg(nullptr, path);
        EXPECT_EQ(dlg.windowTitle().toStdString(), want) << lib;
    }
    CAboutDlg plain;  // this test program has no version section
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Info about Velmora"));
    EXPECT_EQ(plain.mailArchiveLink()->text(), plain.mailLink()->text());
    EXPECT_EQ(plain.fileOnlyLink()->text(), QStringLiteral("Create support files only"));
    EXPECT_TRUE(plain.fileOnlyLink()->isMailLink());
    EXPECT_TRUE(plain.fileOnlyLink()->createArchive());
    EXPECT_FALSE(plain.mailLink()->createArchive());
    EXPECT_TRUE(plain.webLink()->GetURL().startsWith(QStringLiteral("http://")));
}

TEST_F(About, ArchiveEntriesInTableOrderFoundInAnyCaseWithoutSecrets) {
    const std::string dir = logFolder();
    writeFile(dir + "velmora.log", "program log\r\n");      // spelled as the table, other case
    writeFile(dir + "vq4_cl_me4.log", "grabber log\r\n");
    writeFile(dir + "bv_cam.log", "board log\r\n");
    writeFile(dir + "vq4_cl_param.ini", "[GENERAL]\r\n");
    writeFile(dir + "conflicts.nfo", "report\r\n");
    writeFile(dir + "unrelated.txt", "not packed\r\n");
    os::HKEY k = nullptr;
    ASSERT_EQ(os::regCreateKey(os::HKEY_LOCAL_MACHINE,
                               "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", os::KEY_ALL_ACCESS,
                               &k),
              ERROR_SUCCESS);
    // The text has 12 characters; the length 13 takes in the terminator that a REG_SZ value is
    // stored with.
    const std::string secret("s3cr3t-value", 13);
    os::regSetValue(k, "SERVICE_PASSWORD", os::REG_SZ, reinterpret_cast<const BYTE*>(secret.data()), 13);
    os::regCloseKey(k);
    // Both extracts must be written before the archive, which packs them as files from the log
    // folder.
    ASSERT_EQ(WriteRegistryExtract(), 0);
    ASSERT_EQ(WriteNetworkAdapters(), 0);

    const std::string zip = dir + "VMSupport.zip";
    // The result is the number of packed entries: the five files written above that the table
    // knows, plus the two extracts. unrelated.txt is not in the table.
    EXPECT_EQ(WriteSupportArchive(zip), 7);
    const std::string nfo = SupportArchiveEntries().back();
    // The names carry the table's spelling and order, not those of the files on disk: velmora.log
    // is packed as Velmora.log.
    EXPECT_EQ(unzipNames(zip), (std::vector<std::string>{"Velmora.log", "VQ4_cl_me4.log", "Bv_cam.log", "NYX_Reg.txt",
                                                          "NetworkAdapters.txt", "vq4_cl_param.ini", nfo}));
    EXPECT_EQ(nyx::test::runCommand("unzip -p '" + zip + "' Bv_cam.log"), "board log\r\n");
    EXPECT_EQ(nyx::test::runCommand("unzip -tq '" + zip + "'").find("No errors"), 0u);
    // The entries are unpacked before the search, since compressed data would hide the text. grep
    // -c prints 0 when no line matches.
    EXPECT_EQ(nyx::test::runCommand("unzip -p '" + zip + "' | grep -c s3cr3t"), "0\n");
    struct stat st {};
    ASSERT_EQ(::stat(zip.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "never readable for everybody";

    // an unwritable place: no archive
    EXPECT_EQ(WriteSupportArchive("/proc/nonexistent/VMSupport.zip"), -1);
}

// Another user of the shared log folder plants a link, a FIFO, a hard link or
// a device under the name of a packed file and of the archive itself: nothing
// is followed or packed, nothing blocks, the planted objects' targets stay as
// they were.
TEST_F(About, PlantedFilesAreNeitherFollowedNorOpened) {
    using nyx::test::Planted;
    const std::string dir = logFolder();
    // The key lies outside the log folder and is open to its owner only, so it can get into the
    // archive only through a planted name.
    const std::string key = nyx::test::makeTempDir("private") + "/id_key";
    writeFile(key, "-----PRIVATE KEY-----\n");
    ::chmod(key.c_str(), 0600);
    const std::string endless = nyx::test::makeTempDir("private") + "/endless";
    writeFile(endless, std::string(4096, 'z'));
    for (Planted kind : {Planted::Link, Planted::Fifo, Planted::HardLink, Planted::Device}) {
        SCOPED_TRACE(nyx::test::plantedName(kind));
        writeFile(dir + "VQ4_cl_me4.log", "grabber log\r\n");
        if (!nyx::test::plant(kind, dir + "VQ4_gige.log", key)) GTEST_SKIP() << "no device nodes here";
        // A hard link cannot reach a device on another file system, so an ordinary file takes the
        // place of /dev/zero for that kind. Through a link, /dev/zero would be read without end.
        ASSERT_TRUE(nyx::test::plant(kind, dir + "vq4_usb3.log", kind == Planted::HardLink ? endless : "/dev/zero"));
        // The archive's own name leads to the key as well, so writing through it would destroy the
        // key's content.
        ASSERT_TRUE(nyx::test::plant(kind, dir + "VMSupport.zip", key));
        const std::string zip = dir + "VMSupport.zip";
        // The ordinary grabber log must still be packed: a planted neighbour costs only its own
        // entry.
        ASSERT_GE(WriteSupportArchive(zip), 1);
        const std::vector<std::string> names = unzipNames(zip);
        EXPECT_EQ(std::count(names.begin(), names.end(), "VQ4_gige.log"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "vq4_usb3.log"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "VQ4_cl_me4.log"), 1);
        EXPECT_EQ(nyx::test::runCommand("unzip -p '" + zip + "' | grep -c PRIVATE"), "0\n");
        // For the hard link this is the check that counts. A planted hard link is itself a regular
        // file, so the S_ISREG test below could not tell it from a new archive.
        EXPECT_EQ(readFile(key), "-----PRIVATE KEY-----\n");
        struct stat st {};
        ASSERT_EQ(::lstat(zip.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        ASSERT_EQ(::lstat(key.c_str(), &st), 0);
        // Setting the archive's mode through the planted name would have turned the key's 0600
        // into 0660.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The planted names are removed so that the next round and later tests do not meet them.
        for (const char* planted : {"VQ4_gige.log", "vq4_usb3.log"}) ::unlink((dir + planted).c_str());
    }
}

TEST_F(About, LargeFilesAreArchivedUpToTheirLastSixteenMegabytes) {
    const std::string dir = logFolder();
    std::string big(17u << 20, 'a');
    // The mark overwrites the last four bytes and leaves the size at 17 MB. It shows below that
    // the start of the file is cut off and the end is kept.
    big.replace(big.size() - 4, 4, "last");
    writeFile(dir + "VQ4_usb.log", big);
    const std::string zip = dir + "VMSupport.zip";
    ASSERT_GE(WriteSupportArchive(zip), 1);
    const std::string packed = nyx::test::runCommand("unzip -p '" + zip + "' VQ4_usb.log");
    // Exactly 16777216 bytes remain: the first megabyte of the 17 is gone.
    EXPECT_EQ(packed.size(), 16u << 20);
    EXPECT_EQ(packed.substr(packed.size() - 4), "last");
    ::unlink((dir + "VQ4_usb.log").c_str());
}

TEST_F(About, MailWithArchiveGoesToTheMailHandler) {
    MailHandler handler;
    g_LogFile.Delete();  // logging off: the first question comes
    CAboutDlg dlg;
    dlg.show();
    pump();
    // The dialogs open inside Click, so the answers must be queued before it. They are used in
    // order, one for each question.
    script().expectDialog("Velmora", 6);  // continue without the log
    script().expectDialog("Velmora", 6);  // generate the support file
    dlg.mailArchiveLink()->Click();
    // Continuing without the log does not switch logging on again.
    EXPECT_FALSE(g_LogFile.IsActive());
    EXPECT_TRUE(dlg.mailArchiveLink()->visited());
    // The dialog must be usable again once the mail has been handed over.
    EXPECT_TRUE(dlg.isEnabled());

    const std::string zip = logFolder() + "VMSupport.zip";
    const auto names = unzipNames(zip);
    EXPECT_NE(std::find(names.begin(), names.end(), "NYX_Reg.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "NetworkAdapters.txt"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Velmora.log"), names.end());  // logging was off

    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string>& a = calls[0];
    // Five fixed entries at the front, with at least one line of body, and three at the end make
    // 8. A longer body adds entries in between.
    ASSERT_GE(a.size(), 8u);
    EXPECT_EQ(a[0], "--utf8");
    EXPECT_EQ(a[1], "--subject");
    EXPECT_EQ(a[2], "Error with NYX camera.");
    EXPECT_EQ(a[3], "--body");
    EXPECT_EQ(a[4], "Dear NYX support,");
    // The body's line breaks split it into an unknown number of entries, so the last three are
    // counted from the end.
    EXPECT_EQ(a[a.size() - 3], "--attach");
    EXPECT_EQ(a[a.size() - 2], zip);
    EXPECT_EQ(a.back(), dlg.mailArchiveLink()->text().toStdString());

    // The message file is a standard mail with the archive attached.
    // in a folder of its own below the temporary folder, that only the user may enter
    std::string eml;
    // The folder's name goes on after the prefix, so it has to be searched for.
    for (const auto& e : std::filesystem::directory_iterator(os::nativePath(std::getenv("NYX_TEMP_DIR"))))
        if (e.path().filename().string().rfind("VMSupportMail-", 0) == 0) eml = e.path().string() + "/VMSupportMail1.eml";
    ASSERT_FALSE(eml.empty());
    struct stat folder {};
    ASSERT_EQ(::lstat(std::filesystem::path(eml).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    // Python's own mail parser reads the file, independently of the code that wrote it. The flush
    // is needed because the attachment goes to the raw buffer beneath print's text layer and could
    // otherwise come out before the three lines.
    const std::string py =
        "import email,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "parts=[p for p in m.walk() if p.get_filename()]\n"
        "print(m['To']); print(m['Subject']); print(parts[0].get_filename())\n"
        "sys.stdout.flush(); sys.stdout.buffer.write(parts[0].get_payload(decode=True))\n";
    writeFile(nyx::test::sandboxDir() + "/eml.py", py);
    const std::string out = nyx::test::runCommand("/usr/bin/python3 '" + nyx::test::sandboxDir() + "/eml.py' '" + eml + "'");
    const std::string head = dlg.mailArchiveLink()->text().toStdString() + "\nError with NYX camera.\nVMSupport.zip\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // Everything after the three lines is the decoded attachment, which must match the archive
    // byte for byte.
    EXPECT_EQ(out.substr(head.size()), readFile(zip));
}

TEST_F(About, LoggingOffAndNoRecreatesTheLogWithoutArchive) {
    MailHandler handler;
    g_LogFile.Delete();
    CAboutDlg dlg;
    // Only one answer is queued. "No" to the first question ends the click, so the question about
    // the support file must not come.
    script().expectDialog("Velmora", 7);
    dlg.mailArchiveLink()->Click();
    EXPECT_TRUE(g_LogFile.IsActive());
    EXPECT_NE(::access(g_LogFile.GetPath().c_str(), F_OK), -1);
    // access gives 0 for a file that exists, so this asks for a missing archive, while the line
    // above asks for a log that is there.
    EXPECT_NE(::access((logFolder() + "VMSupport.zip").c_str(), F_OK), 0);
    EXPECT_TRUE(handler.calls().empty());
}

TEST_F(About, MailLinksWithoutArchiveAndTwoRecipients) {
    MailHandler handler;
    // With logging on, the question about the missing log is skipped and the single answer below
    // reaches the second one.
    g_LogFile.Recreate();
    CAboutDlg dlg;
    // "No" in the second question: the mail goes without attachment
    script().expectDialog("Velmora", 7);
    dlg.mailArchiveLink()->Click();
    CMHyperLink two;
    // Addresses are separated by semicolons. The third starts with a dash and would be read by the
    // mail handler as an option; it is refused with a message, and the two others are still
    // served.
    two.SetLink(QStringLiteral("first@example.org;second@example.org;-o evil"), true, false, false);
    script().expectMessageBox("MAPI_E_INVALID_RECIPS", os::IDOK);  // the third is no address
    two.Click();
    const auto calls = handler.calls();
    // One call comes from the dialog's link and one from each accepted address, so recipients are
    // never put together in one mail.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(std::find(calls[0].begin(), calls[0].end(), "--attach"), calls[0].end());
    EXPECT_EQ(calls[1].back(), "first@example.org");
    EXPECT_EQ(calls[2].back(), "second@example.org");
    EXPECT_NE(::access((logFolder() + "VMSupport.zip").c_str(), F_OK), 0);
}

TEST_F(About, MailHandlerMissingOrFailing) {
    const char* path = std::getenv("PATH");
    const std::string old = path ? path : "";
    ::setenv("PATH", nyx::test::makeTempDir("empty").c_str(), 1);
    CMHyperLink link;
    link.SetLink(QStringLiteral("support@example.org"), true, false, false);
    // both boxes name what is missing on this system
    script().expectMessageBox("Can not find xdg-email, the desktop's mail handler (package xdg-utils).", os::IDOK);
    // A single click raises both boxes, in this order.
    script().expectMessageBox("Unable to load mail system support: xdg-email is not installed.", os::IDOK);
    link.Click();
    ::setenv("PATH", old.c_str(), 1);

    MailHandler handler;
    ::setenv("FAKE_MAIL_EXIT", "4", 1);
    // The handler is found this time but ends with code 4, and a code other than 0 is reported as
    // a failure.
    script().expectMessageBox("Mapi error: MAPI_E_FAILURE", os::IDOK);
    link.Click();
    ::unsetenv("FAKE_MAIL_EXIT");
    // The script records its arguments before it exits, so the failed call counts. The first click
    // found no handler and left nothing.
    EXPECT_EQ(handler.calls().size(), 1u);
}

TEST_F(About, FileOnlySavesAndReportsAFailedMove) {
    g_LogFile.Recreate();
    const std::string dir = nyx::test::makeTempDir("save");
    // The prompt handler refers to this variable, so changing it later changes what the next save
    // prompt answers.
    std::string answer = dir + "/MySupport";
    std::vector<os::PromptRequest> asked;
    // Records every prompt and confirms it with the path in answer. The earlier handler is kept
    // and put back at the end, because this one refers to locals of the test.
    os::PromptHandler previous = os::setPromptHandler([&](const os::PromptRequest& r) {
        asked.push_back(r);
        os::PromptAnswer a;
        a.button = os::IDOK;
        a.paths = {answer};
        return a;
    });
    CAboutDlg dlg;
    script().expectDialog("Velmora", 6);
    dlg.fileOnlyLink()->Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, os::PromptKind::FileSave);
    EXPECT_EQ(asked[0].text, "Save Support File");
    EXPECT_EQ(asked[0].filter, "Support Zipfile (*.zip)|*.zip||");
    // The prompt proposes the place where the archive has just been made.
    EXPECT_EQ(asked[0].initialPath, logFolder() + "VMSupport.zip");
    const auto names = unzipNames(dir + "/MySupport.zip");  // default extension added
    EXPECT_NE(std::find(names.begin(), names.end(), "Velmora.log"), names.end());
    EXPECT_NE(::access((logFolder() + "VMSupport.zip").c_str(), F_OK), 0) << "moved, not copied";

    // onto an existing file: both stay as they were, and the user is told
    answer = dir + "/MySupport.zip";
    writeFile(answer, "keep me");
    // The archive is made again first, and only the move onto the existing file fails.
    script().expectDialog("Velmora", 6);
    script().expectDialog("Velmora", 1);  // the failure box
    dlg.fileOnlyLink()->Click();
    EXPECT_EQ(readFile(answer), "keep me");
    // The archive stays in the log folder and can still be read, so the user loses nothing by the
    // failed move.
    EXPECT_FALSE(unzipNames(logFolder() + "VMSupport.zip").empty());

    // "No" on the file-only question (No and Yes only) makes and saves nothing
    ::unlink((logFolder() + "VMSupport.zip").c_str());
    script().expectDialog("Velmora", 7);
    dlg.fileOnlyLink()->Click();
    EXPECT_NE(::access((logFolder() + "VMSupport.zip").c_str(), F_OK), 0);
    // Two clicks led to a save prompt. The third ended at "No" before one could open.
    EXPECT_EQ(asked.size(), 2u);
    os::setPromptHandler(previous);
}

TEST_F(About, WebLinkOpensOnlyWebAddresses) {
    CHyperLink link;
    link.SetURL(QStringLiteral("file:///etc/passwd"));
    script().expectDialog("Velmora", 1);
    link.Click();
    // The right scheme is not enough: an address without a host is refused too.
    link.SetURL(QStringLiteral("http://"));
    script().expectDialog("Velmora", 1);
    link.Click();
    // A refused address does not count as visited.
    EXPECT_FALSE(link.visited());
}

TEST_F(About, DebugSenderNeedsAWindowTitledExactlyDebugMessages) {
    CDebugSender sender;
    EXPECT_EQ(sender.Send1("value %d", 42), 0);
    EXPECT_STREQ(sender.text(), "") << "nothing formatted without a viewer";

    QWidget near;
    near.setWindowTitle(QStringLiteral("Debug messages (old)"));
    near.show();
    // The title has to match in full; one that merely begins with the right words gets nothing.
    EXPECT_EQ(sender.Send1("value %d", 42), 0);

    QWidget viewer;
    viewer.setWindowTitle(QStringLiteral("Debug messages"));
    std::vector<std::pair<std::uint64_t, std::string>> got;
    // The result 1 travels back to the sender as the return value of its Send call, where 0 means
    // that no viewer took the text. cbData counts the terminator, so it is taken off.
    nyx::qt::onMessage(&viewer, WM_COPYDATA, [&](const os::WndMessage& m) -> LRESULT {
        NyxCopyData cd {};
        if (!m.payloadAs(&cd)) return 0;
        got.emplace_back(cd.dwData, std::string(cd.data, cd.cbData - 1));
        return 1;
    });
    viewer.show();
    // The digit in the method's name arrives as dwData: 2 here, 0 for Send0 and 3 for Send3.
    EXPECT_EQ(sender.Send2("value %d", 42), 1);
    EXPECT_EQ(sender.Send0(std::string("%s!"), "hello"), 1);
    EXPECT_EQ(sender.Send3("%s", std::string(400, 'x').c_str()), 1);
    // The two messages sent before the viewer existed were dropped, not kept for later.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::pair<std::uint64_t, std::string>{2, "value 42"}));
    EXPECT_EQ(got[1], (std::pair<std::uint64_t, std::string>{0, "hello!"}));
    EXPECT_EQ(got[2].first, 3u);
    // Long text is cut: of the 400 characters 259 arrive, which makes 260 bytes with the
    // terminator.
    EXPECT_EQ(got[2].second, std::string(259, 'x'));
}
