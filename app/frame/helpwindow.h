// The program's help: its own document (built into the program) in a
// window of its own, opened at one of its parts, with a search field.
#pragma once

#include <QString>
#include <QWidget>

// The help document (HTML), built into the program.
const char* HelpDocument();

class QKeyEvent;
class QLabel;
class QLineEdit;
class QTextBrowser;

class CHelpWindow : public QWidget {
public:
    // A top-level window that stays with its owner (the main frame).
    explicit CHelpWindow(QWidget* owner);

    // Reads the document; false when it cannot be read.
    bool Load();
    // Shows the window with the part named `anchor` at its top.
    void ShowPart(const QString& anchor);
    // The search field takes the keys; Enter finds the typed words, Enter again the next place.
    void StartSearch();

    QTextBrowser* Browser() const { return browser_; }
    QLineEdit* SearchField() const { return search_; }
    // What the last search found: empty, or that the words are not in the help.
    QString SearchResult() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Find();

    QTextBrowser* browser_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* result_ = nullptr;
};
