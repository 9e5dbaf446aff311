// A worker may not wait on a person: its question is answered on the safe
// side of its button set at once, the user sees an OK-only notice of what was
// asked and answered, and the program log gets a line. A notice that comes
// while a modal dialog waits is a modal box of its own above that dialog.
#include "gui_fixture.h"
#include "os/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest-spi.h>

#include <mutex>
#include <thread>

using namespace nyx;
using nyx::qt::testing::GuiTest;

namespace {

int askFromWorker(const std::string& text, std::uint32_t style) {
    int answer = -1;
    std::thread([&] { answer = os::messageBox(text, "Velmora", style); }).join();
    return answer;
}

QMessageBox* shownNotice() {
    QCoreApplication::sendPostedEvents();  // the notice is posted to the GUI thread
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("nyx-notice") && w->isVisible()) return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

}  // namespace

class WorkerPrompts : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        previousLog_ = os::setPromptLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lk(m_);
            log_.push_back(line);
        });
    }
    void TearDown() override {
        os::setPromptLog(previousLog_);
        GuiTest::TearDown();
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lk(m_);
        return log_;
    }

private:
    std::mutex m_;
    std::vector<std::string> log_;
    os::PromptLog previousLog_;
};

TEST_F(WorkerPrompts, QuestionsGetTheSafeAnswerAndAnOkOnlyNotice) {
    struct Case {
        std::uint32_t style;
        int safe;
        const char* name;
    };
    const Case cases[] = {
        {os::MB_YESNO, os::IDNO, "No"},                               // the default button Yes is never taken
        {os::MB_YESNOCANCEL | os::MB_DEFBUTTON1, os::IDCANCEL, "Cancel"},
        {os::MB_OKCANCEL, os::IDCANCEL, "Cancel"},
        {os::MB_RETRYCANCEL, os::IDCANCEL, "Cancel"},
        {os::MB_ABORTRETRYIGNORE | os::MB_DEFBUTTON2, os::IDABORT, "Abort"},
        {os::MB_CANCELTRYCONTINUE | os::MB_DEFBUTTON3, os::IDCANCEL, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const std::string question = "Delete all images of the recorder (" + std::to_string(c.style) + ")?";
        script().expectWorkerQuestion(question, c.safe);
        EXPECT_EQ(askFromWorker(question, c.style | os::MB_ICONQUESTION), c.safe);
        QMessageBox* notice = shownNotice();
        ASSERT_NE(notice, nullptr);
        ASSERT_EQ(notice->buttons().size(), 1);
        EXPECT_EQ(notice->buttons()[0]->property("nyxButtonId").toInt(), os::IDOK);
        EXPECT_TRUE(notice->text().startsWith(QString::fromStdString(question)));
        EXPECT_TRUE(notice->text().contains(QStringLiteral("answered \"%1\"").arg(QLatin1String(c.name))))
            << notice->text().toStdString();
        pump();
        ASSERT_FALSE(log().empty());
        EXPECT_EQ(log().back(), "Question from a background task answered \"" + std::string(c.name) + "\": " + question);
    }
    EXPECT_EQ(script().notices().size(), std::size(cases));
    // an OK-only box from a worker stays a plain notice: nothing to log
    const std::size_t lines = log().size();
    EXPECT_EQ(askFromWorker("Recording stopped.", os::MB_OK), os::IDOK);
    pump();
    EXPECT_EQ(log().size(), lines);
}

TEST_F(WorkerPrompts, FixtureFailsOnAnUnscriptedWorkerQuestion) {
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(askFromWorker("Overwrite the file?", os::MB_YESNO),
                                           "Unscripted question from a worker thread: 'Overwrite the file?");
    pump();
    // a scripted one with the wrong expected answer fails too
    script().expectWorkerQuestion("Overwrite", os::IDYES);
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(askFromWorker("Overwrite the file?", os::MB_YESNO), "the worker's answer");
    pump();
}

// A worker's notice while a modal question waits: drawn above the question,
// modal itself, so the key the user presses for its OK answers the notice and
// not the question under it. When the question ends first (not by the user),
// the notice stays.
TEST_F(WorkerPrompts, ANoticeDuringAModalDialogIsAModalBoxAboveIt) {
    script().keepNoticesOpen(true);
    QWidget main;
    main.resize(400, 300);
    main.show();
    bool modalAbove = false, ownedByQuestion = false, questionWaited = false, keptAfterEnd = false;
    int answer = -1;
    script().expectDialogEndedByInput("Question", [&](QWidget* question) {
        std::thread([] { os::messageBox("Disk almost full.", "Velmora", os::MB_OK); }).join();
        QMessageBox* notice = nullptr;
        waitUntil([&] { return (notice = shownNotice()) != nullptr; }, 2000);
        if (!notice) return;
        modalAbove = notice->isModal() && QApplication::activeModalWidget() == notice;
        ownedByQuestion = notice->parentWidget() == question;
        QPointer<QMessageBox> n(notice);
        waitUntil([&] { return n && QGuiApplication::focusWindow() == n->windowHandle(); }, 2000);
        if (QWindow* focus = QGuiApplication::focusWindow()) QTest::keyClick(focus, Qt::Key_Return);
        waitUntil([&] { return !n || !n->isVisible(); }, 2000);
        questionWaited = question->isVisible() && (!n || !n->isVisible());
        // another notice, and the question ends under it without the user
        std::thread([] { os::messageBox("Disk full.", "Velmora", os::MB_OK); }).join();
        waitUntil([&] { return shownNotice() != nullptr; }, 2000);
        QPointer<QMessageBox> second(shownNotice());
        static_cast<QDialog*>(question)->done(QDialog::Rejected);
        pump();
        keptAfterEnd = second && second->isVisible() && !second->isModal();
        if (second) second->close();
    });
    QDialog question(&main);
    question.setWindowTitle(QStringLiteral("Question"));
    auto* no = new QPushButton(QStringLiteral("No"), &question);
    no->setDefault(true);
    QObject::connect(no, &QPushButton::clicked, &question, [&] { question.done(7); });
    (new QVBoxLayout(&question))->addWidget(no);
    answer = question.exec();
    pump();
    EXPECT_TRUE(modalAbove) << "the notice took no input above the question";
    EXPECT_TRUE(ownedByQuestion);
    EXPECT_TRUE(questionWaited) << "the key meant for the notice answered the question";
    EXPECT_EQ(answer, QDialog::Rejected);  // never the question's default "No"
    EXPECT_TRUE(keptAfterEnd);
    EXPECT_EQ(script().notices().size(), 2u);
    main.close();
}
