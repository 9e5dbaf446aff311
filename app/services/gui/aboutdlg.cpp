/*
 * Runs the About box and its links, from opening a web page to packing log files into a support
 * zip that is mailed or saved. A mail link's click leads to CreateSupportArchive, which asks the
 * user, has the system extracts written, packs the listed files of the log folder through
 * WriteSupportArchive and hands the archive's path on; an empty path there means no attachment.
 * Dialog templates, link controls and icons depend on RegisterVelmoraDialogs, which the lookups
 * call first. The wait box is modeless and repaints itself because the collecting blocks the event
 * loop.
 */
#include "services/gui/aboutdlg.h"

#include "os/files.h"
#include "os/library.h"
#include "os/prompt.h"
#include "os/version_info.h"
#include "qt/control_classes.h"
#include "qt/exchange.h"
#include "qt/resources.h"
#include "services/gui/extmsgbox.h"
#include "services/gui/mailman.h"
#include "services/gui/supportextracts.h"
#include "services/logfile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kSupportSubject = "Error with NYX camera.";
// Sent as it stands: the program fills nothing in, and the starred lines mark what the user
// replaces in the mail program.
const char* const kSupportBody =
    "Dear NYX support,\r\n\r\nwe've got some error. Here is the description:\r\n\r\n"
    "**********Please describe the error here**********\r\n\r\n"
    "Regards,\r\n\r\n"
    "**********Please set your name and address here***";

namespace {

// Used when the resource library is not installed.
constexpr const char* kBuiltInMail = "support@nyx-camera.com";
constexpr const char* kBuiltInWeb = "www.nyx-camera.com";

// Callers join file names straight onto the result without adding a separator. A nonzero code from
// GetLogFolder gives an empty string.
std::string logFolder() {
    char buf[1024];
    if (CLogFile::GetLogFolder(buf, sizeof buf) != 0) return {};
    return buf;
}

// The most of one file that goes into the archive: the logs are re-created
// at 10 MB, anything larger is cut to its end (the latest lines).
constexpr std::uint64_t kMaxArchivedFile = 16u << 20;

// A regular file of the shared log folder, never through a link, a FIFO or
// a device that someone put under its name; at most kMaxArchivedFile bytes.
// A file with a second name (a hard link someone made in the shared folder
// to a file of their choice) is left out as a symbolic link is.
bool readArchivedFile(const std::string& path, std::string& out) {
    const int fd = nyx::os::openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    // The link count is taken from the open descriptor, not from the path, so it describes the
    // very file that is read below even if the name is given to another file meanwhile.
    if (::fstat(fd, &st) != 0 || st.st_nlink > 1) {
        ::close(fd);
        return false;
    }
    // The size is fixed here. Lines a library appends during the read are not picked up, so a busy
    // log cannot keep the loop going.
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t want = std::min(size, kMaxArchivedFile);
    out.assign(static_cast<std::size_t>(want), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        // The offset skips whatever exceeds the limit. For a file of 20 MiB, want is 16 MiB and
        // reading starts at 4 MiB; for a file within the limit, size - want is 0 and it starts at
        // the beginning. Adding done resumes after a short read.
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(size - want + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank meanwhile: keep what was read
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the zero filling that was never overwritten when the file turned out shorter than
    // fstat said.
    out.resize(done);
    // An empty file counts as read, so it gets an empty entry in the archive and is not treated as
    // missing.
    return true;
}

// Resources of the optional resource library "nyxvmres".
struct ResourceTexts {
    std::string mail, web;
    QPixmap bitmap;
    // Tells only that the library was opened. The texts and the bitmap can still be empty when a
    // symbol or a resource is not found.
    bool loaded = false;
};
// Copies everything out of the library before unloading it, so the result holds no pointer into
// it. Each symbol is looked up separately, and one that is absent just leaves its fields empty.
ResourceTexts loadResources() {
    ResourceTexts r;
    nyx::os::LoadResult lib = nyx::os::loadLibrary("nyxvmres");
    if (!lib.handle) return r;
    r.loaded = true;
    using LoadStringFn = int (*)(unsigned, char*, int);
    using BitmapFn = const unsigned char* (*)(unsigned, unsigned*);
    if (auto fn = reinterpret_cast<LoadStringFn>(nyx::os::librarySymbol(lib.handle, "NyxResLoadString"))) {
        char buf[200] = {};
        // The length comes from strnlen, not from the returned count, so the text stays within the
        // buffer even without a terminating zero.
        if (fn(15000, buf, sizeof buf) > 0) r.mail.assign(buf, strnlen(buf, sizeof buf));
        // Cleared so that no remainder of the mail address can end up in the web address.
        std::memset(buf, 0, sizeof buf);
        if (fn(15001, buf, sizeof buf) > 0) r.web.assign(buf, strnlen(buf, sizeof buf));
    }
    if (auto fn = reinterpret_cast<BitmapFn>(nyx::os::librarySymbol(lib.handle, "NyxResBitmapData"))) {
        unsigned size = 0;
        if (const unsigned char* data = fn(15003, &size); data && size) {
            QImage img;
            // Decoding gives the image its own pixels, which is why the bitmap outlives
            // freeLibrary below. Data that Qt cannot decode leaves it null, and the dialog then
            // sets no picture.
            if (img.loadFromData(data, static_cast<int>(size))) r.bitmap = QPixmap::fromImage(img);
        }
    }
    nyx::os::freeLibrary(lib.handle);
    return r;
}

// Only well-formed web and mail addresses are opened: the target may come
// from an outside file.
bool safeUrl(const QUrl& u) {
    if (!u.isValid()) return false;
    const QString s = u.scheme().toLower();
    if (s == QLatin1String("mailto")) return !u.path().isEmpty();
    return (s == QLatin1String("http") || s == QLatin1String("https")) && !u.host().isEmpty();
}

}  // namespace

// ---- support archive --------------------------------------------------------------------

std::vector<std::string> SupportArchiveEntries() {
    int platform = 0, major = 0, minor = 0;
    g_LogFile.GetWindowsVersion(&platform, &major, &minor);
    const bool old = platform < 2 || major < 5 || minor < 1;
    // These are bare names within the log folder. The list may name files that do not exist on
    // this machine, since WriteSupportArchive passes over what it cannot read.
    return {"Velmora.log", "VQ4_Cam.log", "VQ4_1394.log", "VQ4_cl_mtx.log", "VQ4_cl_me3.log", "VQ4_cl_nat.log",
            "VQ4_gige.log", "VQ4_usb.log", "VQ4_cl_me4.log", "Lor_van.log", "bv_cam.log", "VQ4_1394Drv.log",
            "vq4_usb3.log", "NYX_Reg.txt", "NetworkAdapters.txt", "vq4_fw_param.ini", "vq4_cl_param.ini",
            "vq4_gige_param.ini", "vq4_usb_param.ini", "vq4_usb3_param.ini", "bv_cam_param.ini",
            "lor_van_param.ini", old ? "Conflictsxp.nfo" : "Conflicts.nfo"};
}

// Returns the number of files packed, or -1 when no archive could be built or put in place. 0 is a
// success with an empty but present archive, so callers must test for a negative value. A single
// file that cannot be added is skipped and does not fail the whole.
int WriteSupportArchive(const std::string& zipPath) {
    // The archive is made in memory and written through the one writer rule:
    // nothing planted under the target's name is followed or opened, and an
    // archive there before stays until the new one is whole.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return -1;
    zip_source_keep(buffer);  // kept past the archive's close, which writes into it
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!za) {
        // Freed twice on purpose: creation gave one reference and zip_source_keep a second, and a
        // failed open takes over neither. After a successful open, closing or discarding the
        // archive releases one, and the single free further down releases the other.
        zip_source_free(buffer);
        zip_source_free(buffer);
        return -1;
    }
    const std::string folder = logFolder();
    int added = 0;
    for (const std::string& name : SupportArchiveEntries()) {
        // The libraries spell their files in their own letter case.
        std::string data;
        if (!readArchivedFile(folder + name, data)) continue;  // missing or not a regular file: left out
        const std::string stored = name == "bv_cam.log" ? "Bv_cam.log" : name;
        // libzip reads the data only at zip_close, when this iteration's string is long gone, so
        // each entry gets a heap copy. It must come from malloc because libzip releases it with
        // free. At least one byte is requested, as malloc(0) may return null, which would look
        // like a failure.
        void* copy = std::malloc(data.size() ? data.size() : 1);
        if (!copy) continue;
        std::memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
        // Ownership moves in steps: until the source exists the copy is freed here; after that the
        // source owns the copy, and once zip_file_add succeeds the archive owns the source.
        if (!src) {
            std::free(copy);
            continue;
        }
        if (zip_file_add(za, stored.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            continue;
        }
        ++added;
    }
    std::string bytes;
    bool ok = true;
    if (added == 0) {
        // libzip writes nothing for an empty archive; the file must still be there
        zip_discard(za);
        // The initializer gives four bytes and the language zeroes the other eighteen, so the
        // whole 22 byte array is written.
        static const unsigned char kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};
        bytes.assign(reinterpret_cast<const char*>(kEmptyZip), sizeof kEmptyZip);
    } else if (zip_close(za) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded to release
        // its entries and its reference to the buffer.
        zip_discard(za);
        ok = false;
    } else if (zip_source_open(buffer) == 0) {
        // The finished size is found by seeking to the end, then the position goes back to the
        // start for reading. Anything but one complete read counts as failure, so a truncated
        // archive is never written out.
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        ok = size > 0 && zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) == size;
        zip_source_close(buffer);
    } else {
        ok = false;
    }
    zip_source_free(buffer);
    if (!ok) return -1;
    // Owner and group only: the shared folder is open to every user of the
    // installation, the archive holds the registry extract and the logs.
    // (what another user planted at the archive's name in the shared folder goes first)
    if (!nyx::os::removePlanted(zipPath)) return -1;
    nyx::os::ReplacingFile out(zipPath);
    // The mode is set on the descriptor before the first byte is written, so the contents never
    // sit under wider rights. Unlike a mode given at creation, fchmod is not narrowed by the
    // umask.
    if (out.fd() < 0 || ::fchmod(out.fd(), 0660) != 0) return -1;
    // write may take only part of the data, so the loop continues from done until all of it is
    // out.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(out.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;  // given up: an archive there before stays as it was
        done += static_cast<std::size_t>(n);
    }
    return out.commit() ? added : -1;
}

// ---- links -----------------------------------------------------------------------------

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 238));
    setPalette(p);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

// Stores the complete URL, so a mail target x is kept as "mailto:x". SendSupportMail takes the
// prefix off again, and a change to one needs the same change to the other.
void CHyperLink::SetURL(const QString& target, bool mailLink) {
    m_mail = mailLink;
    m_target = mailLink ? QStringLiteral("mailto:") + target : target;
}

void CHyperLink::setVisited() {
    m_visited = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(85, 26, 139));
    setPalette(p);
    update();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* e) {
    // The button must also be released over the label, so a user can press, drag away and let go
    // without following the link.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Click();
    QLabel::mouseReleaseEvent(e);
}

void CHyperLink::Click() {
    // Strict parsing makes a malformed target invalid instead of repairing it, and safeUrl then
    // refuses it. A refused target and a failed open end in the same message, and the link keeps
    // its unvisited colour.
    const QUrl url(m_target, QUrl::StrictMode);
    if (safeUrl(url) && QDesktopServices::openUrl(url)) {
        setVisited();
        return;
    }
    ExtMessageBox(("Unable to open the link " + MarkupLiteral(m_target.toStdString()) + ".").c_str(), EMB_OK);
}

// fileOnly overrides the two flags before it: it forces an archive and a mail style link, since
// only a mail link's click reaches CreateSupportArchive.
void CMHyperLink::SetLink(const QString& target, bool mailLink, bool createArchive, bool fileOnly) {
    m_createArchive = createArchive;
    m_fileOnly = fileOnly;
    if (fileOnly) m_createArchive = mailLink = true;
    SetURL(target, mailLink);
}

void CMHyperLink::Click() {
    // Each mail link goes on to CreateSupportArchive, even one that makes no archive; there the
    // path stays empty and the mail opens without an attachment.
    if (!m_mail) return CHyperLink::Click();
    CreateSupportArchive();
}

void CMHyperLink::CreateSupportArchive() {
    std::string archive;
    if (m_createArchive) {
        archive = logFolder() + "VMSupport.zip";
        if (!g_LogFile.IsActive()) {
            const int a = ExtMessageBox("\\pVelmora Logfile not found\\o!\r\n"
                                        "Do you wish to continue without Velmora Logfile?\r\n\r\n"
                                        "If you press \\p'NO'\\o the files will be created\r\n"
                                        "during the next start of Velmora!\r\n"
                                        "In case of 'NO' please close and restart Velmora.",
                                        0x33, 0, this);
            // Only answer 6 goes on without a log file. Answer 7 has the log recreated and then
            // leaves as any other answer does, with no mail and the link not marked visited.
            if (a == 7) g_LogFile.Recreate();
            if (a != 6) return;
        }
        const int b = ExtMessageBox("Generate \\psupport file\\o?\r\n"
                                    "This will generate a file called \\pVMSupport.zip\\o,\r\n"
                                    "which will be attached to the mail, if selected.\r\n"
                                    "It will contain some logfiles and \r\n"
                                    "additional info about your system: \r\n"
                                    " \\pNYX_Reg.txt\\o (Registry entries about driver)\r\n"
                                    " \\pConflicts.nfo\\o (Info file about the computers hardware).",
                                    m_fileOnly ? 0x34 : 0x33, 0, this);
        if (b == 2) return;
        // Answer 2 has already left the function. Any other answer than 6 declines only the
        // archive: clearing the path lets the mail go out without it.
        if (b != 6) {
            archive.clear();
        } else {
            CWaitBox wait(this);
            wait.show();
            int platform = 0, major = 0, minor = 0;
            g_LogFile.GetWindowsVersion(&platform, &major, &minor);
            wait.SetText(QStringLiteral("Saving NYX registry keys."));
            // The extracts have to be written before WriteSupportArchive runs, because that packs
            // whatever files it finds on disk at that moment.
            WriteRegistryExtract();
            WriteNetworkAdapters();
            if (platform > 1 && major > 4) {
                wait.SetText(QStringLiteral("Saving hardware information.\r\n...may take some time."));
                WriteSystemReport();
            }
            wait.hide();
            // A failed archive does not stop the mail, it only goes without the attachment. For
            // the file-only link an empty path means there is nothing to save, and the save prompt
            // is skipped.
            if (WriteSupportArchive(archive) < 0) archive.clear();
        }
    }
    if (!m_fileOnly) {
        SendSupportMail(archive);
    } else if (!archive.empty()) {
        nyx::os::PromptRequest req;
        req.kind = nyx::os::PromptKind::FileSave;
        req.text = "Save Support File";
        req.filter = "Support Zipfile (*.zip)|*.zip||";
        req.initialPath = archive;
        const nyx::os::PromptAnswer ans = nyx::os::prompt(req);
        if (ans.button == nyx::os::IDOK && !ans.paths.empty()) {
            std::string target = ans.paths.front();
            const std::size_t slash = target.find_last_of('/');
            // The dot is searched only after the last slash, so that a dot in a folder name does
            // not pass for an extension: "/a.b/file" becomes "/a.b/file.zip", while
            // "/a.b/file.txt" stays as typed.
            if (target.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) target += ".zip";
            // The user must know when the file did not arrive: nothing is overwritten, nothing hidden.
            if (!nyx::os::moveFileNoReplace(archive, target)) {
                // Saved at once, because building the message below may allocate and change errno.
                const int e = errno;
                const std::string text = "The support file could not be saved as\r\n\\p" + MarkupLiteral(target) +
                                         "\\o\r\n" +
                                         MarkupLiteral(e == EEXIST ? "A file of this name already exists."
                                                                   : std::strerror(e));
                ExtMessageBox(text.c_str(), EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            }
        }
    }
    setVisited();
}

void CMHyperLink::SendSupportMail(const std::string& attachment) {
    CMailMan mail;
    QWidget* owner = window();
    const int logon = mail.Logon(owner);
    if (logon == 1) nyx::os::messageBox("Can not LOGON to MAPI", "Velmora", nyx::os::MB_OK);
    // the mail goes through the desktop's mail handler: name it when it is missing
    if (logon == 2)
        nyx::os::messageBox("Can not find xdg-email, the desktop's mail handler (package xdg-utils).", "Velmora",
                            nyx::os::MB_OK);
    std::vector<std::string> attachments;
    if (!attachment.empty()) attachments.push_back(attachment);
    QString to = m_target;
    if (to.startsWith(QLatin1String("mailto:"))) to.remove(0, 7);

    // The program takes no input while the mail program has the user.
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isEnabled()) {
            // Only windows that are visible and enabled now are disabled and remembered, so one
            // that was already disabled for another reason is not enabled by the loop afterwards.
            // The QPointer turns null if a window is destroyed during SendMail.
            w->setEnabled(false);
            disabled.emplace_back(w);
        }
    mail.SendMail(to.toStdString(), kSupportSubject, kSupportBody, attachments);
    for (const QPointer<QWidget>& w : disabled)
        if (w) w->setEnabled(true);
    if (owner) {
        owner->activateWindow();
        owner->setFocus();
    }
    mail.Logoff();
}

// ---- wait box and about box ---------------------------------------------------------------

void nyxRegisterResources_velmora();

// Can be called any number of times; call_once lets the registration run once, even with several
// threads. VelmoraIcon and velmoraTemplate call it themselves, so no start-up order has to be
// kept.
void RegisterVelmoraDialogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        nyxRegisterResources_velmora();
        nyx::qt::registerControlClass("CHyperLink", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CHyperLink(ctx.parent);
        });
        nyx::qt::registerControlClass("CMHyperLink", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CMHyperLink(ctx.parent);
        });
    });
}

// Id 5, for example, is looked up as "png/velmora/5.png". A missing resource or one that is not a
// readable PNG gives an empty icon, not an error.
QIcon VelmoraIcon(int id) {
    RegisterVelmoraDialogs();
    const auto data = nyx::qt::resourceData("velmora", "png/velmora/" + std::to_string(id) + ".png");
    QPixmap pixmap;
    if (!data || !pixmap.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<uint>(data->size()), "PNG"))
        return {};
    return QIcon(pixmap);
}

namespace {
const nyx::qt::DialogTemplate& velmoraTemplate(int id) {
    RegisterVelmoraDialogs();
    const nyx::qt::DialogTemplate* t = nyx::qt::findTemplate("velmora", id);
    // Throws because the dialogs need a reference for their base class initializer and could not
    // be built without a template.
    if (!t) throw std::runtime_error("no dialog template " + std::to_string(id) + " in velmora");
    return *t;
}
}  // namespace

// Modeless, so show() returns at once and the caller goes on working while the box is up.
CWaitBox::CWaitBox(QWidget* parent) : nyx::qt::Dialog(velmoraTemplate(758), parent) { setModal(false); }

void CWaitBox::SetText(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setItemText(2079, t);
    if (QWidget* w = item(2079)) w->repaint();  // the work that follows blocks the event loop
}

// Reads the control back, so line ends come out as "\n" even where SetText was given "\r\n".
QString CWaitBox::text() const { return itemText(2079); }

// Binds the link pointers to their controls. The constructor has to trigger this through
// updateData before it touches any of them.
void CAboutDlg::doDataExchange(nyx::qt::DataExchange& dx) {
    nyx::qt::ddxControl(dx, 2003, m_web);
    nyx::qt::ddxControl(dx, 2002, m_mail);
    nyx::qt::ddxControl(dx, 2005, m_mailZip);
    nyx::qt::ddxControl(dx, 2006, m_fileOnly);
}

CAboutDlg::CAboutDlg(QWidget* parent, const std::string& versionFile)
    : nyx::qt::Dialog(velmoraTemplate(500), parent) {
    updateData(false);  // binds the links
    QLabel* picture = this->picture();
    picture->setAlignment(Qt::AlignCenter);

    // Addresses from the resource library, else the program's own.
    const ResourceTexts res = loadResources();
    std::string mailAddress, web = "http://";
    // The choice is made once for both addresses: with the library present both come from it, and
    // the built-in ones are not mixed in.
    if (res.loaded) {
        mailAddress = res.mail;
        web += res.web;
    } else {
        mailAddress = kBuiltInMail;
        web += kBuiltInWeb;
    }
    if (!res.bitmap.isNull()) picture->setPixmap(res.bitmap);
    const QString qmail = QString::fromStdString(mailAddress);
    m_mail->setText(qmail);
    m_mailZip->setText(qmail);
    m_fileOnly->setText(QStringLiteral("Create support files only"));
    m_web->setText(QString::fromStdString(web));
    m_mail->SetLink(qmail, true, false, false);
    m_mailZip->SetLink(qmail, true, true, false);
    // The target is only a placeholder and not an address: with fileOnly set, CreateSupportArchive
    // never reaches SendSupportMail.
    m_fileOnly->SetLink(QStringLiteral("File Only"), true, true, true);
    m_web->SetURL(QString::fromStdString(web), false);

    // Caption from the program file's product version.
    std::string file = versionFile;
    if (file.empty()) {
        char self[4096];
        // readlink does not terminate its result, so the string is built from the returned length.
        // An error leaves the name empty, and the caption then stays as the template has it.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) file.assign(self, static_cast<std::size_t>(n));
    }
    nyx::os::VersionNumbers v;
    if (!file.empty() && nyx::os::fileProductVersion(file, v)) {
        char caption[128];
        // Version 4, 7, build 123 reads "About Velmora (64bit) Ver.: 4.07, Build Nr. 0123".
        // snprintf cuts an overlong caption at the buffer's end.
        std::snprintf(caption, sizeof caption, "About Velmora (%dbit) Ver.: %d.%02d, Build Nr. %04d", 64, v.major(),
                      v.minor(), v.build());
        setWindowTitle(QString::fromLatin1(caption));
    }
}
