// The about box: the program's version in the caption, the support mail links
// (without and with the support archive), the link that only makes the
// support archive, and the maker's web site. The support archive
// "VMSupport.zip" in the shared log folder holds the program's, the SDK's and
// the interface libraries' logs and parameter files and the support extracts.
#pragma once

#include "qt/dialog.h"

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QString>

#include <string>

class CWaitBox;

// Builds the support archive at zipPath from the files of the shared log
// folder (found in any letter case; missing ones are left out). Returns the
// number of entries, or -1 when the archive cannot be made.
int WriteSupportArchive(const std::string& zipPath);
// The archive's entry names in order, for the running system's version.
std::vector<std::string> SupportArchiveEntries();

// Support mail texts.
extern const char* const kSupportSubject;
extern const char* const kSupportBody;

// The link control kit's link: opens its target (http, https or mailto only).
class CHyperLink : public QLabel {
public:
    explicit CHyperLink(QWidget* parent = nullptr);
    void SetURL(const QString& target, bool mailLink = false);
    QString GetURL() const { return m_target; }
    bool isMailLink() const { return m_mail; }
    bool visited() const { return m_visited; }
    // What a click does.
    virtual void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void setVisited();

    QString m_target;
    bool m_mail = false;
    bool m_visited = false;
};

class CMHyperLink : public CHyperLink {
public:
    explicit CMHyperLink(QWidget* parent = nullptr) : CHyperLink(parent) {}
    void SetLink(const QString& target, bool mailLink, bool createArchive, bool fileOnly);
    void Click() override;
    // The click of a mail link: questions, archive, mail or save.
    void CreateSupportArchive();
    void SendSupportMail(const std::string& attachment);
    bool createArchive() const { return m_createArchive; }
    bool fileOnly() const { return m_fileOnly; }

private:
    bool m_createArchive = false;
    bool m_fileOnly = false;
};

// Dialog 758: one two-line static text, 2079; created modeless.
class CWaitBox : public nyx::qt::Dialog {
public:
    explicit CWaitBox(QWidget* parent);
    void SetText(const QString& text);
    QString text() const;
};

// Dialog 500. The links are the template's custom controls (classes
// "CHyperLink" and "CMHyperLink"), bound by the data exchange.
class CAboutDlg : public nyx::qt::Dialog {
public:
    // versionFile: the file whose version the caption shows (default: the
    // running program).
    explicit CAboutDlg(QWidget* parent = nullptr, const std::string& versionFile = {});

    CMHyperLink* mailLink() const { return m_mail; }          // 2002
    CMHyperLink* mailArchiveLink() const { return m_mailZip; }  // 2005
    CMHyperLink* fileOnlyLink() const { return m_fileOnly; }  // 2006
    CHyperLink* webLink() const { return m_web; }             // 2003
    QLabel* picture() const { return itemAs<QLabel>(2055); }

protected:
    void doDataExchange(nyx::qt::DataExchange& dx) override;

private:
    CHyperLink* m_web = nullptr;
    CMHyperLink* m_mail = nullptr;
    CMHyperLink* m_mailZip = nullptr;
    CMHyperLink* m_fileOnly = nullptr;
};

// Registers the templates and bitmaps of resources/ for the program's
// dialogs and the control classes of this library (done by the dialogs
// themselves before they are built; any caller may do it earlier).
void RegisterVelmoraDialogs();
// An icon of the program's resources (png/velmora/<id>.png); null when there is none.
QIcon VelmoraIcon(int id);
