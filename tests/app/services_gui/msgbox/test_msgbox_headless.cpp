// Without a QApplication the box goes through the prompt service, whose
// script answers it (and the check box with it).
#include "os/prompt.h"
#include "services/gui/extmsgbox.h"

#include <gtest/gtest.h>

namespace os = nyx::os;

TEST(ExtMessageBoxHeadless, ScriptedAnswerWithCheckBoxAndPlainText) {
    os::clearHeadlessHistory();
    os::PromptAnswer yesTicked;
    yesTicked.button = os::IDYES;
    yesTicked.checked = true;
    os::PromptAnswer noPlain;
    noPlain.button = os::IDNO;
    os::scriptHeadlessAnswers({yesTicked, noPlain});

    EXPECT_EQ(ExtMessageBox("\\pROI\\o not supported!", 0x1024), 4102);
    EXPECT_EQ(ExtMessageBox("second\r\nline", 0x1024), os::IDNO);  // not ticked: bare id
    // unsupported button set: nothing asked
    EXPECT_EQ(ExtMessageBox("never", 2), 0);

    const auto h = os::headlessHistory();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].text, "ROI not supported!");
    EXPECT_EQ(h[0].caption, "Velmora");
    EXPECT_EQ(h[0].style, os::MB_YESNO | os::MB_ICONQUESTION);
    EXPECT_EQ(h[0].checkText, "Don't show again?");
    EXPECT_EQ(h[1].text, "second\nline");
}

TEST(ExtMessageBoxHeadless, CustomButtonsAnswerOneOfTheirIds) {
    os::clearHeadlessHistory();
    os::PromptAnswer support;
    support.button = 12;
    os::scriptHeadlessAnswers({support, os::PromptAnswer{}});
    const int ids[] = {7, 12, 6};
    EXPECT_EQ(ExtMessageBoxCustom("Start?", {"NO", "SUPPORT", "YES"}, ids, 3), 12);
    // an answer that is none of the ids falls back to the first button
    EXPECT_EQ(ExtMessageBoxCustom("Start?", {"NO", "SUPPORT", "YES"}, ids, 3), 7);
}

TEST(Markup, PlainTextFollowsTheMarkupRules) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\\pROI\\o not supported!", "ROI not supported!"},
        {"one\r\ntwo", "one\ntwo"},       // CR LF: two paragraphs
        {"one\ntwo", "onetwo"},           // lone LF dropped, nothing else lost
        {"a\\\\b", "ab"},                 // two backslashes vanish together
        {"\\tab", "tab"},                 // backslash before t vanishes, t stays
        {"x\\ry", "xy"},
        {"end\\", "end"},
        {"\\c\\s\\uA\\nB", "A\nB"},
        {"{\\rtf1 <b>&amp;</b>}", "{tf1 <b>&amp;</b>}"},  // \r of "\rtf1" vanishes
    };
    for (const Case& c : cases) EXPECT_EQ(MarkupToPlain(c.in), c.out) << c.in;
    EXPECT_EQ(MarkupToPlain("File " + MarkupLiteral("C:\\new\\{x}<p>\\\\")), "File C:\\new\\{x}<p>\\\\");
}
