#include "services/gui/mailman.h"

#include "os/files.h"
#include "os/folders.h"
#include "os/prompt.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kResultNames[] = {
    "NO_ERROR", "MAPI_USER_ABORT", "MAPI_E_FAILURE", "MAPI_E_LOGON_FAILURE", "MAPI_E_DISK_FULL",
    "MAPI_E_INSUFFICIENT_MEMORY", "MAPI_E_ACCESS_DENIED", "Error not defined", "MAPI_E_TOO_MANY_SESSIONS",
    "MAPI_E_TOO_MANY_FILES", "MAPI_E_TOO_MANY_RECIPIENTS", "MAPI_E_ATTACHMENT_NOT_FOUND",
    "MAPI_E_ATTACHMENT_OPEN_FAILURE", "MAPI_E_ATTACHMENT_WRITE_FAILURE", "MAPI_E_UNKNOWN_RECIPIENT",
    "MAPI_E_BAD_RECIPTYPE", "MAPI_E_NO_MESSAGES", "MAPI_E_INVALID_MESSAGE", "MAPI_E_TEXT_TOO_LARGE",
    "MAPI_E_INVALID_SESSION", "MAPI_E_TYPE_NOT_SUPPORTED", "MAPI_E_AMBIGUOUS_RECIPIENT", "MAPI_E_MESSAGE_IN_USE",
    "MAPI_E_NETWORK_FAILURE", "MAPI_E_INVALID_EDITFIELDS", "MAPI_E_INVALID_RECIPS", "MAPI_E_NOT_SUPPORTED"};

// The biggest attachment sent along (the support archive is far smaller).
constexpr std::size_t kMaxAttachment = std::size_t{1} << 30;

// A folder only this user can enter, made once per run below the temporary
// folder; "" when none can be made.
std::string privateMailFolder() {
    static std::string folder;
    struct stat st {};
    if (!folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0)
        return folder;
    std::string pattern = nyx::os::tempDir() + "/VMSupportMail-XXXXXX";
    folder = ::mkdtemp(pattern.data()) ? pattern : std::string();  // mode 0700
    return folder;
}

void okBox(const std::string& text) { nyx::os::messageBox(text, "Velmora", nyx::os::MB_OK); }

std::string base64Lines(const std::string& data) {
    static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out, line;
    std::size_t i = 0;
    while (i < data.size()) {
        std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        if (n > 1) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (n > 2) v |= static_cast<unsigned char>(data[i + 2]);
        line += tbl[(v >> 18) & 63];
        line += tbl[(v >> 12) & 63];
        line += n > 1 ? tbl[(v >> 6) & 63] : '=';
        line += n > 2 ? tbl[v & 63] : '=';
        i += n;
        if (line.size() >= 76) {
            out += line + "\r\n";
            line.clear();
        }
    }
    if (!line.empty()) out += line + "\r\n";
    return out;
}

std::string crlf(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

std::string baseName(const std::string& p) {
    const std::size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// xdg-email's exit codes as the mail results the program reports.
int resultOfExit(int code) {
    switch (code) {
    case 0: return CMailMan::SUCCESS;
    case 2: return CMailMan::E_ATTACHMENT_NOT_FOUND;
    case 3: return CMailMan::E_NOT_SUPPORTED;
    default: return CMailMan::E_FAILURE;
    }
}

}  // namespace

CMailMan::CMailMan() {
    m_program = QStandardPaths::findExecutable(QStringLiteral("xdg-email")).toStdString();
}

CMailMan::~CMailMan() = default;

const char* CMailMan::ResultName(int result) {
    if (result < 0 || result > 26) return nullptr;
    return kResultNames[result];
}

void CMailMan::ReportError(int result) {
    if (result == 0 || result == 1) return;
    char text[128];
    if (const char* name = ResultName(result)) std::snprintf(text, sizeof text, "Mapi error: %s", name);
    else std::snprintf(text, sizeof text, "Unknown Mapi error %d.", result);
    okBox(text);
}

int CMailMan::Logon(QWidget* owner) {
    if (!loaded()) return 2;
    m_owner = owner;  // the handler needs no session
    return 0;
}

void CMailMan::Logoff() { m_owner = nullptr; }

bool CMailMan::ValidRecipient(const std::string& a) {
    if (a.empty() || a.size() > 254 || a.front() == '-') return false;
    const std::size_t at = a.find('@');
    if (at == 0 || at == std::string::npos || at + 1 >= a.size() || a.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : a)
        if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '"' || c == ',' || c == '(' || c == ')' ||
            c == '\\' || c == ';' || c == ':' || c == '[' || c == ']')
            return false;
    return true;
}

std::string CMailMan::ComposeMessage(const std::string& to, const std::string& subject, const std::string& body,
                                     const std::vector<std::string>& attachments, std::string* error) {
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tmv {};
    ::localtime_r(&now, &tmv);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &tmv);
    char boundary[64];
    std::snprintf(boundary, sizeof boundary, "----=_NyxSupport_%lld_%d", static_cast<long long>(now), ::getpid());

    std::string m;
    m += "To: " + to + "\r\n";
    m += "Subject: " + subject + "\r\n";
    m += std::string("Date: ") + date + "\r\n";
    m += "X-Unsent: 1\r\n";  // mail programs open it as a draft to send
    m += "MIME-Version: 1.0\r\n";
    m += std::string("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
    m += std::string("--") + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    m += crlf(body) + "\r\n";
    for (const std::string& path : attachments) {
        std::string bytes;
        bool cut = false;
        if (!nyx::os::readInputFile(path, kMaxAttachment, bytes, &cut) || cut) {
            if (error) *error = path;
            return {};
        }
        const std::string name = baseName(path);
        m += std::string("--") + boundary + "\r\n";
        m += "Content-Type: application/zip; name=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        m += base64Lines(bytes);
    }
    m += std::string("--") + boundary + "--\r\n";
    return m;
}

bool CMailMan::SendMail(const std::string& recipients, const std::string& subject, const std::string& body,
                        const std::vector<std::string>& attachments) {
    if (!loaded()) {
        okBox("Unable to load mail system support: xdg-email is not installed.");
        return false;
    }
    int number = 0;
    std::string folder;
    std::size_t start = 0;
    while (start <= recipients.size()) {
        std::size_t end = recipients.find(';', start);
        if (end == std::string::npos) end = recipients.size();
        const std::string to = recipients.substr(start, end - start);
        start = end + 1;
        if (!ValidRecipient(to)) {
            ReportError(E_INVALID_RECIPS);
            continue;
        }
        std::string missing;
        const std::string message = ComposeMessage(to, subject, body, attachments, &missing);
        if (message.empty()) {
            ReportError(E_ATTACHMENT_NOT_FOUND);
            continue;
        }
        ++number;
        // In a folder of our own: the temporary folder is everyone's, and a
        // name planted there must neither receive the mail nor block us.
        if (folder.empty()) folder = privateMailFolder();
        const std::string file = folder + "/VMSupportMail" + std::to_string(number) + ".eml";
        if (!folder.empty()) ::unlink(file.c_str());  // an earlier mail of this run
        const int fd = folder.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const ssize_t n = ::write(fd, message.data(), message.size());
            ::close(fd);
            if (n == static_cast<ssize_t>(message.size())) m_lastMessage = file;
        }
        QString plainBody = QString::fromStdString(body);
        plainBody.remove(QLatin1Char('\r'));
        QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), QString::fromStdString(subject),
                         QStringLiteral("--body"), plainBody};
        for (const std::string& a : attachments) args << QStringLiteral("--attach") << QString::fromStdString(a);
        args << QString::fromStdString(to);
        QProcess p;
        p.setProgram(QString::fromStdString(m_program));
        p.setArguments(args);
        p.start();
        int result = E_FAILURE;
        if (p.waitForStarted(5000) && p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
            result = resultOfExit(p.exitCode());
        else if (p.state() != QProcess::NotRunning)
            p.kill(), p.waitForFinished(1000);
        if (result != SUCCESS) ReportError(result);
    }
    return true;
}
