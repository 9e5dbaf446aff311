// The support mail. The program composes a standard mail message (.eml, with
// the support archive attached) and hands subject, body, attachment and
// recipient to the desktop's mail handler "xdg-email", which opens the
// user's mail program with the message ready to send. Result codes and their
// names are those of the mail interface the program always reported with.
#pragma once

#include <string>
#include <vector>

class QWidget;

class CMailMan {
public:
    enum : int { SUCCESS = 0, USER_ABORT = 1, E_FAILURE = 2, E_ATTACHMENT_NOT_FOUND = 11, E_INVALID_RECIPS = 25,
                 E_NOT_SUPPORTED = 26 };

    // Finds the mail handler on PATH ("loads the mail system").
    CMailMan();
    virtual ~CMailMan();
    CMailMan(const CMailMan&) = delete;
    CMailMan& operator=(const CMailMan&) = delete;

    bool loaded() const { return !m_program.empty(); }
    // 0 logged on, 1 logon failed (reported), 2 no mail handler.
    int Logon(QWidget* owner);
    // One message per recipient of the ';'-separated list, each opened in the
    // mail program for the user to send. Failures are reported; returns true
    // unless there is no mail handler.
    bool SendMail(const std::string& recipients, const std::string& subject, const std::string& body,
                  const std::vector<std::string>& attachments);
    void Logoff();
    void ReportError(int result);
    static const char* ResultName(int result);

    // The message file written for the last recipient (for logs and tests).
    const std::string& lastMessageFile() const { return m_lastMessage; }

    // A standard mail message (RFC 5322 with MIME parts; attachments base64).
    static std::string ComposeMessage(const std::string& to, const std::string& subject, const std::string& body,
                                      const std::vector<std::string>& attachments, std::string* error);
    // A recipient the handler may be given as an argument: one plain address.
    static bool ValidRecipient(const std::string& address);

private:
    std::string m_program;
    QWidget* m_owner = nullptr;
    std::string m_lastMessage;
};
